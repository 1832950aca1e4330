#!/usr/bin/env python3
"""Writes src/komanda/baslangic_sirasi.txt: the functions every `işlət` runs before
and after its script, in the order LLD places them at the head of the text.

An empty script runs code spread over the whole 8 MB of the executable's
text, one page fault for each 64 KiB window it touches. Placed side by side
between two markers, that code is mapped at start-up by one madvise call
(komanda/baslangic_xeritesi.cpp). The list only orders code: a function missing from it (renamed,
new) still links, and only costs a page fault again. Run it again when
start-up grows new code.

Usage (a Release build of sirav-rs, valgrind installed):
    scripts/baslangic_kodu.py build > src/komanda/baslangic_sirasi.txt
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# What start-up covers: an empty script (written on the fly), and one that
# prints.
SCRIPTS = [None, os.path.join(ROOT, "examples", "salam.srv")]
FIRST, LAST = "sirav_baslangic_kodu_evvel", "sirav_baslangic_kodu_son"


def executed_functions(binary):
    """Symbols of the functions of `binary` that the scripts run, in the order
    they first run."""
    names = {}
    target = os.path.realpath(binary)
    for script in SCRIPTS:
        with tempfile.NamedTemporaryFile(suffix=".out") as out, \
                tempfile.NamedTemporaryFile(suffix=".srv") as empty:
            script = script or empty.name
            subprocess.run(
                ["valgrind", "--tool=callgrind", "--demangle=no",
                 f"--callgrind-out-file={out.name}", binary, "işlət", script],
                check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            objects, functions, current = {}, {}, None
            for line in open(out.name, encoding="latin-1"):
                m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                if not m:
                    continue
                kind, ident, name = m.groups()
                table = objects if kind.endswith("ob") else functions
                if name is not None:
                    table[ident] = name
                if kind == "ob":
                    path = objects[ident]
                    current = os.path.realpath(path) if path.startswith("/") else None
                elif kind == "fn" and current == target:
                    name = functions[ident]
                    # Addresses stand for code without a symbol.
                    if not name.startswith(("0x", "(")):
                        names.setdefault(name, len(names))
    return sorted(names, key=names.get)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    functions = executed_functions(os.path.join(build, "sirav-rs"))
    out = sys.stdout.buffer
    out.write(b"# Written by scripts/baslangic_kodu.py: the functions an empty script\n"
              b"# and a printing one run, placed by the link between the two markers\n"
              b"# that baslangic_xeritesi.cpp maps at start-up. A name missing here only costs a\n"
              b"# page fault again.\n")
    for name in [FIRST] + [f for f in functions if f not in (FIRST, LAST)] + [LAST]:
        out.write(name.encode("latin-1") + b"\n")


if __name__ == "__main__":
    main()
