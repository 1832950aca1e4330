#!/usr/bin/env python3
"""Large payloads of every kind (a text, a byte string, a list's and a
tuple's items, a dictionary's and a set's storage, a big integer) under a
capped address space.

- Cycles made and dropped in a loop: a dictionary holding a fresh payload
  of about a megabyte and itself, turn after turn. Collections follow the
  payloads' bytes, so the run peaks at a small multiple of what is live,
  never at hundreds of megabytes, and completes under a cap its live data
  fits (`ulimit -v 600000`).
- A cycle around a payload of 100 to 160 MB dropped, and another payload
  of its kind made at once, with no call or loop turn between them (where
  a due collection would run): the cap holds one of them, not both, so
  the allocation that fails collects the dropped cycle and tries again.
- A list and a text doubled until the cap stops them: the memory error
  (`YaddaşBitdiXətası`), which its handler catches, as the list's own
  limit is far away.

Every case runs twice, with SIRAV_VM=0 and with the default. The peaks and
the caps are not checked in the sanitizer build, whose shadow memory and
quarantine keep what was freed; it runs the cycles alone, and fewer.
Usage: yuk_dovrleri.py --binary path/to/sirav-rs [--sanitized]
"""

import os

from resurs import run_checks, run_measured_usage, run_shell

CAP_KIB = 600000
PEAK_KIB = 128 * 1024
SANITIZED_TURNS = 200

# A table built once, copied on every turn: dictionaries and sets.
SETUP = ("gətir kodlaşdırma\ndəyişən baza_lüğət = {}\n"
         "hər j üçün 0..<26_000 içində\n    baza_lüğət[j] = j\nson\n"
         "dəyişən baza_dəst = dəst(0..<40_000)\n")

# (name, turns, the payload of turn `i` (a little over a megabyte), what is
# summed from the payload `x` read back through the cycle, that sum's
# share of turn `i`).
PAYLOADS = [
    ("metn", 2000, '"a" * (1_000_000 + i % 3)', "uzunluq(x) - 1_000_000", lambda i: i % 3),
    ("bayt", 2000, 'kodlaşdırma.utf8Kodla("b" * (1_000_000 + i % 3))', "uzunluq(x) - 1_000_000",
     lambda i: i % 3),
    ("siyahi", 2000, "[0] * (65_536 + i % 3)", "uzunluq(x) - 65_536", lambda i: i % 3),
    ("kortej", 2000, "kortej([0] * (32_000 + i % 3))", "uzunluq(x) - 32_000", lambda i: i % 3),
    ("lugat", 700, "baza_lüğət.klonla()", "uzunluq(x) - 26_000 + i % 3", lambda i: i % 3),
    ("dest", 700, "baza_dəst.klonla()", "uzunluq(x) - 40_000 + i % 3", lambda i: i % 3),
    ("boyuk_eded", 2000, "2 ** 8_000_000 + i", "x % 1000",
     lambda i: (pow(2, 8_000_000, 1000) + i) % 1000),
]

# Under this cap one payload of the table below fits beside the run, and
# two do not.
DROPPED_CAP_KIB = 350000
# (name, the payload dropped, the payload made after it, what is printed of
# the latter `t`, and that).
DROPPED = [
    ("metn", '"a" * 150_000_000', '"b" * 150_000_001', "uzunluq(t)", "150000001"),
    ("siyahi", "[0] * 9_000_000", "[1] * 9_000_001", "uzunluq(t)", "9000001"),
    ("kortej", "kortej([0] * 6_000_000)", "kortej([1] * 6_000_001)", "uzunluq(t)", "6000001"),
    ("lugat", "{j: j üçün j içində 0..<1_500_000}", "{j: 1 üçün j içində 0..<1_500_001}",
     "uzunluq(t)", "1500001"),
    ("dest", "dəst(0..<2_500_000)", "dəst(1..2_500_001)", "uzunluq(t)", "2500001"),
    ("boyuk_eded", "1 << 1_200_000_000", "1 << 1_200_000_001", "t > 0", "doğru"),
]

