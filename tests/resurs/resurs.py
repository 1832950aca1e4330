#!/usr/bin/env python3
"""Resource limits and outside events that need their own command line:
standard output that cannot be written (/dev/full) or whose reader went
away (a closed pipe), a stop signal while the script runs, pauses, works
inside one long builtin or has just left one, and a capped address space
(`ulimit -v`): a script still starts, and running out of memory, or a
result past the limits, is a clear error after the output printed before
it. Calls that each declare a function, a class or a lambda bound to a
local peak no higher than a plain loop does, and so do calls whose groups
escape them, or whose cycles the program made, to be let go of later.

Every script case runs twice, with SIRAV_VM=0 and with the default, and both
runs must give the expected result. The address-space cases are skipped in
the sanitizer build, whose shadow memory needs more than any cap allows.
Usage: resurs.py --binary path/to/sirav-rs [--sanitized]
"""

import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zlib

TIMEOUT = 120
FULL_REASON = "No space left on device (os error 28)"

SALAM = 'yaz("salam")\n'

# Ten lines, then a wait that only a signal ends; "hazır" on standard error
# comes first, while nothing is buffered, and tells that the run started.
TEN_LINES = 'yazXəta("hazır")\nhər i üçün 1..10 içində\n    yaz("sətir", i)\nson\n'
SIGNAL_CASES = [
    ("dovr", TEN_LINES + "həmişə\nson\n", signal.SIGINT),
    ("rekursiya", TEN_LINES + "funksiya f(n)\n    qaytar n + 1\nson\n"
     "dəyişən x = 0\nnə qədər ki doğru\n    x = f(x)\nson\n", signal.SIGTERM),
    ("oxu", TEN_LINES + 'oxu()\nyaz("oxundu")\n', signal.SIGHUP),
    ("gozle", TEN_LINES + "həmişə\n    sap.gözlə(600_000)\nson\n", signal.SIGINT),
]
EXPECTED_LINES = "".join(f"sətir {i}\n" for i in range(1, 11))

# A stop signal during a pause, or during a request to a peer that never
# answers ({SUSAN}), ends the run there: nothing after the wait runs,
# neither the next statement nor the rest of a loop, a function or a
# handler. "əvvəl" is buffered when the signal comes: it is sent once the
# run sleeps in its wait.
PAUSE_CASES = [
    ("vaxt_gozle", 'vaxt.gözlə(600_000)\nyaz("sonra")\n', signal.SIGINT),
    ("sap_gozle_funksiya",
     'funksiya f()\n    sap.gözlə(600_000)\n    yaz("f sonra")\nson\nf()\nyaz("sonra")\n',
     signal.SIGTERM),
    ("saniye_dovr", 'hər i üçün 1..3 içində\n    vaxt.gözləSaniyə(600)\n    yaz("sonra", i)\nson\n',
     signal.SIGHUP),
    ("cehd_nehayet",
     'cəhd et\n    vaxt.gözlə(600_000)\n    yaz("sonra")\ntut (e: KritikXəta)\n    yaz("tutuldu")\n'
     'nəhayət\n    yaz("nəhayət")\nson\nyaz("sonra")\n', signal.SIGINT),
    ("http_al",
     'gətir http\ncəhd et\n    gözlə http.al("{SUSAN}/", vaxtLimiti: 600_000)\ntut (e)\n'
     '    yaz("tutuldu", e.mesaj)\nson\nyaz("sonra")\n', signal.SIGTERM),
]

# One builtin that runs for minutes (the display of a number of 90 million
# digits): the first signal ends it, and a second one never loses what the
# script printed before.
LONG_BUILTIN = 'yaz("əvvəl")\ndəyişən t = "{1 << 300_000_000}"\nyaz("sonra")\n'

# Builtins that loop for seconds over millions of values, each right after
# "hazır": the signal that follows ends the run inside the builtin, so the
# line that would show its result is never printed. A sort whose every
# other comparison walks two lists 9,000 deep, a pattern whose every match
# looks ahead to the end of the text, and the JSON text and the display of
# twenty million numbers.
SIGNAL_BUILTIN_CASES = [
    ("sirala", "dəyişən a = []\ndəyişən b = []\ntəkrarla 9000 dəfə\n    a = [a]\n    b = [b]\n"
     "son\ndəyişən l = []\nhər i üçün 0..<20_000 içində\n    l.əlavə([a, i])\n"
     "    l.əlavə([b, i])\nson\n", "sırala(l).uzunluq()"),
    ("naxis", 'gətir naxış\ndəyişən t = "a" * 100_000\n',
     'naxış.hamısınıTap(x"a(?=a*b)|a", t).uzunluq()'),
    ("json", "gətir json\ndəyişən m = [[1.5] * 1_000_000] * 20\n", "json.yaz(m).uzunluq()"),
    ("gosterim", "dəyişən m = [[1.5] * 1_000_000] * 20\n", '"{m}".uzunluq()'),
]

# Text methods over hundreds of megabytes, each right after "hazır", whose
# walks take seconds: the signal that follows ends the run within
# TEXT_END_DEADLINE, and neither the line that would show the result nor
# the statement after it runs.
TEXT_SIGNAL_CASES = [
    ("bol", 'dəyişən t = "a," * 60_000_000\n', 't.böl(",").uzunluq()'),
    ("evez", 'dəyişən t = "a" * 600_000_000\n', 't.əvəz("a", "cc").uzunluq()'),
]
# The walks ask every few hundred kilobytes: a small share of a second,
# with room to spare for a loaded machine.
TEXT_END_DEADLINE = 2

# A builtin that runs on for a while without asking (a membership test
# whose every comparison walks two lists 9,000 deep) gets the signal:
# nothing the script says after it happens, neither the next statement nor
# the rest of the function around it.
DEEP_LISTS = "dəyişən a = [1]\ndəyişən b = [2]\ntəkrarla 9000 dəfə\n    a = [a]\n    b = [b]\nson\n"
AFTER_BUILTIN_CASES = [
    ("sonra", 'dəyişən v = ([a] * 2000).ehtiva(b)\nyaz("sonra", v)\n'),
    ("funksiya_sonra", 'funksiya f()\n    dəyişən v = ([a] * 2000).ehtiva(b)\n'
     '    yaz("f sonra", v)\nson\nf()\nyaz("sonra")\n'),
]

# Output without end into a pipe whose reader leaves after the first line.
CLOSED_PIPE_CASES = [
    ("hemise", 'həmişə\n    yaz("sətir")\nson\n'),
    ("funksiya", 'funksiya f(n)\n    yaz("sətir", n)\nson\n'
     'dəyişən n = 0\nnə qədər ki doğru\n    f(n)\n    n += 1\nson\n'),
    # Every line is flushed by the pause after it.
    ("gozle", 'həmişə\n    yaz("sətir")\n    vaxt.gözlə(1)\nson\n'),
    ("sonlu", 'hər i üçün 1..200_000 içində\n    yaz("sətir", i)\nson\n'),
]
CLOSED_PIPE_ERROR = "✖ standart çıxışa yazıla bilmədi: Broken pipe (os error 32)\n"
# How long a run may take to end after its signal or its reader went away.
END_DEADLINE = 30


def report(name, line, column, width, source, kind, message, code="SRV-R000"):
    """The rendering of an uncaught error at a span within one line."""
    return (f"✖ {code}  {kind}: {message}\n"
            f"   ┌─ {name}:{line}:{column}\n"
            f"   │\n"
            f"  {line}│ {source}\n"
            f"   │ {' ' * (column - 1)}{'^' * width} burada baş verdi\n"
            f"   │\n"
            f"  = sənəd: https://sirav.az/sirav/xeta/{code}\n")


def indented(lines):
    return "".join("    " + line + "\n" for line in lines.splitlines())


