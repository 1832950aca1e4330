#!/usr/bin/env python3
"""Script tests of the sıxma module against the real tools.

Each case builds a fresh temporary folder, runs a script there with the
virtual machine off and with the default (both runs must agree, through the
runner of fayl_sistemi.py), and checks what the script wrote with gzip,
zip/unzip, tar and Python's gzip, zipfile and tarfile, or reads archives
that those tools made.

    sixma.py --binary PATH [CASE...]
"""

import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fayl_sistemi import Failure, expect, lines, run_script  # noqa: E402


def tool(*args, cwd, check=True):
    p = subprocess.run(list(args), cwd=cwd, capture_output=True, timeout=60)
    if check and p.returncode != 0:
        raise Failure(f"{args} failed: {p.stderr.decode()}")
    return p.stdout.decode()


def write(folder, name, content):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)
    return path


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def tree(folder):
    """Every file below the folder with its bytes, and every empty folder."""
    found = {}
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        for name in files:
            found[os.path.normpath(os.path.join(rel, name))] = read(root, name)
    return found


PRELUDE = '''gətir sıxma
funksiya yoxla(iş)
    cəhd et
        yaz(iş())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
'''


def run(binary, tmp, body, **kw):
    return run_script(binary, tmp, PRELUDE + body, fresh=True, **kw)


# --- gzip files ------------------------------------------------------------------

def case_gzip_files(binary, tmp):
    """faylSıx for gzip -t and gzip -dc; faylAç of gzip's own members."""
    write(tmp, "d/a.txt", "salam dünya\n" * 100)
    write(tmp, "iki.gz", gzip.compress(b"bir\n") + subprocess.run(
        ["gzip", "-c"], input=b"iki\n", capture_output=True).stdout)
    write(tmp, "d/x.tar.gz", gzip.compress(b"tar"))
    write(tmp, "pis.gz", b"\x1f\x8b\x08\x00salam")
    out, err, code = run(binary, tmp, '''
yaz(sıxma.faylSıx("./d//a.txt"))
yaz(sıxma.faylAç("iki.gz"), sıxma.faylAç("./d/x.tar.gz"))
hər p üçün ["x.GZ", ".gz", "x.gzip", "y.gz", "pis.gz", "d", "yox.txt", "d/.gz", boş] içində
    yoxla(() => sıxma.faylAç(p))
son
hər p üçün ["d", "yox.txt", boş] içində
    yoxla(() => sıxma.faylSıx(p))
son
''')
    expect(err, "", "stderr")
    expect(lines(out), [
        "d/a.txt.gz",
        "iki d/x.tar",
        'SıxmaXətası SRV-R005 "x.GZ" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 ".gz" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "x.gzip" `.gz` faylı deyil',
        'FaylTapılmadıXətası SRV-R009 "y.gz" tapılmadı',
        "SıxmaXətası SRV-R005 gzip faylı pozulub: Compressed file ended before the "
        "end-of-stream marker was reached",
        'SıxmaXətası SRV-R005 "d" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "yox.txt" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "d/.gz" `.gz` faylı deyil',
        'SıxmaXətası SRV-R005 "None" `.gz` faylı deyil',
        'FaylTapılmadıXətası SRV-R009 "d" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "yox.txt" tapılmadı',
        'FaylTapılmadıXətası SRV-R009 "None" tapılmadı',
    ], "stdout")
    tool("gzip", "-t", "d/a.txt.gz", cwd=tmp)
    expect(tool("gzip", "-dc", "d/a.txt.gz", cwd=tmp), "salam dünya\n" * 100, "gzip -dc")
    expect(read(tmp, "iki"), b"bir\niki\n", "two members")
    expect(read(tmp, "d/x.tar"), b"tar", "x.tar")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("cases", nargs="*")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    failed = 0
    for name in args.cases or CASES:
        tmp = tempfile.mkdtemp(prefix="sirav-fs-")
        try:
            CASES[name](binary, tmp)
            print(f"ok   {name}")
        except (Failure, subprocess.TimeoutExpired) as e:
            print(f"FAIL {name}: {e}")
            failed += 1
        finally:
            subprocess.run(["chmod", "-R", "u+rwx", tmp])
            shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
