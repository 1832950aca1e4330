#!/usr/bin/env python3
"""CSV and TOML reading beside Python.

Generates a ~100 MB CSV text (quoted fields with delimiters and doubled
quotes among plain ones) and a ~10 MB TOML document (tables, arrays of
tables, inline tables, strings, numbers, dates) in a temporary folder, then
times csv.oxu (with a header, and without) against csv.DictReader and
csv.reader, and toml.oxu against tomllib.loads. A sirav-rs figure is the
wall time of a script doing the work minus the same script stopping just
before it, best of three.

    toml_csv_fayl.py BINARY
"""

import csv
import io
import os
import random
import shutil
import sys
import tempfile
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from json_fayl import best_of, sirav_time  # noqa: E402


WORDS = ["alma", "armud", "şəftəli", "ərik", "gilas", "qoz", "fındıq", "üzüm", "nar"]


def csv_text(size):
    rnd = random.Random(7)
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["id", "ad", "qiymət", "say", "qeyd", "tarix"])
    i = 0
    while out.tell() < size:
        writer.writerow([i, f"{rnd.choice(WORDS)} {rnd.choice(WORDS)}", f"{rnd.random() * 1000:.3f}",
                         rnd.randint(-10**9, 10**9),
                         rnd.choice(["", "sadə", 'deyir "salam", gedir', "a,b"]),
                         f"2024-{rnd.randint(1, 12):02}-{rnd.randint(1, 28):02}"])
        i += 1
    return out.getvalue()


def toml_text(size):
    rnd = random.Random(7)
    parts = ['title = "Ölçmə"\n']
    total = 0
    i = 0
    while total < size:
        block = (f"\n[[mehsul]]\nid = {i}\nad = \"{rnd.choice(WORDS)} \\\"{i}\\\"\"\n"
                 f"qiymet = {rnd.random() * 1000:.4f}\nsay = {rnd.randint(-10**12, 10**12)}\n"
                 f"aktiv = {'true' if rnd.random() < 0.5 else 'false'}\n"
                 f"teqler = [{', '.join(repr(rnd.choice(WORDS)) for _ in range(3))}]\n"
                 f"olcu = {{ en = {rnd.randint(1, 100)}, hundurluk = {rnd.random():.3f} }}\n"
                 f"tarix = 2024-05-{rnd.randint(1, 28):02}T10:{rnd.randint(0, 59):02}:00Z\n"
                 f"[mehsul.elave]\nqeyd = '''sətir\nikinci'''\n")
        parts.append(block)
        total += len(block.encode())
        i += 1
    return "".join(parts)


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        text = csv_text(100_000_000)
        with open(os.path.join(tmp, "v.csv"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        mb = len(text.encode()) / 1e6
        py_dict = best_of(lambda: list(csv.DictReader(io.StringIO(text, newline=""))), runs=1)
        py_list = best_of(lambda: list(csv.reader(io.StringIO(text, newline=""), strict=True)),
                          runs=1)
        del text
        read = 'dəyişən t = fayl.oxu("v.csv")\ngətir csv\n'
        base = sirav_time(binary, tmp, read)
        dicts = sirav_time(binary, tmp, read + "dəyişən v = csv.oxu(t)\n")
        lists = sirav_time(binary, tmp, read + "dəyişən v = csv.oxu(t, başlıq: yanlış)\n")
        print(f"CSV: {mb:.1f} MB")
        print(f"{'csv.oxu / csv.DictReader':34} sirav-rs {mb / (dicts - base):7.1f} MB/s   "
              f"python3 {mb / py_dict:7.1f} MB/s")
        print(f"{'başlıq: yanlış / csv.reader':34} sirav-rs {mb / (lists - base):7.1f} MB/s   "
              f"python3 {mb / py_list:7.1f} MB/s")

        text = toml_text(10_000_000)
        with open(os.path.join(tmp, "v.toml"), "w", encoding="utf-8", newline="") as f:
            f.write(text)
        mb = len(text.encode()) / 1e6
        py_toml = best_of(lambda: tomllib.loads(text))
        read = 'dəyişən t = fayl.oxu("v.toml")\ngətir toml\n'
        base = sirav_time(binary, tmp, read)
        parsed = sirav_time(binary, tmp, read + "dəyişən v = toml.oxu(t)\n")
        print(f"TOML: {mb:.1f} MB")
        print(f"{'toml.oxu / tomllib.loads':34} sirav-rs {mb / (parsed - base):7.1f} MB/s   "
              f"python3 {mb / py_toml:7.1f} MB/s")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