COMPREHENSION = "dəyişən l = [x üçün x içində 0..10 ** 9]"
# Small lists until memory runs out: the allocations that fail last are
# small, so the error, its report and the handler find no memory but what
# the run set aside for them.
NESTED = "dəyişən l = []\nhər i üçün 0..10 ** 10 içində\n    l.əlavə([i])\nson\n"
# A handler's body and what it prints.
CAUGHT = 'yaz("tutuldu", e.tip, e.mesaj)\nson\nyaz("son")\n'
CAUGHT_OUT = "tutuldu YaddaşBitdiXətası yaddaş çatmadı\nson\n"
# Texts that library functions (json.oxu, naxış.əvəz) and a built-in
# method (böl) turn into more than memory holds.
JSON_TEXT = 'dəyişən t = "[" + "[0]," * 5_000_000 + "0]"\n'
COMMAS = 'dəyişən t = "," * 20_000_000\n'
# A replacement of every empty match, 10 GB in all: memory runs out first.
REPLACED = 'naxış.əvəz(x"", "a" * 100_000, "b" * 100_000)'
# Module texts past the text limit, refused before they take the memory:
# 3 GB of JSON from a list that holds one text 3000 times, and the
# indented XML of a tree 100,000 deep (about 20 GB of indentation).
JSON_REPEATED = "json.yaz([s] * 3000)"
XML_DEEP = "d.xml(gözəl: doğru)"
PRODUCTS = "dəyişən b = [a * 3, a * 5, a * 7, a * 9, a * 11, a * 13]"
TEMPLATE = 'yaz("{s}{s}{s}")'
PRODUCT = "dəyişən b = a * a"
# boyuk.gz is one gzip member of 660 MB, about 3 MB itself: a result that
# the cap cannot hold is the runtime's memory error, not a damaged input.
GUNZIP = 'dəyişən b = sıxma.gzipAç(fayl.oxuBayt("boyuk.gz"))'
# orta.gz is one gzip member of 100,100,000 bytes of text ("salam dünya "
# over and over, 92,400,000 characters). Under a cap of 1,150,000 KiB a run
# stack that took 1 GiB of it would leave no room for the result; the text
# of it, held once, fits a cap of 256 MiB, where two copies would not.
GUNZIP_MIDDLE = 'yaz(sıxma.gzipAç(fayl.oxuBayt("orta.gz")).uzunluq())'
GUNZIP_TEXT = 'yaz(sıxma.gzipAçMətn(fayl.oxuBayt("orta.gz")).uzunluq())'
# Texts within the text limit that the cap cannot hold, built every way a
# text is built: each is the memory error, which its handler catches.
TEXT_BUILDERS = [
    ("vurma", "s * 400_000_000"),
    ("təkrar", "s.təkrar(400_000_000)"),
    ("toplama", "a + a + a + a"),
    ("artırma", "artır()"),
    ("birləşdir", '",".birləşdir([a, a, a, 1, a])'),
    ("şablon", '"{a}{a}{a}{a}"'),
    ("formatla", 'x"{}{}{}{}".formatla(a, a, a, a)'),
    ("en", '"{s:>800000000}"'),
    ("doldur", "s.doldur(800_000_000)"),
    ("təsadüfi", "şifrə.təsadüfiMətn(1_500_000_000)"),
]
TEXTS_CAUGHT = (
    'gətir şifrə\ndəyişən s = "ab"\ndəyişən a = s * 100_000_000\n'
    "funksiya artır()\n    dəyişən t = a\n    t = t + a\n    t += a\n    t += a\n"
    "    qaytar t\nson\n"
    + "".join(f'cəhd et\n    dəyişən t = {code}\ntut (e: YaddaşBitdiXətası)\n'
              f'    yaz("{name}", e.tip, e.mesaj)\nson\n' for name, code in TEXT_BUILDERS))
TEXTS_CAUGHT_OUT = "".join(f"{name} YaddaşBitdiXətası yaddaş çatmadı\n"
                           for name, _ in TEXT_BUILDERS)
# (name, address-space cap in KiB, script, stdout, stderr, status).
MEMORY_CASES = [
    ("anlama", 1 << 20, f'yaz("əvvəl")\n{COMPREHENSION}\n', "əvvəl\n",
     report("anlama.srv", 2, 1, 7, COMPREHENSION, "YaddaşBitdiXətası", "yaddaş çatmadı"), 1),
    *[("siyahi", cap, f'yaz("a")\n{NESTED}', "a\n",
       report("siyahi.srv", 4, 5, 1, "    l.əlavə([i])", "YaddaşBitdiXətası", "yaddaş çatmadı"), 1)
      for cap in (192 << 10, 1 << 20)],
    *[("siyahi_tut", cap,
       f'yaz("a")\ncəhd et\n{indented(NESTED)}tut (e: KritikXəta)\n    {CAUGHT}',
       "a\n" + CAUGHT_OUT, "", 0)
      for cap in (192 << 10, 512 << 10, 1 << 20, 1536 << 10)],
    ("json_tut", 256 << 10,
     f"gətir json\n{JSON_TEXT}cəhd et\n    json.oxu(t)\ntut (e: YaddaşBitdiXətası)\n    {CAUGHT}",
     CAUGHT_OUT, "", 0),
    ("naxis_tut", 512 << 10, f"gətir naxış\ncəhd et\n    {REPLACED}\ntut (e: KritikXəta)\n    {CAUGHT}",
     CAUGHT_OUT, "", 0),
    ("bol_tut", 256 << 10, f'{COMMAS}cəhd et\n    t.böl(",")\ntut (e: KritikXəta)\n    {CAUGHT}',
     CAUGHT_OUT, "", 0),
    ("json_hedd", 512 << 10,
     f'gətir json\ndəyişən s = "a" * 1_000_000\nyaz("əvvəl")\n{JSON_REPEATED}\n', "əvvəl\n",
     report("json_hedd.srv", 4, 9, 1, JSON_REPEATED, "DaşmaXətası", "mətn çox böyükdür", "SRV-R002"),
     1),
    ("xml_hedd", 512 << 10,
     f'gətir xml\ndəyişən d = xml.oxu("<a>" * 100_000 + "</a>" * 100_000)\nyaz("əvvəl")\n{XML_DEEP}\n',
     "əvvəl\n",
     report("xml_hedd.srv", 4, 6, 1, XML_DEEP, "DaşmaXətası", "mətn çox böyükdür", "SRV-R002"), 1),
    ("anlama_tut", 1 << 20,
     f"cəhd et\n    cəhd et\n        {COMPREHENSION}\n    tut (e: Xəta)\n"
     f'        yaz("Xəta tutmamalı idi")\n    son\ntut (e: KritikXəta)\n'
     f"    yaz(e.tip, e.mesaj)\nson\n", "YaddaşBitdiXətası yaddaş çatmadı\n", "", 0),
    ("metn_tut", 1_000_000, TEXTS_CAUGHT, TEXTS_CAUGHT_OUT, "", 0),
    ("sablon", 8 << 20, f'dəyişən s = "a" * 720_000_000\nyaz("əvvəl")\n{TEMPLATE}\n', "əvvəl\n",
     report("sablon.srv", 3, 5, 11, TEMPLATE, "DaşmaXətası", "mətn çox böyükdür", "SRV-R002"), 1),
    # The big-integer library runs out of memory in the middle of a product.
    ("boyuk_tam", 800_000, f'dəyişən a = 1 << 1_000_000_000\nyaz("əvvəl")\n{PRODUCTS}\n',
     "əvvəl\n", report("boyuk_tam.srv", 3, 1, 7, PRODUCTS, "YaddaşBitdiXətası", "yaddaş çatmadı"),
     1),
    ("gzip", 600 * 1024, f'gətir fayl\ngətir sıxma\nyaz("əvvəl")\n{GUNZIP}\n', "əvvəl\n",
     report("gzip.srv", 4, 1, 7, GUNZIP, "YaddaşBitdiXətası", "yaddaş çatmadı"), 1),
    ("gzip_yigin", 1_150_000, f"gətir fayl\ngətir sıxma\n{GUNZIP_MIDDLE}\n", "100100000\n", "", 0),
    ("gzip_metn", 256 << 10, f"gətir fayl\ngətir sıxma\n{GUNZIP_TEXT}\n", "92400000\n", "", 0),
    ("hasil", 2 << 20, f'dəyişən a = 1 << 2_000_000_000\nyaz("əvvəl")\n{PRODUCT}\n', "əvvəl\n",
     report("hasil.srv", 3, 15, 1, PRODUCT, "DaşmaXətası", "hasil çox böyükdür", "SRV-R001"), 1),
]


class Checker:
    def __init__(self):
        self.failures = 0

    def expect(self, label, actual, expected):
        if actual != expected:
            self.failures += 1
            print(f"FAIL {label}\n  expected: {expected!r}\n  actual:   {actual!r}")


