#!/usr/bin/env python3
"""What a generator holds, and what dropping it runs. A generator left
suspended and dropped runs nothing more of its body (no `nəhayət`, no
deferred expression, no resource release, no code after its `ver`) and
lets go of everything its frames hold, wherever its `ver` lies: in the
body itself, in a loop, a condition, a try, a catch clause, a resource
block, a `seç` arm or a block expression (which the machine hands to the
tree walker), in a function the body calls, in a callback a builtin calls,
or with an inner generator suspended under it. Run to its end or left by
an error, it runs all of them as before.

The programs are made from a table of places (where the `ver` lies), exits
(dropped after the first value, run to the end, left by an error) and
holders (what held the generator when it went): each program's output is
computed here. A seeded crowd mixes the places, suspends each at a random
value and drops them in a random order. Many dropped generators peak no
higher than a few do, and in the sanitizer build LeakSanitizer finds
nothing left; 100,000 live generators of the machine's bodies hold no stack
and peak far below the tree walker's; bodies that wait after a deep call
keep none of what it grew.

Every program runs twice, with SIRAV_VM=0 and with the default.
Usage: generatorlar.py --binary path/to/sirav-rs [--sanitized]
"""

import os
import random

from resurs import indented, leaked_bytes, run_checks, run_measured_usage, run_script

PRELUDE = """sinif Qapaq
    metod bağla()
        yaz("çıxış")
    son
son
funksiya gecikdirən(x)
    gecikdir yaz("çıxış")
    CORE
son
funksiya içəri()
    CORE
son
generator funksiya iç()
    cəhd et
        CORE
    nəhayət
        yaz("iç çıxış")
    son
son
"""

# The two values every body hands out, and where an error leaves it.
CORE = "ver 1\n{error}ver 2\n"
ERROR = 'at Xəta("qırıldı")\n'


def core(error):
    return CORE.format(error=ERROR if error else "")


