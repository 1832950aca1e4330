#!/usr/bin/env python3
"""Console cases that need their own command line or environment: the
argument parser's exits (help, version, usage errors) over the script's
arguments, the COLUMNS and LINES overrides of the terminal size, and the
memory of 200,000 parsers, spinners and bars made in a loop, which must
stay flat (and, in the sanitizer build, free of leaks).

Each case runs twice, with SIRAV_VM=0 and with the default, and both runs
must give the expected standard output, standard error and exit status.
Usage: konsol_cli.py --binary path/to/sirav-rs [--sanitized]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

# The scripts it runs, in konsol_cli/ beside it.
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "konsol_cli")
TIMEOUT = 120
# Growth allowed between 2,000 and 200,000 objects of each kind.
MEMORY_SLACK_KIB = 4096

HELP = """app 1.0

İSTİFADƏ:
    app [SEÇİMLƏR] <fayl>

ARQUMENTLƏR:
    <fayl>

SEÇİMLƏR:
    -e, --ətraflı        Ətraflı çıxış
    -o, --çıxış <ÇIXIŞ>  Çıxış faylı [standart: a.txt]
    -k, --kömək          Bu köməyi göstər
    -v, --versiya        Versiyanı göstər
"""


def usage_error(message):
    return (f"xəta: {message}\nistifadə: app [SEÇİMLƏR] <fayl>\nƏtraflı: app --kömək\n", 3)


# (script arguments, expected stdout after "əvvəl", (stderr, status))
PARSER_CASES = [
    (["x.srv", "-e", "--çıxış=b=c"],
     '{"çıxış": "b=c", "fayl": "x.srv", "ətraflı": doğru}\n', ("", 0)),
    (["x.srv"], '{"çıxış": "a.txt", "fayl": "x.srv"}\n', ("", 0)),
    (["-v"], "app 1.0\n", ("", 0)),
    (["--versiya=5", "x", "y"], "app 1.0\n", ("", 0)),
    (["--kömək"], HELP, ("", 0)),
    (["x", "y", "-k"], HELP, ("", 0)),
    (["x.srv", "y"], "", usage_error("artıq arqument: `y`")),
    (["-e=1", "x"], "", usage_error("`--ətraflı` dəyər qəbul etmir")),
    (["x", "--çıxış"], "", usage_error("`--çıxış` üçün dəyər lazımdır")),
    ([], "", usage_error("<fayl> lazımdır")),
    (["-5"], "", usage_error("naməlum seçim `-5`")),
    (["-eo", "x"], "", usage_error("naməlum seçim `-eo`")),
    (["--yox=1", "--kömək"], "", usage_error("naməlum seçim `--yox`")),
]

# (environment, expected size line)
SIZE_CASES = [
    ({}, "(80, 24)"),
    ({"COLUMNS": "120", "LINES": "40"}, "(120, 40)"),
    ({"COLUMNS": "+90"}, "(90, 24)"),
    ({"LINES": "7"}, "(80, 7)"),
    ({"COLUMNS": " 100"}, "(80, 24)"),
    ({"COLUMNS": "0"}, "(80, 24)"),
    ({"COLUMNS": "-5"}, "(80, 24)"),
    ({"COLUMNS": ""}, "(80, 24)"),
    ({"COLUMNS": "+"}, "(80, 24)"),
    ({"COLUMNS": "12x"}, "(80, 24)"),
    ({"COLUMNS": "99999999999999999999"}, "(80, 24)"),
    ({"COLUMNS": "9223372036854775807"}, "(9223372036854775807, 24)"),
]


def base_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SIRAV_") and k not in ("NO_COLOR", "COLUMNS", "LINES")}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def run_once(binary, script, args, env):
    """Standard output, standard error, exit status and peak memory in KiB."""
    argv = [binary, "işlət", script] + (["--"] + args if args else [])
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(argv, cwd=SCRIPTS, env=env, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err)
        deadline = time.monotonic() + TIMEOUT
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                p.kill()
                pid, status, usage = os.wait4(p.pid, 0)
                break
            time.sleep(0.02)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"),
                p.returncode, usage.ru_maxrss)


def run(binary, script, args, extra_env):
    for vm in ("0", None):
        env = dict(base_env(), **extra_env)
        if vm is not None:
            env["SIRAV_VM"] = vm
        yield (vm,) + run_once(binary, script, args, env)[:3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sanitized", action="store_true",
                    help="the binary has AddressSanitizer: check leaks, not peak memory")
    options = ap.parse_args()
    binary = os.path.abspath(options.binary)
    failed = 0

    def check(label, got, want):
        nonlocal failed
        if got != want:
            failed += 1
            print(f"FAIL {label}\n  expected {want!r}\n  actual   {got!r}")

    for args, out, (err, status) in PARSER_CASES:
        for vm, got_out, got_err, code in run(binary, "app.srv", args, {}):
            check(f"app {args} vm={vm}", (got_out, got_err, code), ("əvvəl\n" + out, err, status))
    for env, line in SIZE_CASES:
        for vm, got_out, got_err, code in run(binary, "olcu.srv", [], env):
            check(f"ölçü {env} vm={vm}", (got_out, got_err, code), (line + "\n", "", 0))
    for vm in ("0", None):
        env = base_env()
        if vm is not None:
            env["SIRAV_VM"] = vm
        if options.sanitized:
            env["ASAN_OPTIONS"] = "detect_leaks=1"
        small = run_once(binary, "bellek.srv", ["1"], env)
        large = run_once(binary, "bellek.srv", ["1"] * 100, env)
        for label, result in (("2,000", small), ("200,000", large)):
            check(f"bellek {label} vm={vm}", result[:3], ("hazır\n", "", 0))
        if not options.sanitized and large[3] - small[3] > MEMORY_SLACK_KIB:
            check(f"bellek vm={vm}: peak KiB", large[3], f"at most {small[3] + MEMORY_SLACK_KIB}")
    print(f"{failed} failed" if failed else "ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