def run_checks(run, what):
    """The command line of a resource runner (--binary, --sanitized): runs
    `run(c, binary, folder, sanitized)` in a temporary folder and exits with
    the count of failed cases."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sanitized", action="store_true")
    args = ap.parse_args()
    c = Checker()
    with tempfile.TemporaryDirectory() as folder:
        run(c, os.path.abspath(args.binary), folder, args.sanitized)
    if c.failures:
        sys.exit(f"{c.failures} case(s) failed")
    print(f"all {what} cases passed")


def env_for(vm):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIRAV_")}
    env["SIRAV_RENG"] = "0"
    if vm is not None:
        env["SIRAV_VM"] = vm
    return env


def run_shell(command, cwd, vm=None):
    p = subprocess.run(["bash", "-c", command], cwd=cwd, env=env_for(vm), capture_output=True,
                       timeout=TIMEOUT)
    return p.stdout.decode(), p.stderr.decode(), p.returncode


def check_full_output(c, binary, folder):
    with open(os.path.join(folder, "salam.srv"), "w") as f:
        f.write(SALAM)
    line = f"standart çıxışa yazıla bilmədi: {FULL_REASON}\n"
    for vm in ("0", None):
        got = run_shell(f"'{binary}' işlət salam.srv > /dev/full", folder, vm)
        c.expect(f"işlət > /dev/full (SIRAV_VM={vm})", got, ("", "✖ " + line, 1))
    for command in ("versiya", "tokenlər salam.srv", "aac salam.srv", "modullar"):
        got = run_shell(f"'{binary}' {command} > /dev/full", folder)
        c.expect(f"{command} > /dev/full", got, ("", "xəta: " + line, 1))


def reset_signals():
    # A shell starts background jobs with SIGINT ignored, and an ignored
    # signal stays ignored: give the child the default dispositions.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


def check_signals(c, binary, folder):
    for name, script, sig in SIGNAL_CASES:
        path = os.path.join(folder, name + ".srv")
        with open(path, "w") as f:
            f.write(script)
        for vm in ("0", None):
            out_path = os.path.join(folder, name + ".out")
            with open(out_path, "wb") as out:
                p = subprocess.Popen([binary, "işlət", path], stdin=subprocess.PIPE, stdout=out,
                                     stderr=subprocess.PIPE, env=env_for(vm),
                                     preexec_fn=reset_signals)
                ready = p.stderr.readline()
                # The ten lines are printed right after "hazır"; the run
                # then waits in its loop, its recursion or its read.
                try:
                    p.wait(timeout=0.3)
                except subprocess.TimeoutExpired:
                    pass
                p.send_signal(sig)
                try:
                    status = p.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    p.kill()
                    status = "timeout"
                p.stdin.close()
                p.stderr.close()
            with open(out_path) as f:
                written = f.read()
            c.expect(f"{name} {sig.name} (SIRAV_VM={vm})", (ready, written, status),
                     ("hazır\n".encode(), EXPECTED_LINES, -sig))


def start_script(binary, folder, name, script, vm, stdout):
    path = os.path.join(folder, name + ".srv")
    with open(path, "w") as f:
        f.write(script)
    return subprocess.Popen([binary, "işlət", path], stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.PIPE, env=env_for(vm), preexec_fn=reset_signals)


def wait_bounded(p):
    """The exit status, or "timeout" (the process is then killed)."""
    try:
        return p.wait(timeout=END_DEADLINE)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return "timeout"


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def signal_waiting(pid, sig):
    """Whether `sig` is still pending for the process (not yet handled)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if not line.startswith(("SigPnd:", "ShdPnd:")):
                    continue
                if int(line.split()[1], 16) >> (sig - 1) & 1:
                    return True
    except (FileNotFoundError, ProcessLookupError):
        pass
    return False


def wait_until_sleeping(pid):
    """Waits until every thread of the process sleeps: after "hazır", the
    first wait of the run (the statements before it take microseconds and
    never sleep)."""
    deadline = time.monotonic() + END_DEADLINE
    while time.monotonic() < deadline:
        states = []
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    states.append(f.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, ProcessLookupError):
            return
        if states and all(state == "S" for state in states):
            return
        time.sleep(0.001)


def check_pause_signals(c, binary, folder):
    # A peer that never answers: the kernel accepts the connection into the
    # backlog, and nobody reads it.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(8)
    address = "http://127.0.0.1:%d" % silent.getsockname()[1]
    # "hazır" on standard error comes while nothing is buffered; "əvvəl"
    # follows into the buffer before the wait. A signal that came before it
    # would rightly keep it from being printed.
    for name, body, sig in PAUSE_CASES:
        script = 'yazXəta("hazır")\nyaz("əvvəl")\n' + body.replace("{SUSAN}", address)
        for vm in ("0", None):
            out_path = os.path.join(folder, name + ".out")
            with open(out_path, "wb") as out:
                p = start_script(binary, folder, name, script, vm, out)
                ready = p.stderr.readline()
                wait_until_sleeping(p.pid)
                p.send_signal(sig)
                status = wait_bounded(p)
                rest = p.stderr.read()
                p.stderr.close()
            with open(out_path) as f:
                written = f.read()
            c.expect(f"pause {name} {sig.name} (SIRAV_VM={vm})", (ready + rest, written, status),
                     ("hazır\n".encode(), "əvvəl\n", -sig))
    silent.close()


def interrupted_run(binary, folder, name, script, vm, signals=1):
    """Runs `script` until it writes "hazır" to stderr, then sends SIGINT
    `signals` times (a second one while the builtin still runs); the line
    read, what stdout got, the exit status and the seconds from the first
    signal to the end."""
    out_path = os.path.join(folder, name + ".out")
    with open(out_path, "wb") as out:
        p = start_script(binary, folder, name, script, vm, out)
        ready = p.stderr.readline()
        # The signals come while the builtin runs: it has used a tenth of a
        # second since "hazır", where the statements before it take
        # microseconds (and any output they give is buffered by then).
        start = cpu_ticks(p.pid)
        deadline = time.monotonic() + END_DEADLINE
        while cpu_ticks(p.pid) < start + 10 and time.monotonic() < deadline:
            time.sleep(0.01)
        p.send_signal(signal.SIGINT)
        signalled = time.monotonic()
        if signals == 2:
            # A second signal sent before the first is handled would merge
            # with it.
            while signal_waiting(p.pid, signal.SIGINT) and time.monotonic() < deadline:
                time.sleep(0.001)
            p.send_signal(signal.SIGINT)
        status = wait_bounded(p)
        ended = time.monotonic()
        p.stderr.close()
    with open(out_path) as f:
        return ready, f.read(), status, ended - signalled


def check_long_builtin_signals(c, binary, folder):
    script = 'yazXəta("hazır")\n' + LONG_BUILTIN
    for count in (1, 2):
        for vm in ("0", None):
            c.expect(f"long builtin, {count} SIGINT (SIRAV_VM={vm})",
                     interrupted_run(binary, folder, "uzun", script, vm, count)[:3],
                     ("hazır\n".encode(), "əvvəl\n", -signal.SIGINT))


def check_signal_in_builtins(c, binary, folder):
    for name, setup, builtin in SIGNAL_BUILTIN_CASES:
        script = f'{setup}yaz("əvvəl")\nyazXəta("hazır")\nyaz({builtin})\n'
        for vm in ("0", None):
            c.expect(f"SIGINT in {name} (SIRAV_VM={vm})",
                     interrupted_run(binary, folder, name, script, vm)[:3],
                     ("hazır\n".encode(), "əvvəl\n", -signal.SIGINT))


def check_signal_in_text_walks(c, binary, folder):
    for name, setup, method in TEXT_SIGNAL_CASES:
        script = f'{setup}yaz("əvvəl")\nyazXəta("hazır")\nyaz({method})\nyaz("sonra")\n'
        for vm in ("0", None):
            ready, written, status, after = interrupted_run(binary, folder, name, script, vm)
            c.expect(f"SIGINT in text method {name} (SIRAV_VM={vm})",
                     (ready, written, status, after if after > TEXT_END_DEADLINE else "in time"),
                     ("hazır\n".encode(), "əvvəl\n", -signal.SIGINT, "in time"))


def check_signal_after_builtins(c, binary, folder):
    for name, body in AFTER_BUILTIN_CASES:
        script = f'{DEEP_LISTS}yaz("əvvəl")\nyazXəta("hazır")\n{body}'
        for vm in ("0", None):
            c.expect(f"SIGINT, then {name} (SIRAV_VM={vm})",
                     interrupted_run(binary, folder, name, script, vm)[:3],
                     ("hazır\n".encode(), "əvvəl\n", -signal.SIGINT))


def check_closed_pipe(c, binary, folder):
    for name, script in CLOSED_PIPE_CASES:
        for vm in ("0", None):
            p = start_script(binary, folder, name, script, vm, subprocess.PIPE)
            first = p.stdout.readline()
            p.stdout.close()
            status = wait_bounded(p)
            err = p.stderr.read().decode()
            p.stderr.close()
            c.expect(f"closed pipe {name} (SIRAV_VM={vm})", (first.startswith(b"s"), err, status),
                     (True, CLOSED_PIPE_ERROR, 1))


def check_address_space(c, binary, folder):
    with open(os.path.join(folder, "salam.srv"), "w") as f:
        f.write(SALAM)
    for cap_kib in (1048576, 600 * 1024):
        for vm in ("0", None):
            got = run_shell(f"ulimit -v {cap_kib}; exec '{binary}' işlət salam.srv", folder, vm)
            c.expect(f"salam under ulimit -v {cap_kib} (SIRAV_VM={vm})", got, ("salam\n", "", 0))


