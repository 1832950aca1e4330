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
    "ortaq/metn.h", "agac.h", "parser.cpp", "elifba.h", "unikod.h", "komanda.cpp", "main.cpp",
    "icraci/deyer.h", "icraci/icraci.h", "icraci/icraci_daxili.h", "icraci/muhit.h",
    "icraci/gosterim.cpp", "icraci/api/yerli.h", "vm/mod.h", "vm/masin.h", "vm/masin.cpp",
    "modullar/json.cpp", "modullar/json.h",
]

# (file, included path, expected words of the breach, or None when allowed)
CASES = [
    ("modullar/json.cpp", "icraci/api/yerli.h", None),
    ("modullar/json.cpp", "modullar/json.h", None),
    ("modullar/json.cpp", "ortaq/metn.h", None),
    ("modullar/json.cpp", "elifba.h", None),
    ("modullar/json.cpp", "icraci/deyer.h", "outside its module interface"),
    ("modullar/json.cpp", "icraci/icraci_daxili.h", "outside its module interface"),
    ("modullar/json.h", "agac.h", "a standard module includes the front end"),
    ("modullar/json.cpp", "vm/mod.h", "a standard module includes the machine"),
    ("parser.cpp", "icraci/deyer.h", "the front end includes the runtime"),
    ("agac.h", "vm/mod.h", "the front end includes the machine"),
    ("parser.cpp", "komanda.cpp", "includes the command line"),
    ("ortaq/metn.h", "agac.h", "shared support includes a layer above it"),
    ("icraci/gosterim.cpp", "modullar/json.h", "the runtime includes a standard module"),
    ("icraci/gosterim.cpp", "vm/masin.h", "the machine's internals"),
    ("icraci/gosterim.cpp", "vm/mod.h", None),
    ("icraci/gosterim.cpp", "agac.h", None),
    ("vm/masin.cpp", "icraci/icraci_daxili.h", None),
    ("vm/masin.cpp", "modullar/json.h", "the machine includes a standard module"),
    ("komanda.cpp", "modullar/json.h", None),
    ("icraci/api/yerli.h", "icraci/deyer.h", None),
    ("icraci/api/yerli.h", "icraci/muhit.h", "the module interface reaches"),
    ("icraci/api/yerli.h", "unikod.h", None),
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
                "agac.h": "",
                "icraci/cagiris.h": '#include "icraci/yardim.h"\n',
                "icraci/yardim.h": '#include "agac.h"\n',
                "icraci/api/icra.h": '#pragma once\n#include "icraci/cagiris.h"\n',
            }
            for name, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(qatlar.check(src), [
                "src/icraci/api/icra.h:2: the module interface reaches what modules may not "
                "see: icraci/cagiris.h → icraci/yardim.h → agac.h"
            ])


if __name__ == "__main__":
    unittest.main()
