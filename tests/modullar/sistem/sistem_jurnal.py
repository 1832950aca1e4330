#!/usr/bin/env python3
"""System, logging and task cases that need their own process: exit
statuses, the user name from the environment, the platform texts against
uname and hostname, the processor count under taskset, log lines under a
frozen clock (faketime), and output that must reach a pipe before a pause.

Each case runs twice, with SIRAV_VM=0 and with the default, and both runs
must give the expected standard output, standard error and exit status.
Usage: sistem_jurnal.py --binary path/to/sirav-rs
"""

import argparse
import os
import platform
import select
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 60

# (script, expected stdout, stderr, exit status)
EXIT_CASES = [
    ('yaz("a")\nsistem.dayan()\nyaz("b")', "a\n", "", 0),
    ("sistem.dayan(doğru)", "", "", 1),
    ("sistem.dayan(yanlış)", "", "", 0),
    ("sistem.dayan(boş)", "", "", 0),
    ("sistem.dayan(3)", "", "", 3),
    ("sistem.dayan(256)", "", "", 0),
    ("sistem.dayan(-1)", "", "", 255),
    ('yaz("a")\nsistem.dayan("bitdi")', "a\n", "bitdi\n", 1),
    ("sistem.dayan(1.5)", "", "1.5\n", 1),
    ("sistem.dayan(2 ** 70)", "", "1180591620717411303424\n", 1),
    ("sistem.dayan([1, 2])", "", "[1, 2]\n", 1),
    ("funksiya f()\n  sistem.dayan(4)\n  yaz(1)\nson\nf()\nyaz(2)", "", "", 4),
]

USER_SCRIPT = "yaz(sistem.istifadəçi())"
# (environment changes, expected line); None unsets.
USER_CASES = [
    ({"USERNAME": "", "USER": "u"}, ""),
    ({"USERNAME": None, "USER": "u"}, "u"),
    ({"USERNAME": "ad", "USER": "u"}, "ad"),
    ({"USERNAME": b"\xff", "USER": "u"}, "u"),
    ({"USERNAME": None, "USER": None}, ""),
]

LOG_SCRIPT = """yaz("a")
jurnal.info("başladı", 3, [1, 2])
jurnal.sazlama("s")
jurnal.debaq("d")
jurnal.xəbərdarlıq("x")
yaz(jurnal.xəta("e"))
jurnal.kritik(boş, doğru, 1.5, (1, "b"))
sinif Pis
  metod mətnƏt()
    at DəyərXətası("pis")
  son
son
cəhd et
  jurnal.info("heç", Pis())
tut (e)
  yaz(e.mesaj)
son
sistem.mühitQoy("TZ", "XYZ-4")
jurnal.info("TZ")
jurnal.info()
"""
LOG_OUTPUT = """a
[09:05:07] İNFO: başladı 3 [1, 2]
[09:05:07] SAZLAMA: s
[09:05:07] SAZLAMA: d
[09:05:07] XƏBƏRDARLIQ: x
[09:05:07] XƏTA: e
boş
[09:05:07] KRİTİK: boş doğru 1.5 (1, "b")
pis
[13:05:07] İNFO: TZ
"""
LOG_ERROR = "`info` 1–∞ arqument gözləyir, 0 verilib"


def base_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SIRAV_") and k not in ("NO_COLOR",)}
    env["SIRAV_RENG"] = "0"
    # faketime preloads its library ahead of the sanitizer's runtime.
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0"
    return env


def env_bytes(env):
    return {k.encode(): v if isinstance(v, bytes) else v.encode() for k, v in env.items()
            if v is not None}