def check_memory(c, binary, folder):
    with open(os.path.join(folder, "boyuk.gz"), "wb") as f:
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        block = b"a" * 60_000_000
        for _ in range(11):
            f.write(packer.compress(block))
        f.write(packer.flush())
    with open(os.path.join(folder, "orta.gz"), "wb") as f:
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        block = "salam dünya ".encode() * 100_000
        for _ in range(77):
            f.write(packer.compress(block))
        f.write(packer.flush())
    for name, cap_kib, script, out, err, status in MEMORY_CASES:
        with open(os.path.join(folder, name + ".srv"), "w") as f:
            f.write(script)
        for vm in ("0", None):
            got = run_shell(f"ulimit -v {cap_kib}; exec '{binary}' işlət {name}.srv", folder, vm)
            c.expect(f"{name} under ulimit -v {cap_kib} (SIRAV_VM={vm})", got, (out, err, status))


# A generator body that suspends on a stack of its own on both engines:
# its `ver` lies in a `seç` arm, which the machine hands to the tree walker.
# (A `ver` of the body's own the machine runs itself, and the body then
# holds no stack while it waits.)
STACKED_BODY = "generator funksiya g()\n    seç 1\n        hal _\n            ver 1\n    son\nson\n"
OWN_BODY = "generator funksiya g()\n    ver 1\n    ver 2\nson\n"


def held_generators_script(count, handler, body=STACKED_BODY):
    """Up to `count` generators of `body`, each after its first value, held
    in a list inside `cəhd et`, whose handler is `handler`."""
    return (f"{body}dəyişən saxlanan = []\ncəhd et\n"
            f"    təkrarla {count} dəfə\n        dəyişən x = g()\n        x.növbəti()\n"
            f"        saxlanan.əlavə(x)\n    son\n{handler}son\n")


# Stacks past an address-space cap. Generators that get none say why, on
# both engines. A tree-walked recursion whose calls each nest a thousand
# statements needs about a gigabyte of native stack: past the run stack it
# goes on fresh stacks until none fits under the cap, and then says so (the
# machine keeps its frames off the native stack and runs it to the end).
STACK_GENERATORS = held_generators_script(
    100000, "tut (e: YaddaşBitdiXətası)\n    yaz(e.tip, e.mesaj)\n")
STACK_DEPTH = 1000
# The machine's bodies wait without a stack: 200,000 of them fit under the
# cap that refuses the stacks of the ones above.
MACHINE_HELD_GENERATORS = held_generators_script(
    200000, "tut (e)\n    yaz(e.tip, e.mesaj)\n", OWN_BODY) + "yaz(saxlanan.uzunluq())\n"

# Under a cap a suspended generator body holds a stack sized to the cap,
# not a full one: 5,000 live at once under about a gigabyte (ten thousand
# under two), each resumed again for its next value. A chain of generators
# each resuming the next, 990 deep, runs under two gigabytes; past the call
# limit it is the deep recursion's error still.
LIVE_GENERATORS = (1_000_000, """generator funksiya say(n)
    dəyişən i = 0
    həmişə
        seç i
            hal _
                ver n + i
        son
        i += 1
    son
son
dəyişən saxlanan = []
təkrarla 5000 dəfə
    dəyişən g = say(saxlanan.uzunluq())
    g.növbəti()
    saxlanan.əlavə(g)
son
dəyişən cəm = 0
hər g üçün saxlanan içində
    cəm += g.növbəti()
son
yaz(saxlanan.uzunluq(), cəm)
""", "5000 12502500\n")
GENERATOR_CHAIN = """generator funksiya zəncir(n)
    əgər n == 0 onda
        ver 0
        qaytar
    son
    hər x üçün zəncir(n - 1) içində
        ver x + 1
    son
son
yaz([...zəncir(990)])
cəhd et
    yaz([...zəncir(1001)])
tut (e: StekDaşmaXətası)
    yaz(e.tip, e.kod, e.mesaj)
son
"""
GENERATOR_CHAIN_OUT = ("[990]\nStekDaşmaXətası SRV-R010 çağırış dərinliyi 1000 həddini aşdı — "
                       "sonsuz rekursiya?\n")


# A body on its small stack that goes deep every way: displays and writes
# a value 5,000 levels deep, calls a function 500 deep whose every call
# nests 100 lists, compares the value with itself and yields from under 200
# nested blocks. What outgrows the small stack goes on full ones.
def deep_generator_script():
    nested = "f(n - 1)"
    for _ in range(100):
        nested = "[" + nested + "]"
    blocks = "".join("    " + " " * i + "əgər doğru onda\n" for i in range(200))
    blocks += "    " + " " * 200 + 'ver "dərin"\n'
    blocks += "".join("    " + " " * i + "son\n" for i in range(199, -1, -1))
    return ("gətir json\ndəyişən l = []\ntəkrarla 5000 dəfə\n    l = [l]\nson\n"
            "funksiya f(n)\n    əgər n == 0 onda\n        qaytar 0\n    son\n"
            f"    dəyişən x = {nested}\n    qaytar n\nson\n"
            'generator funksiya g()\n    ver "{l}".uzunluq()\n    ver json.yaz(l).uzunluq()\n'
            f"    ver f(500)\n    ver l == l\n{blocks}son\nyaz([...g()])\n")


DEEP_GENERATOR_OUT = '[10002, 10002, 500, doğru, "dərin"]\n'


def deep_recursion_script(depth=STACK_DEPTH):
    """A recursion 990 calls deep whose every call nests `depth` statements."""
    body = "".join(" " * (i + 1) + "cəhd et\n" for i in range(depth))
    body += " " * (depth + 1) + "dəyişən x = f(n - 1)\n"
    for i in range(depth, 0, -1):
        body += " " * i + "tut (e: Xəta)\n" + " " * i + "son\n"
    return ("funksiya f(n)\n əgər n == 0 onda\n  qaytar 0\n son\n" + body +
            " qaytar 1\nson\ncəhd et\n yaz(f(990))\ntut (e: StekDaşmaXətası)\n"
            " yaz(e.tip, e.kod)\n yaz(e.mesaj)\nson\n")


STACK_OUT_OF_SPACE = re.compile(
    r"StekDaşmaXətası SRV-R010\nyığın tükəndi \(çağırış dərinliyi [0-9]+\): yeni yığın "
    r"ayrıla bilmədi — prosesin ünvan sahəsi həddi \(ulimit -v\) doldu\n")


def check_capped_runs(c, binary, folder, cases):
    """Each (name, cap in KiB, script, stdout) runs on both engines under its
    cap and prints its stdout, nothing on stderr, and ends with status 0."""
    for name, cap_kib, script, out in cases:
        with open(os.path.join(folder, name + ".srv"), "w") as f:
            f.write(script)
        for vm in ("0", None):
            got = run_shell(f"ulimit -v {cap_kib}; exec '{binary}' işlət {name}.srv", folder, vm)
            c.expect(f"{name} under ulimit -v {cap_kib} (SIRAV_VM={vm})", got, (out, "", 0))


def check_stack_space(c, binary, folder):
    check_capped_runs(c, binary, folder, [
        ("canli", LIVE_GENERATORS[0], LIVE_GENERATORS[1], LIVE_GENERATORS[2]),
        ("zencir", 2_000_000, GENERATOR_CHAIN, GENERATOR_CHAIN_OUT),
        ("derin_generator", 1_000_000, deep_generator_script(), DEEP_GENERATOR_OUT)])
    with open(os.path.join(folder, "generatorlar.srv"), "w") as f:
        f.write(STACK_GENERATORS)
    for vm in ("0", None):
        got = run_shell(f"ulimit -v 1048576; exec '{binary}' işlət generatorlar.srv", folder, vm)
        c.expect(f"generators under ulimit -v 1048576 (SIRAV_VM={vm})", got,
                 ("YaddaşBitdiXətası generator üçün yığın ayrıla bilmədi: prosesin ünvan sahəsi "
                  "həddi (ulimit -v) doldu\n", "", 0))
    with open(os.path.join(folder, "masin_generatorlari.srv"), "w") as f:
        f.write(MACHINE_HELD_GENERATORS)
    got = run_shell(f"ulimit -v 1048576; exec '{binary}' işlət masin_generatorlari.srv", folder)
    c.expect("machine generators under ulimit -v 1048576", got, ("200000\n", "", 0))
    with open(os.path.join(folder, "derin.srv"), "w") as f:
        f.write(deep_recursion_script())
    out, err, status = run_shell(f"ulimit -v 196608; exec '{binary}' işlət derin.srv", folder, "0")
    c.expect("deep recursion under ulimit -v 196608 (SIRAV_VM=0)",
             (bool(STACK_OUT_OF_SPACE.fullmatch(out)), err, status), (True, "", 0))
    if not STACK_OUT_OF_SPACE.fullmatch(out):
        print(f"  output: {out!r}")


# A generator's stack leaves a reserve of the cap. Generators held until
# the next one finds no stack: the handler of that error still prints, and
# once they are dropped a new one runs (under 2, 4 and 8 GB, where stacks
# are sized differently).
HELD_GENERATORS = held_generators_script(
    200000, 'tut (e)\n    yaz("tutdu", e.tip, e.mesaj)\n') + (
    "yaz(saxlanan.uzunluq() > 5000)\nsaxlanan = []\nyaz([...g()])\n")
