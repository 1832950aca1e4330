#!/usr/bin/env python3
"""Script tests of xml.faylOxu and xml.faylYaz against other XML tools.

Each case runs a script in a fresh temporary folder, with the virtual
machine off and with the default (both runs must agree). Files the script
writes must pass `xmllint --noout` and read back through Python's
xml.etree.ElementTree with the same names, attributes and texts; files
Python writes (BOM, CR LF, namespaces, CDATA) must read back through
xml.faylOxu with the same content. The file errors are checked too.

    xml_fayl.py --binary PATH
"""

import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

# ortaq.py sits in the folder of the module tests, toml_csv.py in its
# toml/ group.
MODULE_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [MODULE_TESTS, os.path.join(MODULE_TESTS, "toml")]
from ortaq import Failure, expect  # noqa: E402
from ortaq import main as run_cases  # noqa: E402
from toml_csv import run_script  # noqa: E402


def local(name):
    return name.rsplit("}", 1)[-1]


def tree_of(element):
    """Local names, attributes, text and tail, recursively (the shape both sides keep)."""
    return [local(element.tag), {local(k): v for k, v in element.attrib.items()},
            element.text or "", [tree_of(c) + [c.tail or ""] for c in element]]


# The same shape from the script side: written as JSON by the script.
TREE_FUNCTION = """
funksiya ağac(d)
    dəyişən uşaqlar = []
    hər u üçün d.uşaqlar() içində
        uşaqlar.əlavə(ağac(u))
    son
    qaytar [d.ad(), d.atributlar(), uşaqlar]
son
"""


def script_tree(tree):
    """ElementTree's shape reduced to what the script prints: names, attributes, children."""
    name, attributes, _, children = tree
    return [name, attributes, [script_tree(c[:4]) for c in children]]


def case_write_then_lint(binary, folder):
    script = """gətir xml
gətir json
dəyişən d = xml.oxu("<kitabxana ad='Mərkəzi &amp; \\"Kiçik\\"'><kitab id='1' dil='az'><başlıq>Sirav &lt;dili&gt;</başlıq><müəllif>A'B</müəllif></kitab><kitab id='2'><başlıq>Ədəbiyyat</başlıq><boş/></kitab><qeyd>x<b>y</b>z</qeyd></kitabxana>")
xml.faylYaz("o.xml", d)
xml.faylYaz("l.xml", {"@versiya": 2, "sətir": ["a<b", "c&d"], "#mətn": "son"})
yaz(d.mətn())
"""
    out = run_script(binary, folder, script)
    for name in ("o.xml", "l.xml"):
        lint = subprocess.run(["xmllint", "--noout", name], cwd=folder, capture_output=True)
        expect((lint.returncode, lint.stderr.decode()), (0, ""), f"xmllint {name}")
    root = ET.parse(os.path.join(folder, "o.xml")).getroot()
    expect(root.tag, "kitabxana", "root name")
    expect(root.attrib, {"ad": 'Mərkəzi & "Kiçik"'}, "root attributes")
    books = root.findall("kitab")
    expect([b.attrib for b in books], [{"id": "1", "dil": "az"}, {"id": "2"}], "book attributes")
    expect(books[0].find("başlıq").text, "Sirav <dili>", "escaped text")
    expect(books[0].find("müəllif").text, "A'B", "apostrophe")
    expect("".join(root.itertext()).replace("\n", "").replace(" ", ""),
           "Sirav<dili>A'BƏdəbiyyatxyz", "all text (indentation aside)")
    expect(out, "Sirav <dili>A'BƏdəbiyyatxyz\n", "mətn")
    second = ET.parse(os.path.join(folder, "l.xml")).getroot()
    expect((second.tag, second.attrib, [s.text for s in second.findall("sətir")], second.text),
           ("kök", {"versiya": "2"}, ["a<b", "c&d"], None), "dictionary document")
    with open(os.path.join(folder, "l.xml"), encoding="utf-8") as f:
        expect(f.read(), '<?xml version="1.0" encoding="UTF-8"?>\n'
               '<kök versiya="2"><sətir>a&lt;b</sətir><sətir>c&amp;d</sətir>son</kök>\n',
               "dictionary document text")


