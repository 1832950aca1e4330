#!/usr/bin/env python3
"""Writes the method tables whose answers Python 3 gives.

Searching, counting and replacing, padding with one fill character, NFC,
percent-coding, Base64 decoding and splitting at a separator mean the same
in Sirav and in Python's str, unicodedata, urllib.parse and base64; rounding
a float to n >= 0 decimals (ties to even on the exact value) and the digits
of integers mean the same as Python's round, bin and hex. This script prints
each case as a Sirav call and Python's answer as the expected line. It
writes tests/skript/metodlar/python_*.srv and their .out files; the tests
themselves never run Python.

Run from the repository root: python3 tests/skript/metodlar/python_cedveli.py
"""

import base64
import os
import unicodedata
import urllib.parse

OUT = os.path.join("tests", "skript", "metodlar")

TEXTS = ["abcabc", "aaaa", "", "əliəli", "a😀b😀c", "ğüşıöç ğüş", "x y  z", "e\u0301cole"]
NEEDLES = ["", "a", "aa", "c", "əli", "😀", " ", "\u0301"]


def lit(s):
    """A Sirav text literal (the cases hold no braces or backslashes).

    Scripts are read in NFC, so characters that normalisation would change
    are written as escapes."""
    assert "{" not in s and "\\" not in s and "\n" not in s
    out = ""
    for c in s:
        if c == '"':
            out += '\\"'
        elif unicodedata.combining(c) or 0x1100 <= ord(c) <= 0x11FF:
            out += "\\u{%x}" % ord(c)
        else:
            out += c
    return '"' + out + '"'


def shown(v):
    """What `yaz` prints for the value."""
    if v is None:
        return "boş"
    if isinstance(v, bool):
        return "doğru" if v else "yanlış"
    if isinstance(v, float):
        if v != v:
            return "ƏdədDeyil"
        if v in (float("inf"), float("-inf")):
            return "sonsuz" if v > 0 else "-sonsuz"
        return repr(v)
    if isinstance(v, list):
        return "[" + ", ".join(quoted(x) for x in v) + "]"
    return str(v)


def quoted(v):
    if isinstance(v, str):
        return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'
    return shown(v)


def find_all(s, n):
    if n == "":
        return list(range(len(s) + 1))
    found, pos = [], s.find(n)
    while pos != -1:
        found.append(pos)
        pos = s.find(n, pos + len(n))
    return found


def table(name, comment, cases):
    with open(os.path.join(OUT, name + ".srv"), "w", encoding="utf-8") as srv, \
         open(os.path.join(OUT, name + ".out"), "w", encoding="utf-8") as out:
        srv.write("// " + comment + "\n")
        srv.write("// Written by python_cedveli.py from Python's answers.\n")
        for call, answer in cases:
            srv.write(f"yaz({call})\n")
            out.write(shown(answer) + "\n")


def search_cases():
    cases = []
    for t in TEXTS:
        for n in NEEDLES:
            r = t.find(n)
            cases.append((f"{lit(t)}.tap({lit(n)})", None if r < 0 else r))
            r = t.rfind(n)
            cases.append((f"{lit(t)}.sonTap({lit(n)})", None if r < 0 else r))
            cases.append((f"{lit(t)}.say({lit(n)})", t.count(n)))
            cases.append((f"{lit(t)}.hamısınıTap({lit(n)})", find_all(t, n)))
            cases.append((f"{lit(t)}.ehtiva({lit(n)})", n in t))
            cases.append((f"{lit(t)}.başlayır({lit(n)})", t.startswith(n)))
            cases.append((f"{lit(t)}.bitir({lit(n)})", t.endswith(n)))
    return cases


def replace_cases():
    cases = []
    for t in TEXTS:
        for n in NEEDLES:
            for new in ["", "-", "ÜÜ"]:
                cases.append((f"{lit(t)}.əvəz({lit(n)}, {lit(new)})", t.replace(n, new)))
                cases.append((f"{lit(t)}.əvəzİlk({lit(n)}, {lit(new)})", t.replace(n, new, 1)))
    return cases