HELD_GENERATORS_OUT = ("tutdu YaddaşBitdiXətası generator üçün yığın ayrıla bilmədi: prosesin ünvan "
                       "sahəsi həddi (ulimit -v) doldu\ndoğru\n[1]\n")
# Ten thousand live generators whose bodies call a builtin, which runs on a
# full stack: that stack takes its own address space, not a share of the
# cap ahead of need.
LIVE_CALLING_GENERATORS = LIVE_GENERATORS[1].replace("5000", "10000").replace(
    "ver n + i", "ver maksimum(n + i, 0)")


# A body that outgrows its small stack grows by steps: 300 generators, one
# resuming the next from a 60-deep expression of its body.
def growing_generators_script():
    nested = "g(n - 1).növbəti()"
    for _ in range(60):
        nested = "[" + nested + "]"
    return ("funksiya f(n)\n    əgər n <= 0 onda\n        qaytar 0\n    son\n"
            f"    qaytar {nested}\nson\n"
            "generator funksiya g(n)\n    ver f(n - 1)\nson\n"
            "dəyişən x = f(600)\ndəyişən d = 0\nnə qədər ki x != 0\n    x = x[0]\n    d += 1\nson\n"
            "yaz(d)\n")


def check_stack_reserve(c, binary, folder):
    check_capped_runs(c, binary, folder, [
        *[("tutdu", cap_kib, HELD_GENERATORS, HELD_GENERATORS_OUT)
          for cap_kib in (2_000_000, 4_000_000, 8_000_000)],
        ("canli_funksiya", 2_000_000, LIVE_CALLING_GENERATORS, "10000 50005000\n"),
        ("boyuyen", 2_000_000, growing_generators_script(), "18000\n")])
    # The address space a run holds from its start (the run stack
    # included), and 32 MiB more: no fresh stack of 64 MiB fits.
    with open(os.path.join(folder, "statm.srv"), "w") as f:
        f.write('gətir fayl\nyaz(fayl.oxu("/proc/self/statm"))\n')
    out, _, _ = run_shell(f"ulimit -v 400000; exec '{binary}' işlət statm.srv", folder)
    cap_kib = int(out.split()[0]) * os.sysconf("SC_PAGE_SIZE") // 1024 + (32 << 10)
    with open(os.path.join(folder, "run_yigin.srv"), "w") as f:
        # Calls that each nest 200 statements outgrow the run stack; when no
        # fresh stack fits, it is the deep recursion's error, not a
        # generator's.
        f.write(deep_recursion_script(200))
    out, err, status = run_shell(f"ulimit -v {cap_kib}; exec '{binary}' işlət run_yigin.srv", folder,
                                 "0")
    c.expect(f"run-stack recursion under ulimit -v {cap_kib} (SIRAV_VM=0)",
             (bool(STACK_OUT_OF_SPACE.fullmatch(out)), err, status), (True, "", 0))


# A class declared in a call: `YC(v).m()` gives v + 1.
LOCAL_CLASS = ("sinif YC\n    qurucu(v)\n        özü.v = v\n    son\n    metod m()\n"
               "        qaytar özü.v + 1\n    son\nson\n")


# A global class of list nodes.
GLOBAL_NODE = ("sinif Düyün\n    qurucu(d)\n        özü.d = d\n        özü.əvvəl = boş\n"
               "        özü.sonra = boş\n    son\nson\n")


# Ten top-level functions that give 0, and a sum of calls of them.
OTHER_FUNCTIONS = "".join(f"funksiya başqa{k}()\n    qaytar 0\nson\n" for k in range(10))
OTHER_CALLS = " + ".join(f"başqa{k}()" for k in range(10))


