#!/usr/bin/env python3
"""The layer check against a small tree with one planted include per case:
each breach must be reported at its file and line, and each allowed include
must pass."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qatlar  # noqa: E402

# Files every case starts from; each holds one harmless line first, so a
# planted include lands on line 2.
TREE = [
    "ortaq/metn.h", "sintaksis/agac.h", "sintaksis/parser.cpp", "ortaq/elifba.h", "ortaq/unikod.h", "komanda/komanda.cpp", "komanda/main.cpp",
    "deyer/deyer.h", "icraci/icraci.h", "icraci/icraci_daxili.h", "icraci/muhit.h",
    "emeliyyat/gosterim.cpp", "api/yerli.h", "vm/mod.h", "vm/masin.h", "vm/masin.cpp",
    "modullar/json/json.cpp", "modullar/json/json.h",
]

# (file, included path, expected words of the breach, or None when allowed)
CASES = [
    ("modullar/json/json.cpp", "api/yerli.h", None),
    ("modullar/json/json.cpp", "modullar/json/json.h", None),
    ("modullar/json/json.cpp", "ortaq/metn.h", None),
    ("modullar/json/json.cpp", "ortaq/elifba.h", None),
    ("modullar/json/json.cpp", "deyer/deyer.h", "outside its module interface"),
    ("modullar/json/json.cpp", "icraci/icraci_daxili.h", "outside its module interface"),
    ("modullar/json/json.h", "sintaksis/agac.h", "a standard module includes the front end"),
    ("modullar/json/json.cpp", "vm/mod.h", "a standard module includes the machine"),
    ("sintaksis/parser.cpp", "deyer/deyer.h", "the front end includes the runtime"),
    ("sintaksis/agac.h", "vm/mod.h", "the front end includes the machine"),
    ("sintaksis/parser.cpp", "komanda/komanda.cpp", "includes the command line"),
    ("ortaq/metn.h", "sintaksis/agac.h", "shared support includes a layer above it"),
    ("emeliyyat/gosterim.cpp", "modullar/json/json.h", "the runtime includes a standard module"),
    ("emeliyyat/gosterim.cpp", "vm/masin.h", "the machine's internals"),
    ("emeliyyat/gosterim.cpp", "vm/mod.h", None),
    ("emeliyyat/gosterim.cpp", "sintaksis/agac.h", None),
    ("vm/masin.cpp", "icraci/icraci_daxili.h", None),
    ("vm/masin.cpp", "modullar/json/json.h", "the machine includes a standard module"),
    ("komanda/komanda.cpp", "modullar/json/json.h", None),
    ("api/yerli.h", "deyer/deyer.h", None),
    ("api/yerli.h", "icraci/muhit.h", "the module interface reaches"),
    ("api/yerli.h", "ortaq/unikod.h", None),
]


class LayerCheck(unittest.TestCase):
    def test_planted_includes(self):
        for path, target, expected in CASES:
            with self.subTest(path=path, target=target), tempfile.TemporaryDirectory() as src:
                for name in TREE:
                    full = os.path.join(src, name)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w", encoding="utf-8") as f:
                        f.write("#pragma once\n")
                with open(os.path.join(src, path), "a", encoding="utf-8") as f:
                    f.write(f'#include "{target}"\n')
                breaches = qatlar.check(src)
                if expected is None:
                    self.assertEqual(breaches, [])
                else:
                    self.assertEqual(len(breaches), 1, breaches)
                    self.assertTrue(breaches[0].startswith(f"src/{path}:2: "), breaches[0])
                    self.assertIn(expected, breaches[0])

    def test_interface_reached_through_a_runtime_header(self):
        # The interface includes an ordinary runtime header, which leads to
        # the syntax tree two steps further.
        with tempfile.TemporaryDirectory() as src:
            files = {
                "sintaksis/agac.h": "",
                "icraci/cagiris.h": '#include "icraci/yardim.h"\n',
                "icraci/yardim.h": '#include "sintaksis/agac.h"\n',
                "api/icra.h": '#pragma once\n#include "icraci/cagiris.h"\n',
            }
            for name, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(qatlar.check(src), [
                "src/api/icra.h:2: the module interface reaches what modules may not "
                "see: icraci/cagiris.h → icraci/yardim.h → sintaksis/agac.h"
            ])


if __name__ == "__main__":
    unittest.main()
