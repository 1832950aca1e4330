"""What the python3 runners of the module tests share.

A runner is a table of cases, each a function of the binary (and, for most,
a fresh temporary folder). `run_twice` runs one script with the virtual
machine off and with the default; both runs must agree. `main` runs the
named cases, or all of them, and reports each.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


def expect(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\nexpected {expected!r}\nactual   {actual!r}")


def script_env(vm):
    """The environment of a script run: no SIRAV_ settings of the caller, no colour,
    no leak report (a runner's scripts may end by error on purpose)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIRAV_")}
    env["SIRAV_RENG"] = "0"
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    if vm is not None:
        env["SIRAV_VM"] = vm
    return env


def run_twice(binary, name, folder_for, timeout, prefix=(), check=None):
    """Runs `binary işlət name` in folder_for(vm) for SIRAV_VM=0 and the default;
    returns the agreed (stdout, stderr, status). `check(folder, result)` looks at
    each run's folder before the next begins."""
    results = []
    for vm in ("0", None):
        folder = folder_for(vm)
        p = subprocess.run(list(prefix) + [binary, "işlət", name], cwd=folder,
                           env=script_env(vm), capture_output=True, timeout=timeout)
        result = (p.stdout.decode(), p.stderr.decode(), p.returncode)
        if check:
            check(folder, result)
        results.append(result)
    if results[0] != results[1]:
        raise Failure(f"VM off and on disagree:\n{results[0]}\n{results[1]}")
    return results[0]


def main(cases, prefix="sirav-", errors=(), with_folder=True):
    """Runs the named cases (all without names); `cases` maps names to functions.
    With `with_folder` each case gets a fresh temporary folder, removed after."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    failed = 0
    for name in args.cases or cases:
        tmp = tempfile.mkdtemp(prefix=prefix) if with_folder else None
        try:
            if with_folder:
                cases[name](binary, tmp)
            else:
                cases[name](binary)
            print(f"ok   {name}")
        except (Failure, subprocess.TimeoutExpired, *errors) as e:
            print(f"FAIL {name}: {e}")
            failed += 1
        finally:
            if tmp:
                subprocess.run(["chmod", "-R", "u+rwx", tmp])
                shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


def cases_of(scope):
    """The cases of a runner module: its functions named case_*, by the rest of the name."""
    return {name[5:]: fn for name, fn in scope.items() if name.startswith("case_")}


if __name__ == "__main__":
    sys.exit("ortaq.py is imported by the runners")
