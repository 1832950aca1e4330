"""The runner of the seeded program generators in this folder.

A generator describes itself with a `Suite`: how it makes program n of a
seed (an object with `n`, `text`, `expected` and `describe()`), the
prelude every script starts with, its seed and its counts. The runner
writes the programs, a batch to a script, runs each script on both
engines (SIRAV_VM=0 and the default) and compares what it printed, its
standard error (none) and its status (0) with what the generator
computed. A batch that fails is run again program by program, so that the
program to blame is the one shown; when each passes alone, the batch is
shown whole. Each failure is printed with its seed, number, engine, and
the expected and actual output.

With --leaks (the sanitizer build), every program runs with LeakSanitizer
on, which must find nothing. A suite with an address-space cap runs its
programs under it in the release pass (without --sanitized, whose shadow
memory no cap fits).

Options of every generator:
  --seed N   another seed (the suite runs its own);
  --count N  how many programs (the suite's count, or its sanitized count
             with --sanitized);
  --batch N  programs to a script (the suite's batch, or its sanitized
             batch with --sanitized);
  --only I   runs program I alone, --show I prints it and what it must print;
  --keep DIR writes every script and its expected output there.
"""

import argparse
import concurrent.futures
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60
SHOWN_FAILURES = 5
ENGINES = [("0", "SIRAV_VM=0"), (None, "VM")]


class SeededProgram:
    """Program n of a seed, made by `build` (of a subclass): `lines` of
    text, `out` the lines it must print, `parts` what it tried (its first
    line says them). `name(base)` gives a top-level name of its own."""

    def __init__(self, seed, n):
        self.seed, self.n = seed, n
        self.rng = random.Random(f"{seed}:{n}")
        self.parts = []
        self.lines = []
        self.out = []
        self.count = 0
        self.build()
        self.text = f"// {n}: {self.describe()}\n" + "\n".join(self.lines) + "\n"
        self.expected = "".join(line + "\n" for line in self.out)

    def describe(self):
        return " / ".join(self.parts)

    def name(self, base):
        self.count += 1
        return f"{base}_{self.n}_{self.count}"


class Suite:
    """What a generator hands the runner: `make(seed, n)` gives program n
    of a seed; `prelude` opens every script; `seed`, `count` and `batch`
    are a run's defaults, `sanitized_count` and `sanitized_batch` those of
    the sanitizer build."""

    def __init__(self, make, prelude, seed, count, sanitized_count, batch, sanitized_batch,
                 address_cap_kib=None):
        self.make, self.prelude, self.seed = make, prelude, seed
        self.count, self.sanitized_count = count, sanitized_count
        self.batch, self.sanitized_batch = batch, sanitized_batch
        # Set by `main` for the release pass: the programs' address-space cap.
        self.address_cap_kib = address_cap_kib
        self.cap = None

    def batch_text(self, programs):
        return self.prelude + "".join(p.text for p in programs)


def env_for(vm, leaks):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIRAV_")}
    env["SIRAV_RENG"] = "0"
    if vm is not None:
        env["SIRAV_VM"] = vm
    env["ASAN_OPTIONS"] = ":".join(
        o for o in (env.get("ASAN_OPTIONS", ""), f"detect_leaks={1 if leaks else 0}") if o)
    return env


def capped(cap_kib):
    """What a child runs before the binary: the address-space cap, if any."""
    if cap_kib is None:
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (cap_kib * 1024, cap_kib * 1024))


def run(binary, folder, name, text, vm, leaks, cap_kib=None):
    path = os.path.join(folder, name + ".srv")
    with open(path, "w") as f:
        f.write(text)
    try:
        p = subprocess.run([binary, "işlət", path], env=env_for(vm, leaks), capture_output=True,
                           timeout=TIMEOUT, cwd=folder, preexec_fn=capped(cap_kib))
        return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired:
        return "", f"<timeout: {TIMEOUT} s>", "timeout"