# Calls that each declare a function, a class, or a lambda bound to a local,
# used only during the call: each call's declarations go when it ends, so
# the run's memory stays that of a plain loop however many calls it makes.
# (name, calls, declaration of `f(i)`, which gives i + 1.)
LOCAL_DECLARATIONS = [
    ("yerli_funksiya", 200_000,
     "funksiya f(i)\n    funksiya içəri()\n        qaytar i + 1\n    son\n    qaytar içəri()\nson\n"),
    ("yerli_sinif", 100_000,
     "funksiya f(i)\n    sinif Nöqtə\n        qurucu(x)\n            özü.x = x\n        son\n"
     "        metod bir_artıq()\n            qaytar özü.x + 1\n        son\n    son\n"
     "    dəyişən n = Nöqtə(i)\n    qaytar n.bir_artıq()\nson\n"),
    ("yerli_lambda", 200_000,
     "funksiya f(i)\n    dəyişən g = (x) => x + i\n    qaytar g(1)\nson\n"),
    # Handed down two calls, which call it.
    ("yerli_oturulen", 200_000,
     "funksiya çağır(g, x)\n    qaytar g(x)\nson\nfunksiya ötür(g, x)\n    qaytar çağır(g, x)\nson\n"
     "funksiya f(i)\n    funksiya içəri(x)\n        qaytar x + i\n    son\n    qaytar ötür(içəri, 1)\n"
     "son\n"),
    # Declared in a condition's arm; a lambda bound to a local of a loop's
    # turn.
    ("yerli_sertde", 200_000,
     "funksiya f(i)\n    əgər i >= 0 onda\n        funksiya içəri()\n            qaytar i + 1\n"
     "        son\n        qaytar içəri()\n    son\n    qaytar 0\nson\n"),
    ("yerli_dovrde", 200_000,
     "funksiya f(i)\n    dəyişən n = 0\n    hər j üçün 1..1 içində\n"
     "        dəyişən g = (x) => x + i\n        n = g(j)\n    son\n    qaytar n\nson\n"),
    # A plain local of a loop's turn, a condition's arm or a catch clause
    # that holds what the block declared: a copy of a local function, a
    # lambda over it, an object of a local class, a bound method.
    ("yerli_dovrde_kopya", 100_000,
     "funksiya f(i)\n    dəyişən n = 0\n    hər j üçün 1..1 içində\n"
     "        funksiya yF()\n            qaytar i + 1\n        son\n        dəyişən l = yF\n"
     "        n = l()\n    son\n    qaytar n\nson\n"),
    ("yerli_sertde_lambda", 100_000,
     "funksiya f(i)\n    dəyişən n = 0\n    əgər i >= 0 onda\n        funksiya yF()\n"
     "            qaytar i + 1\n        son\n        dəyişən g = () => yF()\n        n = g()\n"
     "    son\n    qaytar n\nson\n"),
    ("yerli_tutda_obyekt", 100_000,
     "funksiya f(i)\n    dəyişən n = 0\n    cəhd et\n        at Xəta(\"x\")\n    tut (e)\n"
     + indented(indented(LOCAL_CLASS + "dəyişən ob = YC(i)\nn = ob.m()\n"))
     + "    son\n    qaytar n\nson\n"),
    ("yerli_tutda_bagli", 100_000,
     "funksiya f(i)\n    dəyişən n = 0\n    cəhd et\n        at Xəta(\"x\")\n    tut (e)\n"
     + indented(indented(LOCAL_CLASS + "dəyişən b = YC(i).m\nn = b()\n"))
     + "    son\n    qaytar n\nson\n"),
    # Declared in an `istifadə` body: a function, a class with an object.
    ("yerli_istifadede", 100_000,
     "funksiya f(i)\n    istifadə r = i\n        funksiya yF()\n            qaytar r + 1\n"
     "        son\n        qaytar yF()\n    son\nson\n"),
    ("yerli_istifadede_sinif", 100_000,
     "funksiya f(i)\n    istifadə r = i\n        sinif YC\n            metod m()\n"
     "                qaytar r + 1\n            son\n        son\n        qaytar YC().m()\n"
     "    son\nson\n"),
    # Wrapped by a decorator, or by hand: the wrapper's frame holds the
    # local function, whose frame holds the wrapper.
    ("yerli_bezekli", 100_000,
     "funksiya bəzə(g)\n    qaytar (a) => g(a) + 1\nson\nfunksiya f(i)\n    @bəzə\n"
     "    funksiya yF(a)\n        qaytar a + i\n    son\n    qaytar yF(0)\nson\n"),
    ("yerli_elle_bezenen", 100_000,
     "funksiya bəzə(g)\n    qaytar (a) => g(a) + 1\nson\nfunksiya f(i)\n"
     "    funksiya yF(a)\n        qaytar a + i\n    son\n    dəyişən sarğı = bəzə(yF)\n"
     "    qaytar sarğı(0)\nson\n"),
    # Declared in a `seç` arm or a generator's loop turn, and handed to a
    # function that calls it.
    ("yerli_secde_oturulen", 100_000,
     "funksiya çağır(g)\n    qaytar g()\nson\nfunksiya f(i)\n    dəyişən c = 0\n    seç i\n"
     "        hal _\n            funksiya yF()\n                qaytar i + 1\n            son\n"
     "            c += çağır(yF)\n    son\n    qaytar c\nson\n"),
    ("yerli_generatorda_oturulen", 100_000,
     "funksiya çağır(g)\n    qaytar g()\nson\ngenerator funksiya gen(i)\n"
     "    hər j üçün 1..1 içində\n        funksiya yF()\n            qaytar i + 1\n        son\n"
     "        ver çağır(yF)\n    son\nson\nfunksiya f(i)\n    dəyişən c = 0\n"
     "    hər x üçün gen(i) içində\n        c += x\n    son\n    qaytar c\nson\n"),
    # The same from a `seç` arm, the function or an object of a local class
    # handed on, and then many other functions called before the arm ends.
    ("yerli_secde_sonra_coxu", 100_000,
     "funksiya çağır(g)\n    qaytar g()\nson\n" + OTHER_FUNCTIONS
     + "funksiya f(i)\n    dəyişən c = 0\n    seç i\n        hal _\n"
     "            funksiya yF()\n                qaytar i + 1\n            son\n"
     "            c += çağır(yF)\n            c += " + OTHER_CALLS + "\n    son\n    qaytar c\nson\n"),
    ("yerli_secde_obyekt", 100_000,
     "funksiya üzv_çağır(o)\n    qaytar o.m()\nson\n" + OTHER_FUNCTIONS
     + "funksiya f(i)\n    dəyişən c = 0\n    seç i\n        hal _\n"
     + indented(indented(indented(LOCAL_CLASS)))
     + "            c += üzv_çağır(YC(i))\n            c += " + OTHER_CALLS
     + "\n    son\n    qaytar c\nson\n"),
]
# Groups that escape the call that made them, or cycles the program makes,
# let go of later: the collector takes them whenever they are let go, so
# the run's memory stays flat however many calls it makes. (name, calls,
# declarations of `f(i)`, which gives i + 1.)
ESCAPED_SHAPES = [
    # A counter factory's named inner function, used once and dropped.
    ("sayğac", 200_000,
     "funksiya sayğac()\n    dəyişən n = 0\n    funksiya artır()\n        n += 1\n"
     "        qaytar n\n    son\n    qaytar artır\nson\n"
     "funksiya f(i)\n    dəyişən a = sayğac()\n    qaytar a() + i\nson\n"),
    # An object of a local class returned; a class returned by a factory.
    ("yerli_sinif_obyekti", 200_000,
     "funksiya yarat(x)\n" + indented(LOCAL_CLASS) + "    qaytar YC(x)\nson\n"
     "funksiya f(i)\n    qaytar yarat(i).m()\nson\n"),
    ("sinif_fabriki", 200_000,
     "funksiya sinif_ver(k)\n    sinif S\n        metod al()\n            qaytar k + 1\n"
     "        son\n    son\n    qaytar S\nson\n"
     "funksiya f(i)\n    dəyişən C = sinif_ver(i)\n    qaytar C().al()\nson\n"),
    # Two local functions that call each other, returned in a list.
    ("qarşılıqlı", 200_000,
     "funksiya cüt()\n    funksiya tək_mi(n)\n        əgər n == 0 onda\n"
     "            qaytar yalan\n        son\n        qaytar cüt_mü(n - 1)\n    son\n"
     "    funksiya cüt_mü(n)\n        əgər n == 0 onda\n            qaytar doğru\n"
     "        son\n        qaytar tək_mi(n - 1)\n    son\n    qaytar [tək_mi, cüt_mü]\nson\n"
     "funksiya f(i)\n    dəyişən p = cüt()\n    əgər p[1](4) onda\n        qaytar i + 1\n"
     "    son\n    qaytar 0\nson\n"),
    # Two objects of a global class that refer to each other, and a doubly
    # linked list of 1,000 of them.
    ("qarşılıqlı_obyektlər", 200_000,
     GLOBAL_NODE + "funksiya f(i)\n    dəyişən a = Düyün(i)\n    dəyişən b = Düyün(1)\n"
     "    a.sonra = b\n    b.əvvəl = a\n    qaytar a.sonra.d + b.əvvəl.d\nson\n"),
    ("ikiqat_siyahı", 200,
     GLOBAL_NODE + "funksiya f(i)\n    dəyişən baş = Düyün(i)\n    dəyişən son_ = baş\n"
     "    təkrarla 999 dəfə\n        dəyişən y = Düyün(1)\n        y.əvvəl = son_\n"
     "        son_.sonra = y\n        son_ = y\n    son\n    qaytar baş.d + son_.d\nson\n"),
    # An error that carries a local function, caught outside the call.
    ("xətada", 200_000,
     "funksiya at_(k)\n    funksiya g()\n        qaytar k + 1\n    son\n"
     "    at Xəta(\"x\", səbəb: g)\nson\n"
     "funksiya f(i)\n    cəhd et\n        at_(i)\n    tut (e)\n        qaytar e.səbəb()\n"
     "    son\nson\n"),
    # A local function given out of a `seç` expression and called at once.
    ("seçdən", 200_000,
     "funksiya f(i)\n    qaytar (seç i % 2\n        hal 0\n            funksiya bir()\n"
     "                qaytar i + 1\n            son\n            ver bir\n        hal _\n"
     "            funksiya başqa()\n                qaytar i + 1\n            son\n"
     "            ver başqa\n    son)()\nson\n"),
    # A decorated method of a local class.
    ("bəzəkli_metod", 200_000,
     "funksiya metod_bəzə(m)\n    qaytar (ö, a) => m(ö, a) + 1\nson\n"
     "funksiya f(i)\n    sinif YC\n        @metod_bəzə\n        metod m(a)\n"
     "            qaytar a + i\n        son\n    son\n    qaytar YC().m(0)\nson\n"),
    # An object and a list that refer to themselves and hold a local
    # function.
    ("özünə_istinad", 200_000,
     "sinif Qutu\nson\nfunksiya f(i)\n    dəyişən o = Qutu()\n    o.özüm = o\n"
     "    funksiya g()\n        qaytar i\n    son\n    o.g = g\n    dəyişən l = [g]\n"
     "    l.əlavə(l)\n    qaytar o.g() + l[0]() - i + 1\nson\n"),
]
LOCAL_PEAK_KIB = 25 * 1024


def run_measured(binary, path, vm, folder):
    """(stdout, stderr, status) of one run, and its peak resident size in KiB."""
    got, peak, _ = run_measured_usage(binary, path, vm, folder)
    return got, peak


def run_measured_usage(binary, path, vm, folder):
    """(stdout, stderr, status) of one run, its peak resident size in KiB and
    its resource use."""
    out_path = os.path.join(folder, "olculen.out")
    err_path = os.path.join(folder, "olculen.err")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        p = subprocess.Popen([binary, "işlət", path], stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err, env=env_for(vm))
        # Reaped here, for the resource use of this child alone.
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    with open(out_path) as out, open(err_path) as err:
        return (out.read(), err.read(), p.returncode), usage.ru_maxrss, usage


def check_local_declarations(c, binary, folder, sanitized):
    for name, calls, declaration in LOCAL_DECLARATIONS + ESCAPED_SHAPES:
        # The sanitizer's shadow memory hides the peak: a few thousand calls
        # then, and LeakSanitizer finds at exit whatever they left.
        if sanitized:
            calls = min(calls, 2_000)
        path = os.path.join(folder, name + ".srv")
        with open(path, "w") as f:
            f.write(f"{declaration}dəyişən cəm = 0\nhər i üçün 0..<{calls} içində\n"
                    "    cəm += f(i)\nson\nyaz(cəm)\n")
        expected = (f"{calls * (calls + 1) // 2}\n", "", 0)
        for vm in ("0", None):
            got, peak = run_measured(binary, path, vm, folder)
            c.expect(f"{name}, {calls} calls (SIRAV_VM={vm})", got, expected)
            if not sanitized:
                c.expect(f"{name} peak within {LOCAL_PEAK_KIB} KiB (SIRAV_VM={vm})",
                         (peak <= LOCAL_PEAK_KIB, peak if peak > LOCAL_PEAK_KIB else None),
                         (True, None))


# Actors made, each sent one awaited message, then dropped: each is freed
# with its mailbox, so the run's peak stays that of a few actors, and making
# three times as many takes about three times as long. Under a cap a
# generator made afterwards still gets its stack.
def actors_script(count, after=""):
    return ("aktyor Hesab\n  xassə qalıq = 0\n  qurucu(ad)\n    özü.ad = ad\n  son\n"
            "  metod yatır(x)\n    özü.qalıq = özü.qalıq + x\n    qaytar özü.qalıq\n  son\nson\n"
            f"dəyişən cəm = 0\nhər i üçün 0..<{count} içində\n"
            '  dəyişən a = Hesab("h{i}")\n  cəm += gözlə a.yatır(i)\nson\nyaz(cəm)\n' + after)


