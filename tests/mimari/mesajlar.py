#!/usr/bin/env python3
"""Checks that each error both engines raise is built in one place.

The tree walker and the bytecode machine share one builder per error of the
rules they both follow (destructuring, the pairs of a dictionary walk,
dictionary spreads, `!` and members on `boş`, conditions, `at`, declaration
counts, unary operators), and so do all builders of a text or a list past
its limit and the network modules' port check. A second copy of a message's text in src/ would be
a second builder that can drift from the first, so each text below must
stand in exactly one string literal of the code (comments do not count).

    mesajlar.py [SRC]          check SRC (default: the src/ beside tests/)

Each text found elsewhere or nowhere is printed as "text: files" (status 1).
"""

import os
import sys

SHARED_MESSAGES = [
    "`{}` dağıtıla bilməz",
    "{} ad gözlənilirdi, {} dəyər var",
    "dağıtma üçün element çatmır",
    "mənimsətmədə sayllar uyğun gəlmir",
    "lüğətdə `{}` açarı yoxdur",
    "`...` lüğətdə lüğət gözləyir",
    "`!` operatoru `boş` dəyərə tətbiq edildi",
    "`boş` dəyərdə `{}` üzvü yoxdur",
    "şərt `məntiq` tipi olmalıdır, `{}` gəlib",
    "təkrar atılacaq xəta yoxdur",
    "{} ad, {} dəyər — saylar uyğun gəlmir",
    "naməlum tək operator `{}`",
    "mətn çox böyükdür",
    "siyahı çox böyükdür",
    "port must be 0-65535.",
]


def code_of(line):
    """The line without a trailing `//` comment (one outside a string)."""
    quoted = False
    for i, c in enumerate(line):
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            quoted = not quoted
        elif not quoted and line.startswith("//", i):
            return line[:i]
    return line


def places(src):
    """For each shared text, the files whose code holds it as a literal."""
    found = {text: [] for text in SHARED_MESSAGES}
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                code = "\n".join(code_of(line) for line in f)
            for text in SHARED_MESSAGES:
                count = code.count('"' + text + '"')
                found[text] += [os.path.relpath(path, src)] * count
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src")
    failures = [(text, files) for text, files in places(src).items() if len(files) != 1]
    for text, files in failures:
        print(f"{text}: {', '.join(files) or 'nowhere'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