def check_batch(suite, binary, folder, index, programs, leaks):
    """Runs one batch on both engines; a list of failure reports."""
    text = suite.batch_text(programs)
    expected = "".join(p.expected for p in programs)
    reports = []
    for vm, engine in ENGINES:
        name = f"p{programs[0].n}" if len(programs) == 1 else f"toplu_{index}"
        got = run(binary, folder, f"{name}_{vm}", text, vm, leaks, suite.cap)
        if got == (expected, "", 0):
            continue
        if len(programs) == 1:
            reports.append((engine, programs[0], got))
            continue
        alone = []
        for p in programs:
            one = run(binary, folder, f"tek_{p.n}_{vm}", suite.prelude + p.text, vm, leaks,
                      suite.cap)
            if one != (p.expected, "", 0):
                alone.append((p, one))
        if alone:
            reports += [(engine, p, one) for p, one in alone]
        else:
            reports.append((engine, programs, got))
    return reports


def print_failure(suite, seed, engine, what, got):
    out, err, status = got
    if not isinstance(what, list):
        print(f"FAIL seed {seed}, program {what.n} ({what.describe()}), {engine}; "
              f"again: --seed {seed} --only {what.n}")
        print(suite.prelude + what.text, end="")
        expected = what.expected
    else:
        numbers = ", ".join(str(p.n) for p in what)
        print(f"FAIL seed {seed}, programs {numbers} together (each passes alone), {engine}")
        print(suite.batch_text(what), end="")
        expected = "".join(p.expected for p in what)
    print(f"--- expected (status 0):\n{expected}--- got (status {status}):\n{out}", end="")
    if err:
        print(f"--- stderr:\n{err[-3000:]}")
    print()


def main(suite):
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--sanitized", action="store_true")
    ap.add_argument("--leaks", action="store_true")
    ap.add_argument("--seed", type=int, default=suite.seed)
    ap.add_argument("--count", type=int)
    ap.add_argument("--only", type=int)
    ap.add_argument("--show", type=int)
    ap.add_argument("--batch", type=int)
    ap.add_argument("--keep")
    args = ap.parse_args()
    if args.show is not None:
        p = suite.make(args.seed, args.show)
        print(suite.prelude + p.text + "--- expected:\n" + p.expected, end="")
        return
    binary = os.path.abspath(args.binary)
    suite.cap = None if args.sanitized else suite.address_cap_kib
    count = args.count or (suite.sanitized_count if args.sanitized else suite.count)
    numbers = [args.only] if args.only is not None else range(count)
    programs = [suite.make(args.seed, n) for n in numbers]
    size = args.batch or (suite.sanitized_batch if args.sanitized else suite.batch)
    batches = [(args.leaks, programs[i:i + size]) for i in range(0, len(programs), size)]
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 1)) as pool:
            jobs = [pool.submit(check_batch, suite, binary, folder, i, ps, leaks)
                    for i, (leaks, ps) in enumerate(batches)]
            reports = [r for job in jobs for r in job.result()]
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        for i, (_, ps) in enumerate(batches):
            with open(os.path.join(args.keep, f"toplu_{i}.srv"), "w") as f:
                f.write(suite.batch_text(ps))
            with open(os.path.join(args.keep, f"toplu_{i}.out"), "w") as f:
                f.write("".join(p.expected for p in ps))
    for engine, what, got in reports[:SHOWN_FAILURES]:
        print_failure(suite, args.seed, engine, what, got)
    failed = {(engine, p.n) for engine, what, _ in reports
              for p in (what if isinstance(what, list) else [what])}
    seconds = time.monotonic() - start
    if reports:
        by_engine = {engine: sorted(n for e, n in failed if e == engine) for _, engine in ENGINES}
        for engine, ns in by_engine.items():
            print(f"{engine}: {len(ns)} of {len(programs)} programs failed: {ns}")
        sys.exit(f"seed {args.seed}: failures in {len({n for _, n in failed})} of "
                 f"{len(programs)} programs ({seconds:.1f} s)")
    checked = sum(len(ps) for leaks, ps in batches if leaks)
    print(f"seed {args.seed}: {len(programs)} programs passed on both engines, {checked} of them "
          f"under LeakSanitizer ({seconds:.1f} s)")
