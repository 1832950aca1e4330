#!/usr/bin/env python3
"""Sessions that hold what holds them: a handler stores in the session its
own `sessiya` object, its request, or a list holding both, with one
application and one test client made and dropped per turn. The
application and each request show the sessions they hold as their own
references, whoever else shares them, so each turn's group is collected:
20,000 turns peak as low as turns that store a plain number.

Every shape runs twice, with SIRAV_VM=0 and with the default. The peak is
not checked in the sanitizer build, whose quarantine keeps what was freed:
fewer turns run there, and LeakSanitizer finds nothing left.
Usage: veb_sessiya_dovrleri.py --binary path/to/sirav-rs [--sanitized]
"""

import argparse
import os
import subprocess
import sys
import tempfile

TURNS = 20_000
SANITIZED_TURNS = 300
PEAK_KIB = 25 * 1024

# (name, what the handler stores with `ss` its session and `s` its request).
SHAPES = [
    ("sayi", 'ss.qoy("a", 1)'),
    ("oz", 'ss.qoy("öz", ss)'),
    ("sorgu", 'ss.qoy("sorğu", s)'),
    ("siyahi", 'ss.qoy("hamısı", [ss, s, ss.al("yox")])'),
]


def script(store, turns):
    return ("funksiya h(s)\n    dəyişən ss = s.sessiya()\n"
            f"    {store}\n    qaytar \"ok\"\nson\n"
            f"dəyişən cəm = 0\nhər i üçün 0..<{turns} içində\n"
            "    dəyişən app = veb.Server()\n    app.al(\"/\", h)\n"
            "    dəyişən m = veb.sınaq.server(app)\n"
            "    cəm += m.al(\"/\").vəziyyət()\nson\nyaz(cəm)\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sanitized", action="store_true")
    args = ap.parse_args()
    turns = SANITIZED_TURNS if args.sanitized else TURNS
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for name, store in SHAPES:
            path = os.path.join(folder, name + ".srv")
            with open(path, "w") as f:
                f.write(script(store, turns))
            for vm in ("0", None):
                env = {k: v for k, v in os.environ.items() if not k.startswith("SIRAV_")}
                if vm is not None:
                    env["SIRAV_VM"] = vm
                p = subprocess.Popen([os.path.abspath(args.binary), "işlət", path],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
                out, err = p.stdout.read(), p.stderr.read()
                _, status, usage = os.wait4(p.pid, 0)
                got = (out.decode(), err.decode(), os.waitstatus_to_exitcode(status))
                expected = (f"{200 * turns}\n", "", 0)
                if got != expected:
                    failures += 1
                    print(f"FAIL {name} (SIRAV_VM={vm})\n  expected: {expected!r}\n"
                          f"  actual:   {got!r}")
                if not args.sanitized and usage.ru_maxrss > PEAK_KIB:
                    failures += 1
                    print(f"FAIL {name} peak {usage.ru_maxrss} KiB > {PEAK_KIB} KiB "
                          f"(SIRAV_VM={vm})")
    if failures:
        sys.exit(f"{failures} case(s) failed")
    print("all session cycle cases passed")


if __name__ == "__main__":
    main()
