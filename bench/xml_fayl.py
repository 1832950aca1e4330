#!/usr/bin/env python3
"""XML reading, writing and searching, beside Python's ElementTree (expat).

Generates a ~50 MB XML document in a temporary folder, then times
sirav-rs (xml.oxu, xml.yaz, tapHamısı over 100,000 elements) against
xml.etree.ElementTree.fromstring / tostring / findall. A sirav-rs figure
is the wall time of a script doing the work minus the same script stopping
just before it, best of three.

    xml_fayl.py BINARY
"""

import os
import random
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from json_fayl import best_of, sirav_time  # noqa: E402

IMPORT = "gətir xml\n"


def document(target):
    rnd = random.Random(7)
    words = ["alma", "armud", "şəftəli", "ərik", "gilas", "qoz", "fındıq", "üzüm", "nar"]
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<kataloq>\n']
    size = 0
    count = 0
    while size < target:
        row = (f'  <mal id="{count}" növ="{rnd.choice(words)}">\n'
               f'    <ad>{rnd.choice(words)} &amp; {rnd.choice(words)}</ad>\n'
               f'    <qiymət valyuta="AZN">{rnd.random() * 1000:.2f}</qiymət>\n'
               f'    <təsvir>{" ".join(rnd.choice(words) for _ in range(12))}</təsvir>\n'
               f'  </mal>\n')
        parts.append(row)
        size += len(row.encode())
        count += 1
    parts.append("</kataloq>\n")
    return "".join(parts), count


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="sirav-bench-")
    try:
        text, count = document(50_000_000)
        data = text.encode()
        with open(os.path.join(tmp, "doc.xml"), "wb") as f:
            f.write(data)
        mb = len(data) / 1e6
        root = ET.fromstring(data)
        py_parse = best_of(lambda: ET.fromstring(data))
        py_write = best_of(lambda: ET.tostring(root, encoding="unicode"))

        read = IMPORT + 'dəyişən t = fayl.oxu("doc.xml")\n'
        base = sirav_time(binary, tmp, read)
        parsed = sirav_time(binary, tmp, read + "dəyişən d = xml.oxu(t)\n")
        written = sirav_time(binary, tmp, read + "dəyişən d = xml.oxu(t)\ndəyişən s = xml.yaz(d)\n")
        print(f"document: {mb:.1f} MB, {count} records")
        for name, ours, theirs in (("read (xml.oxu / fromstring)", parsed - base, py_parse),
                                   ("write (xml.yaz / tostring)", written - parsed, py_write)):
            print(f"{name:34} sirav-rs {mb / ours:7.1f} MB/s   python3 {mb / theirs:7.1f} MB/s")

        small = "<kataloq>" + "".join(f'<mal id="{i}" sinif="a b"><ad>x</ad></mal>'
                                      for i in range(50_000)) + "</kataloq>"
        with open(os.path.join(tmp, "kicik.xml"), "w", encoding="utf-8") as f:
            f.write(small)
        small_root = ET.fromstring(small)
        read = IMPORT + 'dəyişən d = xml.oxu(fayl.oxu("kicik.xml"))\n'
        base = sirav_time(binary, tmp, read)
        found = sirav_time(binary, tmp, read + 'dəyişən l = d.tapHamısı("mal > ad, [sinif~=b]")\n')
        py_find = best_of(lambda: small_root.findall(".//mal/ad") + small_root.findall(".//mal"))
        print(f"{'tapHamısı over 100,000 elements':34} sirav-rs {1000 * (found - base):7.1f} ms     "
              f"python3 findall {1000 * py_find:7.1f} ms")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
