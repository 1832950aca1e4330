#!/usr/bin/env python3
"""JSON reading and writing and directory search, beside Python.

Generates a ~20 MB JSON document and a tree of 50,000 entries in a
temporary folder, then times sirav-rs (json.oxu, json.yaz, json.yazGözəl,
qovluq.axtar) against Python's json.loads / json.dumps and os.walk with
fnmatch. A sirav-rs figure is the wall time of a script doing the work
minus the same script stopping just before it, best of three.

    json_fayl.py BINARY
"""

import fnmatch
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def best_of(fn, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def sirav_time(binary, folder, script):
    path = os.path.join(folder, "olc.srv")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    return best_of(lambda: subprocess.run([binary, "işlət", "olc.srv"], cwd=folder, check=True,
                                          stdout=subprocess.DEVNULL))


def document():
    rnd = random.Random(7)
    words = ["alma", "armud", "şəftəli", "ərik", "gilas", "qoz", "fındıq", "üzüm", "nar"]
    rows = []
    size = 0
    i = 0
    while size < 20_000_000:
        row = {
            "id": i,
            "ad": f"{rnd.choice(words)} {rnd.choice(words)} \"{i}\"",
            "qiymət": rnd.random() * 1000,
            "say": rnd.randint(-10**12, 10**12),
            "aktiv": rnd.random() < 0.5,
            "teqlər": [rnd.choice(words) for _ in range(4)],
            "ölçü": {"en": rnd.randint(1, 100), "hündürlük": rnd.uniform(0, 1), "qeyd": None},
        }
        rows.append(row)
        size += 220
        i += 1
    return rows


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        rows = document()
        text = json.dumps(rows, ensure_ascii=False)
        with open(os.path.join(tmp, "doc.json"), "w", encoding="utf-8") as f:
            f.write(text)
        mb = len(text.encode()) / 1e6
        py_loads = best_of(lambda: json.loads(text))
        py_dumps = best_of(lambda: json.dumps(rows, ensure_ascii=False))
        py_pretty = best_of(lambda: json.dumps(rows, ensure_ascii=False, indent=2))

        read = 'dəyişən t = fayl.oxu("doc.json")\n'
        base = sirav_time(binary, tmp, read)
        parsed = sirav_time(binary, tmp, read + "dəyişən v = json.oxu(t)\n")
        written = sirav_time(binary, tmp, read + "dəyişən v = json.oxu(t)\ndəyişən s = json.yaz(v)\n")
        pretty = sirav_time(binary, tmp,
                            read + "dəyişən v = json.oxu(t)\ndəyişən s = json.yazGözəl(v)\n")
        print(f"document: {mb:.1f} MB, {len(rows)} records")
        for name, ours, theirs in (("read (json.oxu / json.loads)", parsed - base, py_loads),
                                   ("write (json.yaz / json.dumps)", written - parsed, py_dumps),
                                   ("pretty (yazGözəl / indent=2)", pretty - parsed, py_pretty)):
            print(f"{name:34} sirav-rs {mb / ours:7.1f} MB/s   python3 {mb / theirs:7.1f} MB/s")

        tree = os.path.join(tmp, "agac")
        for d in range(50):
            sub = os.path.join(tree, f"q{d}", "alt")
            os.makedirs(sub)
            for f in range(500):
                open(os.path.join(tree, f"q{d}", f"f{f}.txt"), "w").close()
                open(os.path.join(sub, f"g{f}.dat"), "w").close()
        empty = sirav_time(binary, tmp, "dəyişən n = 0\n")
        walk = sirav_time(binary, tmp, 'dəyişən n = qovluq.axtar("agac", "*.txt")\n')

        def py_walk():
            found = []
            for root, dirs, files in os.walk(tree, followlinks=True):
                found += [os.path.join(root, n) for n in dirs + files if fnmatch.fnmatchcase(n, "*.txt")]
            found.sort()
        print(f"{'axtar over 50,100 entries':34} sirav-rs {1000 * (walk - empty):7.1f} ms     "
              f"python3 os.walk {1000 * best_of(py_walk):7.1f} ms")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