# (name, the body around CORE, what its end prints when the body ends and
# when an error leaves it). `çıxış` is printed by a `nəhayət`, a deferred
# expression or a resource's release, which an error runs too, or by the
# code after the place, which it skips.
PLACES = [
    ("gövdə", "{CORE0}yaz(\"çıxış\")\n", ["çıxış"], []),
    ("hər", "hər i üçün 1..1 içində\n{CORE}son\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("nə qədər ki", "dəyişən k = 0\nnə qədər ki k < 1\n    k += 1\n{CORE}son\nyaz(\"çıxış\")\n",
     ["çıxış"], []),
    ("əgər", "əgər l.uzunluq() > 0 onda\n{CORE}son\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("nəhayət", "cəhd et\n{CORE}nəhayət\n    yaz(\"çıxış\")\nson\n", ["çıxış"], ["çıxış"]),
    ("tut", "cəhd et\n    at Xəta(\"içəri\")\ntut (e)\n{CORE}son\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("istifadə", "istifadə r = Qapaq()\n{CORE}son\n", ["çıxış"], ["çıxış"]),
    ("seç", "seç l.uzunluq()\n    hal _\n{CORE2}son\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("blok", "dəyişən b = blok\n{CORE}son\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("funksiya", "gecikdirən(l)\n", ["çıxış"], ["çıxış"]),
    ("geri çağırış", "[1].hərBiri((x) => içəri())\nyaz(\"çıxış\")\n", ["çıxış"], []),
    ("iç generator", "hər x üçün iç() içində\n    ver x\nson\nyaz(\"çıxış\")\n",
     ["iç çıxış", "çıxış"], ["iç çıxış"]),
]

# How the consumer lets go of the generator, after taking its first value:
# a local of a call that returns, an element of a list that is emptied, a
# field of an object set to `boş`, a variable given the next generator.
HOLDERS = {
    "yerli": ("funksiya tut_yerli()\n    dəyişən x = g([1])\n    yaz(\"aldı\", x.növbəti())\n"
              "son\ntut_yerli()\n"),
    "siyahı": ("dəyişən s = [g([1])]\nyaz(\"aldı\", s[0].növbəti())\ns.təmizlə()\n"),
    "sahə": ("dəyişən q = Qutu()\nq.g = g([1])\nyaz(\"aldı\", q.g.növbəti())\nq.g = boş\n"),
    "təkrar": ("dəyişən t = g([1])\nyaz(\"aldı\", t.növbəti())\nt = g([])\n"),
}


def body_of(place, error):
    """The generator function `g(l)` whose `ver` lies in the place."""
    wrapper = place[1]
    body = (wrapper.replace("{CORE0}", core(error))
            .replace("{CORE}", indented(core(error)))
            .replace("{CORE2}", indented(indented(core(error)))))
    return "generator funksiya g(l)\n    dəyişən tutulan = [l, Qapaq()]\n" + indented(body) + "son\n"


def prelude(error):
    return (PRELUDE.replace("        CORE\n", indented(indented(core(error))))
            .replace("    CORE\n", indented(core(error))) + "sinif Qutu\nson\n")


def place_program(place, error):
    """Every exit of a generator whose `ver` lies in the place, and the
    output it must give."""
    name, _, ended, failed = place
    script = prelude(error) + body_of(place, error)
    expected = []
    if error:
        # Left by an error after its first value: its clean-up runs.
        script += ('cəhd et\n    hər x üçün g([1]) içində\n        yaz("aldı", x)\n    son\n'
                   'tut (e)\n    yaz("tutuldu", e.mesaj)\nson\n')
        expected += ["aldı 1"] + failed + ["tutuldu qırıldı"]
    else:
        script += 'hər x üçün g([1]) içində\n    yaz("aldı", x)\nson\nyaz("bitdi")\n'
        expected += ["aldı 1", "aldı 2"] + ended + ["bitdi"]
        # Dropped after its first value, however it was held: nothing more.
        for holder, code in HOLDERS.items():
            script += code + f'yaz("atıldı", "{holder}")\n'
            expected += ["aldı 1", f"atıldı {holder}"]
    return script, "".join(line + "\n" for line in expected)


def crowd_program(seed, count):
    """A crowd of generators of every place, each suspended after a random
    number of values (none, one, or both), dropped in a random order."""
    rng = random.Random(seed)
    script = prelude(False)
    expected = []
    for i, place in enumerate(PLACES):
        script += body_of(place, False).replace("funksiya g(", f"funksiya g{i}(")
    script += "dəyişən dəstə = []\n"
    for k in range(count):
        i = rng.randrange(len(PLACES))
        taken = rng.randrange(3)
        script += f"dəstə.əlavə(g{i}([1]))\n"
        for v in range(taken):
            script += f"yaz(\"{k}:\", dəstə[{k}].növbəti())\n"
            expected.append(f"{k}: {v + 1}")
    order = list(range(count))
    rng.shuffle(order)
    for k in order:
        script += f"dəstə[{k}] = boş\n"
    script += 'yaz("hamısı atıldı")\n'
    expected.append("hamısı atıldı")
    return script, "".join(line + "\n" for line in expected)


def drops_program(place, count):
    """`count` generators of the place, each dropped after its first value."""
    return (prelude(False) + body_of(place, False) + "dəyişən c = 0\n"
            f"təkrarla {count} dəfə\n    dəyişən x = g([1])\n    c += x.növbəti()\nson\nyaz(c)\n")


def check_places(c, binary, folder, sanitized):
    for place in PLACES:
        for error in (False, True):
            script, out = place_program(place, error)
            for vm in ("0", None):
                got = run_script(binary, folder, "yer", script, vm, sanitized)
                exit_name = "error" if error else "end and drop"
                c.expect(f"{place[0]}: {exit_name} (SIRAV_VM={vm})", got, (out, "", 0))


def check_crowd(c, binary, folder, sanitized):
    for seed in (7, 81, 2024):
        script, out = crowd_program(seed, 60)
        for vm in ("0", None):
            got = run_script(binary, folder, "deste", script, vm, sanitized)
            c.expect(f"crowd of seed {seed} (SIRAV_VM={vm})", got, (out, "", 0))


# A generator dropped after its first value peaks no higher many times over
# than a few times: what its frames held went with it.
DROPS = 20_000
DROPS_PEAK_KIB = 40 * 1024


def check_many_drops(c, binary, folder, sanitized):
    count = 500 if sanitized else DROPS
    for place in PLACES:
        path = os.path.join(folder, "atilan.srv")
        with open(path, "w") as f:
            f.write(drops_program(place, count))
        for vm in ("0", None):
            if sanitized:
                got = run_script(binary, folder, "atilan", drops_program(place, count), vm, True)
                c.expect(f"{count} dropped of {place[0]} leave nothing (SIRAV_VM={vm})",
                         (got[0], leaked_bytes(got[1]), got[2]), (f"{count}\n", 0, 0))
                continue
            got, peak, _ = run_measured_usage(binary, path, vm, folder)
            c.expect(f"{count} dropped of {place[0]} (SIRAV_VM={vm})", got, (f"{count}\n", "", 0))
            c.expect(f"{count} dropped of {place[0]} peak within {DROPS_PEAK_KIB} KiB "
                     f"(SIRAV_VM={vm})", (peak <= DROPS_PEAK_KIB, peak if peak > DROPS_PEAK_KIB
                                          else None), (True, None))


# 100,000 live generators whose bodies the machine runs wait as its frames,
# without a stack: well under two kilobytes each, where a body on a stack
# of its own takes a page of it.
LIVE = 100_000
LIVE_MACHINE_PEAK_KIB = LIVE * 2 + 16 * 1024
LIVE_SCRIPT = ("generator funksiya g()\n    ver 1\n    ver 2\nson\ndəyişən saxlanan = []\n"
               f"təkrarla {LIVE} dəfə\n    dəyişən x = g()\n    x.növbəti()\n"
               "    saxlanan.əlavə(x)\nson\nyaz(saxlanan.uzunluq())\n")


def check_live_machine_bodies(c, binary, folder):
    path = os.path.join(folder, "canli.srv")
    with open(path, "w") as f:
        f.write(LIVE_SCRIPT)
    got, peak, _ = run_measured_usage(binary, path, None, folder)
    c.expect(f"{LIVE} live generators of the machine", got, (f"{LIVE}\n", "", 0))
    c.expect(f"{LIVE} live generators of the machine peak within {LIVE_MACHINE_PEAK_KIB} KiB",
             (peak <= LIVE_MACHINE_PEAK_KIB, peak if peak > LIVE_MACHINE_PEAK_KIB else None),
             (True, None))


# 1,000 generators, each waiting after a call 900 deep made by its body,
# whose value it hands out at once or keeps in a local first: a body that
# waits keeps what its frames use, not what its calls grew. The machine's
# bodies give back the stacks their calls grew; a body that waits on a
# stack of its own gives back the pages below its frames.
DEEP = 1000
DEEP_PEAK_KIB = 30 * 1024
DEEP_BODIES = {
    "ver": "    ver rek(900)\n",
    "yerli": "    dəyişən v = rek(900)\n    ver v\n",
}
DEEP_SCRIPT = ("funksiya rek(n)\n    əgər n == 0 onda\n        qaytar 0\n    son\n"
               "    qaytar rek(n - 1) + 1\nson\ngenerator funksiya g()\nBODY    ver 1\nson\n"
               f"dəyişən saxlanan = []\ndəyişən c = 0\ntəkrarla {DEEP} dəfə\n"
               "    dəyişən x = g()\n    c += x.növbəti()\n    saxlanan.əlavə(x)\nson\nyaz(c)\n")


def check_deep_waiting_bodies(c, binary, folder):
    path = os.path.join(folder, "derin.srv")
    for name, body in DEEP_BODIES.items():
        with open(path, "w") as f:
            f.write(DEEP_SCRIPT.replace("BODY", body))
        for vm in ("0", None):
            got, peak, _ = run_measured_usage(binary, path, vm, folder)
            c.expect(f"{DEEP} bodies waiting after a deep call, {name} (SIRAV_VM={vm})", got,
                     (f"{DEEP * 900}\n", "", 0))
            c.expect(f"{DEEP} bodies waiting after a deep call, {name}, peak within "
                     f"{DEEP_PEAK_KIB} KiB (SIRAV_VM={vm})",
                     (peak <= DEEP_PEAK_KIB, peak if peak > DEEP_PEAK_KIB else None), (True, None))


def run_all(c, binary, folder, sanitized):
    check_places(c, binary, folder, sanitized)
    check_crowd(c, binary, folder, sanitized)
    check_many_drops(c, binary, folder, sanitized)
    if not sanitized:
        check_live_machine_bodies(c, binary, folder)
        check_deep_waiting_bodies(c, binary, folder)


def main():
    run_checks(run_all, "generator")


if __name__ == "__main__":
    main()