ACTORS_PEAK_KIB = 25 * 1024
ACTORS_CAP_KIB = 240_000
ACTORS_AFTER = "generator funksiya g()\n  ver 1\nson\nyaz([...g()])\n"


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def run_measured_best(binary, path, vm, folder, runs=3):
    """The result of the runs (the same each time), the least CPU time and
    the highest peak in KiB."""
    results, times, peaks = [], [], []
    for _ in range(runs):
        got, peak, usage = run_measured_usage(binary, path, vm, folder)
        results.append(got)
        times.append(cpu_seconds(usage))
        peaks.append(peak)
    return results[0] if all(r == results[0] for r in results) else results, min(times), max(peaks)


# What LeakSanitizer reports at exit: the bytes leaked, or 0.
LEAK_SUMMARY = re.compile(r"SUMMARY: AddressSanitizer: ([0-9]+) byte\(s\) leaked")


def leaked_bytes(err):
    found = LEAK_SUMMARY.search(err)
    return int(found.group(1)) if found else 0


def check_actors_freed(c, binary, folder, sanitized):
    # The sanitizer's shadow memory hides the peak: a few thousand actors
    # then, and LeakSanitizer finds nothing more after three times as many.
    # (A class and the scope it was declared in hold each other, which is
    # left to the end by design: the same few objects whatever the count.)
    counts = (2_000, 6_000) if sanitized else (20_000, 60_000)
    paths = []
    for count in counts:
        path = os.path.join(folder, f"aktyorlar_{count}.srv")
        with open(path, "w") as f:
            f.write(actors_script(count))
        paths.append((count, path))
    for vm in ("0", None):
        figures = []
        for count, path in paths:
            got, seconds, peak = run_measured_best(binary, path, vm, folder, 1 if sanitized else 3)
            expected = f"{count * (count - 1) // 2}\n"
            if sanitized:
                c.expect(f"{count} actors (SIRAV_VM={vm})", got[0], expected)
                figures.append(leaked_bytes(got[1]))
                continue
            c.expect(f"{count} actors (SIRAV_VM={vm})", got, (expected, "", 0))
            figures.append((seconds, peak))
        if sanitized:
            c.expect(f"{counts[1]} actors leak no more than {counts[0]} (SIRAV_VM={vm})",
                     figures[1], figures[0])
            continue
        (small_time, _), (large_time, large_peak) = figures
        c.expect(f"{counts[1]} actors peak within {ACTORS_PEAK_KIB} KiB (SIRAV_VM={vm})",
                 (large_peak <= ACTORS_PEAK_KIB, large_peak if large_peak > ACTORS_PEAK_KIB else None),
                 (True, None))
        within = large_time <= 4 * max(small_time, 0.01)
        c.expect(f"{counts[1]} actors within four times the time of {counts[0]} (SIRAV_VM={vm})",
                 (within, None if within else (small_time, large_time)), (True, None))
    if sanitized:
        return
    with open(os.path.join(folder, "aktyor_generator.srv"), "w") as f:
        f.write(actors_script(counts[1], ACTORS_AFTER))
    for vm in ("0", None):
        got = run_shell(f"ulimit -v {ACTORS_CAP_KIB}; exec '{binary}' işlət aktyor_generator.srv",
                        folder, vm)
        c.expect(f"a generator after {counts[1]} actors under ulimit -v {ACTORS_CAP_KIB} "
                 f"(SIRAV_VM={vm})", got, (f"{counts[1] * (counts[1] - 1) // 2}\n[1]\n", "", 0))


# Generators held in a list, each suspended after its first value: a body
# suspended this shallow holds a page of its stack and its share of the page
# tables that map it, which stays well under a kilobyte when slots lie side
# by side (one page of page table per stack, when slots were 64 MiB apart);
# the peak stays about a page and a half per generator.
LIVE_HELD = 10_000
LIVE_HELD_PTE_KIB = LIVE_HELD + 8 * 1024
LIVE_HELD_PEAK_KIB = LIVE_HELD * 8 + 32 * 1024


def check_live_generators(c, binary, folder, sanitized):
    count = 1_000 if sanitized else LIVE_HELD
    path = os.path.join(folder, "saxlanan_generatorlar.srv")
    with open(path, "w") as f:
        f.write("gətir fayl\ngenerator funksiya g()\n    ver 1\n    ver 2\nson\n"
                f"dəyişən saxlanan = []\ntəkrarla {count} dəfə\n    dəyişən x = g()\n"
                "    x.növbəti()\n    saxlanan.əlavə(x)\nson\nyaz(saxlanan.uzunluq())\n"
                'hər s üçün fayl.oxu("/proc/self/status").böl("\\n") içində\n'
                '    əgər s.başlayır("VmPTE") onda\n        yaz(s)\n    son\nson\n')
    for vm in ("0", None):
        (out, err, status), peak = run_measured(binary, path, vm, folder)
        lines = out.split("\n")
        c.expect(f"{count} live generators (SIRAV_VM={vm})", (lines[0], err, status),
                 (str(count), "", 0))
        if sanitized:
            continue
        table_kib = int(lines[1].split()[1]) if lines[1].startswith("VmPTE") else None
        c.expect(f"{count} live generators' page tables within {LIVE_HELD_PTE_KIB} KiB "
                 f"(SIRAV_VM={vm})",
                 (table_kib is not None and table_kib <= LIVE_HELD_PTE_KIB, table_kib),
                 (True, table_kib))
        c.expect(f"{count} live generators peak within {LIVE_HELD_PEAK_KIB} KiB (SIRAV_VM={vm})",
                 (peak <= LIVE_HELD_PEAK_KIB, peak if peak > LIVE_HELD_PEAK_KIB else None),
                 (True, None))


# Where a frame or block declares, and what it declares there: each cell is
# a program whose `f(i)` gives i + 1 through what the place declares, called
# a few hundred times. Nothing of it outlives the call, so when the frame
# or block ends all of it goes: on both engines, in the sanitizer build
# LeakSanitizer finds nothing left at the end of each run.
DECLARED_PRELUDE = (
    "funksiya bəzə(g)\n    qaytar (a) => g(a) + 1\nson\n"
    "funksiya metod_bəzə(m)\n    qaytar (ö, a) => m(ö, a) + 1\nson\n"
    "sinif Qutu\nson\n")
