#!/usr/bin/env python3
"""Chromium reads the HTML escaping of templates.

A script renders şablon/forma.html with a value that would break out of an
attribute and saves the page (with the virtual machine off and with the
default; both runs must agree). Headless Chromium must keep the value
inside the attribute in the DOM it dumps, and its screenshot of the page
must not be of one colour.

    sablon_chromium.py --binary PATH
"""

import os
import struct
import subprocess
import sys
import zlib

# ortaq.py sits in the folder of the module tests, one above this group.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ortaq import Failure, expect, run_twice  # noqa: E402
from ortaq import main as run_cases  # noqa: E402

FORM = '<form method="post"><input name="ad" value="{{ ad }}"></form>'
SCRIPT = """dəyişən c = veb.şablon("forma.html", {"ad": "x\\" onfocus=\\"y"})
fayl.yaz("sehife.html", c.mətnƏt())
yaz(c.mətnƏt())
"""
ESCAPED = '<input name="ad" value="x&quot; onfocus=&quot;y">'
CHROMIUM = ["chromium", "--headless", "--no-sandbox", "--disable-gpu"]


def png_pixels(data):
    """The rows of an 8-bit PNG as bytes, unfiltered."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    pos, idat = 8, b""
    width = height = depth = colour = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8:
        raise Failure(f"unexpected PNG bit depth {depth}")
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        rows.append(bytes(line))
        previous = line
    return rows, channels


def case_chromium_reads_the_escaping(binary, folder):
    def setup(vm):
        os.makedirs(os.path.join(folder, "şablon"), exist_ok=True)
        with open(os.path.join(folder, "şablon", "forma.html"), "w", encoding="utf-8") as f:
            f.write(FORM)
        with open(os.path.join(folder, "s.srv"), "w", encoding="utf-8") as f:
            f.write(SCRIPT)
        return folder

    out, err, status = run_twice(binary, "s.srv", setup, 60)
    expect((status, err), (0, ""), "script status and stderr")
    expect(out, '<form method="post"><input name="ad" value="x&quot; onfocus=&quot;y"></form>\n',
           "rendered page")
    page = "file://" + os.path.join(folder, "sehife.html")
    dom = subprocess.run(CHROMIUM + ["--dump-dom", page], capture_output=True, timeout=120)
    if ESCAPED.encode() not in dom.stdout:
        raise Failure(f"Chromium's DOM lacks {ESCAPED!r}:\n{dom.stdout.decode()}")
    shot = os.path.join(folder, "sehife.png")
    subprocess.run(CHROMIUM + ["--screenshot=" + shot, "--window-size=400,300", page],
                   capture_output=True, timeout=120)
    with open(shot, "rb") as f:
        rows, channels = png_pixels(f.read())
    colours = {row[i:i + channels] for row in rows for i in range(0, len(row), channels)}
    if len(colours) < 2:
        raise Failure("the screenshot is of one colour")


if __name__ == "__main__":
    sys.exit(run_cases({"chromium_reads_the_escaping": case_chromium_reads_the_escaping}))
