#!/usr/bin/env python3
"""Regular expressions beside Python's re.

Writes a ~10 MB text of Azerbaijani and ASCII words in a temporary folder,
then times sirav-rs (naxış.hamısınıTap with \\w+, naxış.əvəz of a
two-group pattern, 10^5 naxış.uyğundur calls on short texts) against
re.findall, re.sub and re.search. A sirav-rs figure is the wall time of a
script doing the work minus the same script stopping just before it,
best of three; Python's include compiling (through re's own cache).

    naxis.py BINARY
"""

import os
import random
import re
import shutil
import sys
import tempfile

from json_fayl import best_of, sirav_time


def text_of(size):
    rnd = random.Random(7)
    words = ["alma", "armud", "şəftəli", "ərik", "gilas", "qoz", "fındıq", "üzüm", "nar", "x1",
             "2024", "çay-çörək"]
    parts = []
    total = 0
    while total < size:
        w = rnd.choice(words)
        sep = rnd.choice([" ", " ", ", ", ".\n"])
        parts.append(w + sep)
        total += len(w.encode()) + len(sep)
    return "".join(parts)


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        text = text_of(10_000_000)
        with open(os.path.join(tmp, "metn.txt"), "w", encoding="utf-8") as f:
            f.write(text)
        mb = len(text.encode()) / 1e6
        word = r"\w+"
        swap = r"(\w+), (\w+)"
        py_findall = best_of(lambda: re.findall(word, text))
        py_sub = best_of(lambda: re.sub(swap, r"\2 \1", text))
        shorts = ["alma 12", "armud", "şəftəli 7 gün", "x"] * 25_000

        def py_search():
            n = 0
            for s in shorts:
                if re.search(r"\d+", s):
                    n += 1
            return n

        py_loop = best_of(lambda: [None for s in shorts])
        py_match = best_of(py_search) - py_loop

        read = 'dəyişən t = fayl.oxu("metn.txt")\n'
        base = sirav_time(binary, tmp, read)
        found = sirav_time(binary, tmp, read + 'dəyişən v = naxış.hamısınıTap(x"\\w+", t)\n')
        replaced = sirav_time(binary, tmp,
                              read + 'dəyişən v = naxış.əvəz(x"(\\w+), (\\w+)", t, x"\\2 \\1")\n')
        setup = ('dəyişən qısa = ["alma 12", "armud", "şəftəli 7 gün", "x"] * 25000\n'
                 'dəyişən n = 0\n')
        loop_only = sirav_time(binary, tmp, setup + "hər s üçün qısa içində\n    n += 1\nson\n")
        matched = sirav_time(binary, tmp, setup + "hər s üçün qısa içində\n"
                             '    əgər naxış.uyğundur(x"\\d+", s) onda\n        n += 1\n    son\nson\n')
        print(f"text: {mb:.1f} MB")
        for name, ours, theirs in (("hamısınıTap \\w+ / re.findall", found - base, py_findall),
                                   ("əvəz (\\w+), (\\w+) / re.sub", replaced - base, py_sub)):
            print(f"{name:34} sirav-rs {mb / ours:7.1f} MB/s   python3 {mb / theirs:7.1f} MB/s")
        print(f"{'10^5 uyğundur / re.search':34} sirav-rs {1e9 * (matched - loop_only) / 1e5:7.0f} ns/call"
              f"   python3 {1e9 * py_match / 1e5:7.0f} ns/call")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
