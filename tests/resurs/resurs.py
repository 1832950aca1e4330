#!/usr/bin/env python3
"""Resource limits and outside events that need their own command line:
standard output that cannot be written (/dev/full), a stop signal while the
script runs, and a capped address space (`ulimit -v`).

Every script case runs twice, with SIRAV_VM=0 and with the default, and both
runs must give the expected result. The address-space cases are skipped in
the sanitizer build, whose shadow memory needs more than any cap allows.
Usage: resurs.py --binary path/to/sirav-rs [--sanitized]
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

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
]
EXPECTED_LINES = "".join(f"sətir {i}\n" for i in range(1, 11))


class Checker:
    def __init__(self):
        self.failures = 0

    def expect(self, label, actual, expected):
        if actual != expected:
            self.failures += 1
            print(f"FAIL {label}\n  expected: {expected!r}\n  actual:   {actual!r}")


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


def check_address_space(c, binary, folder):
    with open(os.path.join(folder, "salam.srv"), "w") as f:
        f.write(SALAM)
    for cap_kib in (1048576, 600 * 1024):
        for vm in ("0", None):
            got = run_shell(f"ulimit -v {cap_kib}; exec '{binary}' işlət salam.srv", folder, vm)
            c.expect(f"salam under ulimit -v {cap_kib} (SIRAV_VM={vm})", got, ("salam\n", "", 0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sanitized", action="store_true")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    c = Checker()
    with tempfile.TemporaryDirectory() as folder:
        check_full_output(c, binary, folder)
        check_signals(c, binary, folder)
        if not args.sanitized:
            check_address_space(c, binary, folder)
    if c.failures:
        sys.exit(f"{c.failures} case(s) failed")
    print("all resource cases passed")


if __name__ == "__main__":
    main()