# Under this cap a list or a text doubled on and on runs out of memory
# long before its limit.
GROWN_CAP_KIB = 300000
GROWN = [
    ("siyahi", "dəyişən l = [1] * 1000", "l = l + l"),
    ("siyahi_vurma", "dəyişən l = [1] * 1000", "l = l * 2"),
    ("metn", 'dəyişən l = "ab" * 8000', "l = l + l"),
    ("metn_artirma", 'dəyişən l = ""', 'l += "ab" * 8000'),
]
GROWN_OUT = "YaddaşBitdiXətası yaddaş çatmadı\n"


def cycles_script(turns, payload, measure):
    return (SETUP + "dəyişən cəm = 0\n"
            f"hər i üçün 0..<{turns} içində\n"
            f"    dəyişən d = {{\"m\": {payload}}}\n"
            '    d["ö"] = d\n'
            '    dəyişən x = d["ö"]["m"]\n'
            f"    cəm += {measure}\n"
            "son\nyaz(cəm)\n")


def write(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)
    return os.path.join(folder, name)


def check_cycles(c, binary, folder, sanitized):
    for name, turns, payload, measure, share in PAYLOADS:
        if sanitized:
            turns = min(turns, SANITIZED_TURNS)
        path = write(folder, f"yuk_{name}.srv", cycles_script(turns, payload, measure))
        expected = (f"{sum(share(i) for i in range(turns))}\n", "", 0)
        for vm in ("0", None):
            got, peak, _ = run_measured_usage(binary, path, vm, folder)
            c.expect(f"{name} cycles (SIRAV_VM={vm})", got, expected)
            if sanitized:
                continue
            c.expect(f"{name} cycles peak at most {PEAK_KIB} KiB (SIRAV_VM={vm})",
                     peak <= PEAK_KIB or peak, True)
            got = run_shell(f"ulimit -v {CAP_KIB}; exec '{binary}' işlət yuk_{name}.srv", folder,
                            vm)
            c.expect(f"{name} cycles under ulimit -v {CAP_KIB} (SIRAV_VM={vm})", got, expected)


def check_dropped(c, binary, folder):
    for name, dropped, made, shown, expected in DROPPED:
        write(folder, f"atilan_{name}.srv",
              f'dəyişən d = {{"m": {dropped}}}\nd["ö"] = d\nd = boş\n'
              f"dəyişən t = {made}\nyaz({shown})\n")
        for vm in ("0", None):
            got = run_shell(
                f"ulimit -v {DROPPED_CAP_KIB}; exec '{binary}' işlət atilan_{name}.srv", folder, vm)
            c.expect(f"{name} made after a dropped one under ulimit -v {DROPPED_CAP_KIB} "
                     f"(SIRAV_VM={vm})", got, (expected + "\n", "", 0))


def check_grown(c, binary, folder):
    for name, start, step in GROWN:
        write(folder, f"artan_{name}.srv",
              f"{start}\ncəhd et\n    həmişə\n        {step}\n    son\n"
              "tut (e: KritikXəta)\n    yaz(e.tip, e.mesaj)\nson\n")
        for vm in ("0", None):
            got = run_shell(f"ulimit -v {GROWN_CAP_KIB}; exec '{binary}' işlət artan_{name}.srv",
                            folder, vm)
            c.expect(f"{name} grown under ulimit -v {GROWN_CAP_KIB} (SIRAV_VM={vm})", got,
                     (GROWN_OUT, "", 0))


def run_all(c, binary, folder, sanitized):
    check_cycles(c, binary, folder, sanitized)
    if not sanitized:
        check_dropped(c, binary, folder)
        check_grown(c, binary, folder)


def main():
    run_checks(run_all, "payload cycle")


if __name__ == "__main__":
    main()