# (name, declarations, an expression of them that gives i + 1)
DECLARED_KINDS = [
    ("funksiya", "funksiya yF()\n    qaytar i + 1\nson\n", "yF()"),
    ("cüt", "funksiya cüt(k)\n    əgər k == 0 onda\n        qaytar i + 1\n    son\n"
     "    qaytar tək(k - 1)\nson\nfunksiya tək(k)\n    qaytar cüt(k - 1)\nson\n", "cüt(2)"),
    ("lambda", "dəyişən g = (x) => x + i\n", "g(1)"),
    ("obyekt", LOCAL_CLASS + "dəyişən ob = YC(i)\n", "ob.m()"),
    ("bağlı metod", LOCAL_CLASS + "dəyişən b = YC(i).m\n", "b()"),
    ("kopya", "funksiya yF()\n    qaytar i + 1\nson\ndəyişən k = yF\n", "k()"),
    ("bəzək", "@bəzə\nfunksiya yF(a)\n    qaytar a + i\nson\n", "yF(0)"),
]
# The next of their kinds, in a call's frame and a loop's turn: held by a
# local list and dictionary, by a field of an object, by an inline module;
# a subclass with a static method and `üst`; a lambda that makes lambdas;
# a struct copied; an enum with a method (an enum and its members refer to
# each other); a decorated method (the decorator is handed a builtin that
# holds the method); an object that refers to itself (held on the machine
# by a slot of the frame rather than by its scope).
NEXT_DECLARED_KINDS = [
    ("siyahı", "funksiya yF()\n    qaytar i + 1\nson\ndəyişən l = [yF, {\"f\": yF}]\n",
     "l[1][\"f\"]()"),
    ("sahə", "funksiya yF()\n    qaytar i + 1\nson\ndəyişən q = Qutu()\nq.f = yF\n", "q.f()"),
    ("modul", "modul M\n    funksiya yF()\n        qaytar i + 1\n    son\nson\n", "M.yF()"),
    ("miras", "sinif A\n    statik metod s()\n        qaytar i\n    son\n    metod m()\n"
     "        qaytar 1\n    son\nson\nsinif B miras A\n    metod m()\n"
     "        qaytar üst.m() + B.s()\n    son\nson\n", "B().m()"),
    ("iç-içə lambda", "dəyişən g = (x) => (y) => x + y + i\n", "g(1)(0)"),
    ("struktur", "struktur C\n    qurucu(a)\n        özü.a = a\n    son\n    metod m()\n"
     "        qaytar özü.a + 1\n    son\nson\ndəyişən c = C(i)\ndəyişən d = c\n", "d.m()"),
    ("sadalama", "sadalama Yön\n    Sol\n    Sağ\n    metod q()\n        qaytar i + 1\n"
     "    son\nson\n", "Yön.Sol.q()"),
    ("bəzəkli metod", "sinif YC\n    @metod_bəzə\n    metod m(a)\n        qaytar a + i\n"
     "    son\nson\n", "YC().m(0)"),
    ("özünə istinad", "sinif YC\n    qurucu()\n        özü.mən = özü\n    son\nson\n"
     "dəyişən ob = YC()\n", "i + 1"),
]
# A lambda over the block's own name `o`, held only by the block's locals
# (a plain local, a local list, dictionary, tuple or object field), and a
# local function over it held by the same besides its name: when the block
# ends, letting go of these locals may free its scope, which must then end
# once.
OWN_NAME = "dəyişən o = i\n"
OWN_FUNCTION = OWN_NAME + "funksiya yF()\n    qaytar o + 1\nson\n"
OWN_NAME_KINDS = [
    ("öz adına lambda", OWN_NAME + "dəyişən g = () => o + 1\n", "g()"),
    ("öz adına lambda siyahıda", OWN_NAME + "dəyişən l = [() => o + 1]\n", "l[0]()"),
    ("öz adına lambda lüğətdə", OWN_NAME + "dəyişən d = {\"f\": () => o + 1}\n", "d[\"f\"]()"),
    ("öz adına lambda kortejdə", OWN_NAME + "dəyişən t = (() => o + 1, o)\n", "t.0()"),
    ("öz adına lambda sahədə", OWN_NAME + "dəyişən q = Qutu()\nq.f = () => o + 1\n", "q.f()"),
    ("öz adına funksiya", OWN_FUNCTION + "dəyişən k = yF\n", "k()"),
    ("öz adına funksiya siyahıda", OWN_FUNCTION + "dəyişən l = [yF]\n", "l[0]()"),
    ("öz adına funksiya lüğətdə", OWN_FUNCTION + "dəyişən d = {\"f\": yF}\n", "d[\"f\"]()"),
    ("öz adına funksiya sahədə", OWN_FUNCTION + "dəyişən q = Qutu()\nq.f = yF\n", "q.f()"),
]
# What stays, and why (run in a call's frame, the output checked): a
# generator left suspended in a local (tree walker): its saved frames hold
# the call's scope, and they are not looked into.
STAYING_KINDS = [
    ("yarımçıq generator", "generator funksiya g()\n    ver i + 1\n    ver 0\nson\n"
     "dəyişən gen = g()\n", "gen.növbəti()"),
]


def declaring_place(place, declarations, value, name="f"):
    """The function `name(i)` that declares in the place and gives `value`."""
    def frame(body):
        return f"funksiya {name}(i)\n    dəyişən n = 0\n" + body + "    qaytar n\nson\n"
    inside = declarations + f"n = {value}\n"
    if place == "çərçivə":
        return frame(indented(inside))
    if place == "dövr":
        return frame("    hər j üçün 1..1 içində\n" + indented(indented(inside)) + "    son\n")
    if place == "əgər":
        return frame("    əgər i >= 0 onda\n" + indented(indented(inside)) + "    son\n")
    if place == "tut":
        return frame("    cəhd et\n        at Xəta(\"x\")\n    tut (e)\n"
                     + indented(indented(inside)) + "    son\n")
    if place == "istifadə":
        return frame("    istifadə r = i\n" + indented(indented(inside)) + "    son\n")
    if place == "seç":
        return frame("    seç i\n        hal _\n" + indented(indented(indented(inside))) + "    son\n")
    if place == "blok":
        return frame("    n = blok\n" + indented(indented(declarations + f"ver {value}\n"))
                     + "    son\n")
    # A generator's loop turn.
    return (f"generator funksiya gen_{name}(i)\n    hər j üçün 1..1 içində\n"
            + indented(indented(declarations + f"ver {value}\n")) + "    son\nson\n"
            + frame(f"    hər x üçün gen_{name}(i) içində\n        n = x\n    son\n"))


DECLARING_PLACES = ["çərçivə", "dövr", "əgər", "tut", "istifadə", "seç", "blok", "generator"]
DECLARED_CALLS = 300


def run_script(binary, folder, name, script, vm, detect_leaks):
    """(stdout, stderr, status) of `script`, written to `name`.srv in
    `folder`, on the engine `vm`, with LeakSanitizer on when `detect_leaks`."""
    path = os.path.join(folder, name + ".srv")
    with open(path, "w") as f:
        f.write(script)
    env = env_for(vm)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") +
                           f":detect_leaks={1 if detect_leaks else 0}").lstrip(":")
    p = subprocess.run([binary, "işlət", path], env=env, capture_output=True, timeout=TIMEOUT)
    return p.stdout.decode(), p.stderr.decode(), p.returncode


def run_declaring(binary, folder, name, declaring, vm, detect_leaks, calls="f(i)"):
    return run_script(binary, folder, name,
                      f"{DECLARED_PRELUDE}{declaring}dəyişən cəm = 0\n"
                      f"hər i üçün 0..<{DECLARED_CALLS} içində\n    cəm += {calls}\nson\nyaz(cəm)\n",
                      vm, detect_leaks)


def check_declaration_table(c, binary, folder, sanitized):
    expected = (f"{DECLARED_CALLS * (DECLARED_CALLS + 1) // 2}\n", "", 0)
    cells = [(place, kind) for place in DECLARING_PLACES for kind in DECLARED_KINDS]
    cells += [(place, kind) for place in DECLARING_PLACES[:2] for kind in NEXT_DECLARED_KINDS]
    cells += [(place, kind) for place in DECLARING_PLACES for kind in OWN_NAME_KINDS]
    for place, (kind, declarations, value) in cells:
        declaring = declaring_place(place, declarations, value)
        for vm in ("0", None):
            got = run_declaring(binary, folder, "elan", declaring, vm, sanitized)
            c.expect(f"{kind} declared in {place} (SIRAV_VM={vm})", got, expected)
    check_escaped_declarations(c, binary, folder, sanitized, cells)
    for kind, declarations, value in STAYING_KINDS:
        declaring = declaring_place("çərçivə", declarations, value)
        for vm in ("0", None):
            got = run_declaring(binary, folder, "qalan", declaring, vm, False)
            c.expect(f"{kind} declared in a call, staying (SIRAV_VM={vm})", got, expected)


def check_escaped_declarations(c, binary, folder, sanitized, cells):
    """The same cells, each giving out a lambda over what its place
    declared: the call returns it, the caller calls it once and drops it.
    One script per place, one function per kind; a script that fails is
    run again cell by cell to name the kinds."""
    for place in DECLARING_PLACES:
        kinds = [kind for where, kind in cells if where == place]
        functions = [declaring_place(place, declarations, f"() => {value}", f"f{k}")
                     for k, (_, declarations, value) in enumerate(kinds)]
        calls = " + ".join(f"f{k}(i)()" for k in range(len(kinds)))
        expected = (f"{len(kinds) * DECLARED_CALLS * (DECLARED_CALLS + 1) // 2}\n", "", 0)
        for vm in ("0", None):
            got = run_declaring(binary, folder, "qacan", "".join(functions), vm, sanitized, calls)
            if got == expected:
                continue
            for k, (kind, _, _) in enumerate(kinds):
                one = run_declaring(binary, folder, "qacan", functions[k], vm, sanitized,
                                    f"f{k}(i)()")
                c.expect(f"{kind} declared in {place}, escaped then dropped (SIRAV_VM={vm})",
                         one, (f"{DECLARED_CALLS * (DECLARED_CALLS + 1) // 2}\n", "", 0))
            c.expect(f"escaped then dropped from {place} (SIRAV_VM={vm})", got, expected)


def run_all(c, binary, folder, sanitized):
    check_full_output(c, binary, folder)
    check_signals(c, binary, folder)
    check_pause_signals(c, binary, folder)
    check_long_builtin_signals(c, binary, folder)
    check_signal_in_builtins(c, binary, folder)
    check_signal_in_text_walks(c, binary, folder)
    check_signal_after_builtins(c, binary, folder)
    check_closed_pipe(c, binary, folder)
    check_local_declarations(c, binary, folder, sanitized)
    check_actors_freed(c, binary, folder, sanitized)
    check_live_generators(c, binary, folder, sanitized)
    check_declaration_table(c, binary, folder, sanitized)
    if not sanitized:
        check_address_space(c, binary, folder)
        check_memory(c, binary, folder)
        check_stack_space(c, binary, folder)
        check_stack_reserve(c, binary, folder)


def main():
    run_checks(run_all, "resource")


if __name__ == "__main__":
    main()