def run(binary, script, env_changes=None, prefix=(), merge=False):
    """Yields (vm, stdout, stderr, status) for SIRAV_VM=0 and the default."""
    with tempfile.NamedTemporaryFile("w", suffix=".srv", delete=False) as f:
        f.write(script + "\n")
        path = f.name
    try:
        for vm in ("0", None):
            env = dict(base_env(), **(env_changes or {}))
            if vm is not None:
                env["SIRAV_VM"] = vm
            p = subprocess.run(list(prefix) + [binary, "işlət", path], env=env_bytes(env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                               timeout=TIMEOUT)
            yield (vm, p.stdout.decode("utf-8", "replace"),
                   (p.stderr or b"").decode("utf-8", "replace"), p.returncode)
    finally:
        os.unlink(path)


def first_output_while_running(binary, script):
    """Yields (vm, the first bytes on standard output, whether the run was
    still going when they came) for SIRAV_VM=0 and the default; each run is
    then killed, so the script may pause for long."""
    with tempfile.NamedTemporaryFile("w", suffix=".srv", delete=False) as f:
        f.write(script + "\n")
        path = f.name
    try:
        for vm in ("0", None):
            env = base_env()
            if vm is not None:
                env["SIRAV_VM"] = vm
            p = subprocess.Popen([binary, "işlət", path], env=env, stdout=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL)
            ready, _, _ = select.select([p.stdout], [], [], TIMEOUT)
            first = os.read(p.stdout.fileno(), 100) if ready else b""
            running = p.poll() is None
            p.kill()
            p.wait()
            p.stdout.close()
            yield vm, first, running
    finally:
        os.unlink(path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    options = ap.parse_args()
    binary = os.path.abspath(options.binary)
    failed = 0

    def check(label, got, want):
        nonlocal failed
        if got != want:
            failed += 1
            print(f"FAIL {label}\n  expected {want!r}\n  actual   {got!r}")

    for script, out, err, status in EXIT_CASES:
        for vm, got_out, got_err, code in run(binary, script):
            check(f"{script!r} vm={vm}", (got_out, got_err, code), (out, err, status))

    for changes, line in USER_CASES:
        for vm, got_out, got_err, code in run(binary, USER_SCRIPT, changes):
            check(f"istifadəçi {changes} vm={vm}", (got_out, got_err, code), (line + "\n", "", 0))

    host = subprocess.run(["hostname"], capture_output=True, text=True).stdout.strip()
    facts = f"{platform.system().lower()} {platform.machine()} {host}"
    script = "yaz(sistem.platforma(), sistem.memarlıq(), sistem.hostAdı())"
    for vm, got_out, got_err, code in run(binary, script):
        check(f"platform vm={vm}", (got_out, got_err, code), (facts + "\n", "", 0))

    script = "yaz(sap.nüvəSayı(), sistem.nüvəSayı())"
    if {0, 1} <= os.sched_getaffinity(0) and shutil.which("taskset"):
        for vm, got_out, got_err, code in run(binary, script, prefix=["taskset", "-c", "0,1"]):
            check(f"nüvəSayı under taskset vm={vm}", (got_out, got_err, code), ("2 2\n", "", 0))
        for vm, got_out, got_err, code in run(binary, script, prefix=["taskset", "-c", "1"]):
            check(f"nüvəSayı on one vm={vm}", (got_out, got_err, code), ("1 1\n", "", 0))
    else:
        print("skipped: nüvəSayı under taskset (needs processors 0 and 1)")

    frozen = ["faketime", "-f", "2024-03-05 09:05:07"]
    if shutil.which("faketime"):
        for vm, got_out, got_err, code in run(binary, LOG_SCRIPT, {"TZ": "UTC"}, frozen,
                                              merge=True):
            # The arity error's report closes the output, after the lines.
            check(f"jurnal vm={vm}", (got_out[:len(LOG_OUTPUT)], LOG_ERROR in got_out, code),
                  (LOG_OUTPUT, True, 1))
    else:
        print("skipped: jurnal under faketime (install faketime)")

    # Output reaches a pipe before a pause (the reader stops the long pause
    # once it has the line), and before an error on the error side.
    pausing = 'yaz("a")\nsap.gözlə(600000)\nyaz("b")'
    for vm, first, running in first_output_while_running(binary, pausing):
        check(f"pause after output vm={vm}", (first, running), (b"a\n", True))
    for vm, got_out, _, code in run(binary, 'yaz("a")\nsap.gözlə("x")', merge=True):
        check(f"refused pause vm={vm}",
              (got_out.startswith("a\n"), "`gözlə` ədəd gözləyir, `mətn` gəlib" in got_out, code),
              (True, True, 1))

    print(f"{failed} failed" if failed else "ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