def layout_cases():
    cases = []
    for t in TEXTS:
        for width in [-1, 3, 8, 11]:
            for fill in [" ", "ə"]:
                args = f"{width}, {lit(fill)}"
                cases.append((f"{lit(t)}.doldur({args})", t.ljust(width, fill)))
                cases.append((f"{lit(t)}.sağDoldur({args})", t.ljust(width, fill)))
                cases.append((f"{lit(t)}.solDoldur({args})", t.rjust(width, fill)))
                cases.append((f"{lit(t)}.mərkəz({args})", t.center(width, fill)))
        for sep in ["a", "əli", " ", "😀"]:
            for k in [None, 0, 1]:
                call = f"{lit(t)}.böl({lit(sep)})" if k is None else f"{lit(t)}.böl({lit(sep)}, {k})"
                cases.append((call, t.split(sep) if k is None else t.split(sep, k)))
        cases.append((f"{lit(t)}.sözlər()", t.split()))
        cases.append((f"{lit(t)}.böl()", t.split()))
    return cases


def coding_cases():
    texts = TEXTS + ["a b&c/d?e=f", "-._~!*'()", "100%", "é", "ق"]
    cases = []
    for t in texts:
        enc = urllib.parse.quote(t, safe="")
        cases.append((f"{lit(t)}.URLKodla()", enc))
        cases.append((f"{lit(enc)}.URLAç()", t))
        cases.append((f"{lit(t)}.normalizasiya()", unicodedata.normalize("NFC", t)))
        b64 = base64.b64encode(t.encode()).decode()
        cases.append((f"{lit(t)}.base64Kodla()", b64))
        cases.append((f"{lit(b64)}.base64Aç()", t))
    for raw in ["%41%4a%zz%", "%4", "%", "%FF", "%aé", "a+b", "%C3%A9%C3", "%e2%82%ac", "%E2%82x"]:
        cases.append((f"{lit(raw)}.URLAç()", urllib.parse.unquote(raw)))
    for nfd in ["A\u030a", "\u0041\u0301\u0327", "ə\u0301", "\u1e9b\u0323", "한국어", "\u1100\u1161\u11a8"]:
        cases.append((f"{lit(nfd)}.normalizasiya()", unicodedata.normalize("NFC", nfd)))
        cases.append((f"{lit(nfd)}.normalizasiya().uzunluq()",
                      len(unicodedata.normalize("NFC", nfd))))
    return cases


def number_cases():
    cases = []
    floats = [2.5, 3.5, -0.4, -2.5, 0.5, 1.5, 2.675, 1.005, 0.125, 0.375, -1.45, 1234.5678,
              1e20, 123456789.987654321, 5e-324, 1.7976931348623157e308, 0.1, -7.0]
    for x in floats:
        cases.append((f"({x!r}).yuvarlaqlaşdır()", round(x)))
        for n in [1, 2, 3, 10]:
            cases.append((f"({x!r}).yuvarlaqlaşdır({n})", round(x, n)))
    # Integer literals stop at 64 bits: larger ones are written as sums.
    ints = [("0", 0), ("1", 1), ("-1", -1), ("5", 5), ("-5", -5), ("255", 255), ("-256", -256),
            ("2 ** 62", 2**62), ("-9223372036854775807 - 1", -2**63),
            ("9223372036854775807", 2**63 - 1), ("2 ** 64 + 3", 2**64 + 3),
            ("-(10 ** 30) - 7", -(10**30) - 7)]
    for expr, n in ints:
        cases.append((f"({expr}).ikilik()", format(n, "b")))
        cases.append((f"({expr}).onaltılıq()", format(n, "x")))
        cases.append((f"({expr}).mütləq()", abs(n)))
        cases.append((f"({expr}).kvadrat()", n * n))
        cases.append((f"({expr}).onluğaÇevir()", float(n)))
        cases.append((f"({expr}).cütdür()", n % 2 == 0))
    return cases


def main():
    table("python_axtaris", "tap, sonTap, say, hamısınıTap, ehtiva, başlayır, bitir.",
          search_cases())
    table("python_evez", "əvəz and əvəzİlk, the empty old text included.", replace_cases())
    table("python_bolme", "Padding with one fill character, centring, böl at a separator "
          "with and without a maximum, and splitting at white space.", layout_cases())
    table("python_kodlama", "URLKodla, URLAç, base64Kodla, base64Aç and normalizasiya.", coding_cases())
    table("python_eded", "yuvarlaqlaşdır without digits and with 1 to 10; the digits, "
          "magnitude, square and float of integers of both sizes.", number_cases())


if __name__ == "__main__":
    main()