def case_python_file_reads_back(binary, folder):
    root = ET.Element("{urn:a}sifariş", {"{urn:b}id": "7", "qeyd": "x\ty"})
    item = ET.SubElement(root, "{urn:a}mal", {"say": "2"})
    item.text = "alma & armud"
    item.tail = "\n"
    ET.SubElement(root, "boş")
    ET.register_namespace("a", "urn:a")
    ET.register_namespace("b", "urn:b")
    body = ET.tostring(root, encoding="unicode")
    # A BOM, CR LF line ends, a CDATA section and a comment on top.
    body = body.replace("alma &amp; armud", "alma <![CDATA[&]]> armud")
    text = "\ufeff<?xml version='1.0' encoding='UTF-8'?>\r\n<!-- python -->\r\n" + \
        body.replace("\n", "\r\n") + "\r\n"
    with open(os.path.join(folder, "p.xml"), "wb") as f:
        f.write(text.encode("utf-8"))
    expected = tree_of(ET.fromstring(text.lstrip("\ufeff").replace("\r\n", "\n").encode()))
    script = """gətir xml
gətir json
""" + TREE_FUNCTION + """
dəyişən d = xml.faylOxu("p.xml")
yaz(json.yaz(ağac(d)))
yaz(json.yaz(d.tap("mal").mətn()))
yaz(json.yaz(d.uşaqlar()[0].atributlar()))
yaz(json.yaz(d.mətn()))
"""
    out = run_script(binary, folder, script)
    got = out.splitlines()
    expect(json.loads(got[0]), script_tree(expected), "tree read back")
    expect(json.loads(got[1]), "alma & armud", "CDATA text")
    expect(json.loads(got[2]), {"say": "2"}, "attributes")
    python_root = ET.fromstring(text.lstrip("\ufeff").encode())
    expect(json.loads(got[3]), "".join(python_root.itertext()), "all text, line ends as LF")


def case_file_errors(binary, folder):
    os.mkdir(os.path.join(folder, "qovluq"))
    with open(os.path.join(folder, "latin.xml"), "wb") as f:
        f.write(b"<a>\xe9</a>")
    with open(os.path.join(folder, "pis.xml"), "w") as f:
        f.write("<a>\n<b></a>")
    script = """gətir xml
funksiya yoxla(iş)
    cəhd et
        yaz(iş())
    tut (e)
        yaz(e.tip, e.kod, e.mesaj)
    son
son
yoxla(() => xml.faylOxu("yox.xml"))
yoxla(() => xml.faylOxu("latin.xml"))
yoxla(() => xml.faylOxu("qovluq"))
yoxla(() => xml.faylOxu("pis.xml"))
yoxla(() => xml.faylYaz("yox/o.xml", xml.element("a")))
yoxla(() => xml.faylYaz("qovluq", xml.element("a")))
yoxla(() => xml.faylYaz("toxunma.xml", []))
yoxla(() => xml.faylYaz("yox/o.xml", {"1": 2}))
yoxla(() => xml.faylYaz(5, "x"))
yaz(xml.faylOxu(5).ad())
"""
    out = run_script(binary, folder, script)
    expect(out.splitlines(), [
        'FaylTapılmadıXətası SRV-R009 "yox.xml" faylı tapılmadı',
        'KodlaşdırmaXətası SRV-L001 "latin.xml" faylı UTF-8 deyil',
        "GirişÇıxışXətası SRV-R009 Is a directory (os error 21)",
        "XMLXətası SRV-R005 XML pozulub (sətir 2, sütun 6): mismatched tag",
        "GirişÇıxışXətası SRV-R009 No such file or directory (os error 2)",
        "GirişÇıxışXətası SRV-R009 Is a directory (os error 21)",
        "İndeksXətası SRV-R002 list index out of range",
        "DəyərXətası SRV-T001 `1` XML element adı deyil",
        "boş",
        "kök",
    ], "file errors")
    expect(os.path.exists(os.path.join(folder, "toxunma.xml")), False, "no file on a failed write")


CASES = [case_write_then_lint, case_python_file_reads_back, case_file_errors]


if __name__ == "__main__":
    sys.exit(run_cases({case.__name__: case for case in CASES}, prefix="sirav-xml-",
                       errors=(OSError, ET.ParseError)))
