#!/usr/bin/env python3
"""Time cases that need their own process: the current date and time in
words and as text under a frozen clock (faketime), a time zone set by the
script counting at the next call, and output that reaches a pipe before a
pause of `vaxt.gözlə`.

Each case runs twice, with SIRAV_VM=0 and with the default (the runner of
sistem_jurnal.py).
Usage: vaxt_saat.py --binary path/to/sirav-rs
"""

import argparse
import os
import shutil
import sys

# sistem_jurnal.py sits in the sistem/ group beside this one.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "sistem"))
from sistem_jurnal import first_output_while_running, run  # noqa: E402

FROZEN_SCRIPT = """yaz(vaxt.azərbaycanca())
yaz(vaxt.indi(), vaxt.bugün(), vaxt.möhür(), vaxt.möhürMs())
yaz(vaxt.formatla("YYYY/MM/DD HH:mm:ss", 0), vaxt.formatla("DD", "x"))
sistem.mühitQoy("TZ", "Asia/Baku")
yaz(vaxt.indi(), vaxt.formatla("HH", 86400))
sistem.mühitQoy("TZ", "UTC")
yaz(vaxt.indi())"""
FROZEN_OUTPUT = """5 mart 2024, çərşənbə axşamı
2024-03-05T09:05:07 2024-03-05 1709629507 1709629507000
2024/03/05 09:05:07 05
2024-03-05T13:05:07 04
2024-03-05T09:05:07
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    binary = os.path.abspath(ap.parse_args().binary)
    failed = 0

    def check(label, got, want):
        nonlocal failed
        if got != want:
            failed += 1
            print(f"FAIL {label}\n  expected {want!r}\n  actual   {got!r}")

    if shutil.which("faketime"):
        frozen = ["faketime", "-f", "2024-03-05 09:05:07"]
        for vm, out, err, code in run(binary, FROZEN_SCRIPT, {"TZ": "UTC"}, frozen):
            check(f"frozen clock vm={vm}", (out, err, code), (FROZEN_OUTPUT, "", 0))
    else:
        print("skipped: vaxt under faketime (install faketime)")

    # The pause is long; the reader stops it once it has the line.
    pausing = 'yaz("a")\nvaxt.gözlə(600000)\nyaz("b")'
    for vm, first, running in first_output_while_running(binary, pausing):
        check(f"output before the pause vm={vm}", (first, running), (b"a\n", True))

    print(f"{failed} failed" if failed else "ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
