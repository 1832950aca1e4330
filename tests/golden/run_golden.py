#!/usr/bin/env python3
"""Runs one golden test of sirav-rs and compares it with its expected files.

A case is a script `NAME.srv` (or, under cli/, an argument list `NAME.args`)
beside what it must produce:

    NAME.out   exact standard output (missing: empty)
    NAME.err   exact standard error (missing: empty)
    NAME.kod   exit status (missing: 0)

and, optionally, what it gets:

    NAME.in    standard input
    NAME.env   environment lines KEY=VALUE (SIRAV_RENG=0 unless set here)
    NAME.args  extra arguments, one per line (after the script; under cli/
               the whole command line)

A folder NAME/ beside NAME.srv holds that case's fixtures (the modules it
imports, say), and one beside a live test NAME.py the scripts that test
runs; the scripts in them are no cases of their own.

The folder above the case decides the command: tokenler/ runs `tokenlər`,
aac/ runs `aac`, skript/ and modullar/ (the module groups' scripts) run
`işlət` twice (SIRAV_VM=0 and the default), and both runs must give the
same result. The case runs in its own folder with its bare file name, so
diagnostics show that name.

Each run may take TIMEOUT seconds times --time-factor (1 unless given): the
sanitizer build passes a factor, since its programs run several times
slower and a busy machine must still leave them a margin.

Set SIRAV_YENILE=1 (or pass --update) to rewrite the expected files from the
actual output; review the diff before committing it.
"""

import argparse
import difflib
import os
import subprocess
import sys

TIMEOUT = 60


def read(path, binary=True):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    return data if binary else data.decode("utf-8")


def kind_of(case):
    parts = os.path.normpath(case).split(os.sep)
    for kind in ("tokenler", "aac", "skript", "cli"):
        if kind in parts:
            return kind
    if "modullar" in parts:
        return "skript"
    sys.exit(f"cannot tell the kind of {case}: not under tokenler/, aac/, skript/, modullar/ "
             "or cli/")


def run(binary, argv, cwd, env, stdin, timeout):
    try:
        p = subprocess.run([binary] + argv, cwd=cwd, env=env, input=stdin or b"",
                           capture_output=True, timeout=timeout)
        return p.stdout, p.stderr, p.returncode
    except subprocess.TimeoutExpired as e:
        return e.stdout or b"", (e.stderr or b"") + f"\n<timeout: {timeout:g} s>\n".encode(), -999


def show_diff(what, expected, actual):
    exp = expected.decode("utf-8", "replace").splitlines(keepends=True)
    act = actual.decode("utf-8", "replace").splitlines(keepends=True)
    out = difflib.unified_diff(exp, act, f"expected {what}", f"actual {what}")
    sys.stdout.writelines(out)
    if expected.rstrip(b"\n") == actual.rstrip(b"\n"):
        print(f"({what} differs only in trailing line feeds)")
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--time-factor", type=float, default=1.0)
    ap.add_argument("case")
    args = ap.parse_args()
    update = args.update or os.environ.get("SIRAV_YENILE") == "1"

    case = os.path.abspath(args.case)
    binary = os.path.abspath(args.binary)
    folder = os.path.dirname(case)
    base, ext = os.path.splitext(case)
    name = os.path.basename(case)
    kind = kind_of(case)

    extra = []
    args_text = read(base + ".args", binary=False)
    if args_text is not None:
        extra = [l for l in args_text.split("\n") if l != ""] if args_text.strip() else []
        # An explicitly empty argument is written as the line ''.
        extra = ["" if a == "''" else a for a in extra]

    env = {k: v for k, v in os.environ.items()
           if not k.startswith("SIRAV_") and k not in ("NO_COLOR", "PORT")}
    env["SIRAV_RENG"] = "0"
    env_text = read(base + ".env", binary=False)
    if env_text:
        for line in env_text.splitlines():
            if "=" in line:
                k, v = line.split("=", 1)
                env[k] = v
            elif line.strip():
                env.pop(line.strip(), None)  # a bare name unsets it
    stdin = read(base + ".in")

    if kind == "cli":
        runs = [("", extra, env)]
    elif kind == "tokenler":
        runs = [("", ["tokenlər", name] + extra, env)]
    elif kind == "aac":
        runs = [("", ["aac", name] + extra, env)]
    else:
        # Closures keep their defining scope, which keeps the closure: such
        # reference cycles are never freed by design, so script runs are not
        # checked for leaks (use-after-free and overflows still are).
        env["ASAN_OPTIONS"] = ":".join(
            o for o in (env.get("ASAN_OPTIONS", ""), "detect_leaks=0") if o)
        off = dict(env, SIRAV_VM="0")
        runs = [("SIRAV_VM=0", ["işlət", name] + extra, off),
                ("VM default", ["işlət", name] + extra, env)]

    timeout = TIMEOUT * args.time_factor
    results = [(label, run(binary, argv, folder, e, stdin, timeout)) for label, argv, e in runs]

    if update:
        out, err, code = results[-1][1]
        for suffix, data in ((".out", out), (".err", err)):
            path = base + suffix
            if data:
                with open(path, "wb") as f:
                    f.write(data)
            elif os.path.exists(path):
                os.remove(path)
        if code != 0:
            with open(base + ".kod", "w") as f:
                f.write(f"{code}\n")
        elif os.path.exists(base + ".kod"):
            os.remove(base + ".kod")
        print(f"updated {os.path.relpath(case)}")

    expected_out = read(base + ".out") or b""
    expected_err = read(base + ".err") or b""
    kod = read(base + ".kod", binary=False)
    expected_code = int(kod.strip()) if kod and kod.strip() else 0

    failed = False
    for label, (out, err, code) in results:
        prefix = f"[{label}] " if label else ""
        if out != expected_out:
            print(f"{prefix}standard output differs:")
            show_diff("stdout", expected_out, out)
            failed = True
        if err != expected_err:
            print(f"{prefix}standard error differs:")
            show_diff("stderr", expected_err, err)
            failed = True
        if code != expected_code:
            print(f"{prefix}exit status {code}, expected {expected_code}")
            failed = True
    if len(results) == 2 and results[0][1] != results[1][1]:
        print("the runs with SIRAV_VM=0 and with the default VM disagree")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
