#!/usr/bin/env python3
"""The layer check against a small tree with planted includes: each breach
must be reported at its file and line with its reason, and each allowed
include must pass."""

import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qatlar  # noqa: E402

# Files every case starts from; each holds one harmless line first, so a
# planted include lands on line 2.
TREE = [
    "ortaq/metn.h", "menbe/menbe.h", "sintaksis/agac.h", "sintaksis/parser.cpp",
    "deyer/deyer.h", "emeliyyat/gosterim.cpp", "icra/icraci/icraci.h", "muhit/muhit.h",
    "icra/asinxron/gorev.h", "icra/metodlar/metodlar.h", "icra/sinif/sinifler.h",
    "icra/kitabxana/kitabxana.h",
    "vm/mod.h", "vm/masin.cpp", "api/yerli.h", "api/icra.cpp", "elanlar/icra_funksiyalari.h",
    "elanlar/metod_funksiyalari.h", "api/deyer_cevirme.h", "menbe/yer_metni.h",
    "modullar/qeydiyyat.cpp", "modullar/json/json.cpp", "modullar/json/json.h",
    "modullar/veb/veb.h", "modullar/kit/kit.h", "komanda/komanda.cpp",
]

# (file, included path, expected words of the breach, or None when allowed)
CASES = [
    # Rule 1: each folder on its own folder and the folders below it.
    ("icra/icraci/icraci.h", "muhit/muhit.h", None),
    ("icra/icraci/icraci.h", "deyer/deyer.h", None),
    ("vm/masin.cpp", "icra/kitabxana/kitabxana.h", None),
    ("icra/sinif/sinifler.h", "icra/metodlar/metodlar.h", None),
    # The runtime is one layer: its rooms call one another back.
    ("icra/icraci/icraci.h", "icra/asinxron/gorev.h", None),
    ("icra/metodlar/metodlar.h", "icra/sinif/sinifler.h", None),
    ("komanda/komanda.cpp", "modullar/json/json.h", None),
    ("komanda/komanda.cpp", "vm/mod.h", None),
    ("ortaq/metn.h", "menbe/menbe.h", "ortaq/ includes menbe/, a folder above it"),
    # The value core sits on shared support alone, below the front end.
    ("deyer/deyer.h", "ortaq/metn.h", None),
    ("sintaksis/parser.cpp", "deyer/deyer.h", None),
    ("deyer/deyer.h", "sintaksis/agac.h", "deyer/ includes sintaksis/, a folder above it"),
    ("deyer/deyer.h", "menbe/menbe.h", "deyer/ includes menbe/, a folder above it"),
    ("deyer/deyer.h", "emeliyyat/gosterim.cpp", "deyer/ includes emeliyyat/, a folder above it"),
    ("icra/icraci/icraci.h", "vm/mod.h", "icra/ includes vm/, a folder above it"),
    ("muhit/muhit.h", "vm/mod.h", "muhit/ includes vm/, a folder above it"),
    ("icra/sinif/sinifler.h", "komanda/komanda.cpp", "icra/ includes komanda/, a folder above it"),
    ("vm/masin.cpp", "api/yerli.h", "vm/ includes api/, a folder above it"),
    # The runtime's functions that the modules call are declared once, in
    # the declarations below the runtime; the runtime includes nothing of
    # api/, which sits above it.
    ("icra/icraci/icraci.h", "elanlar/icra_funksiyalari.h", None),
    ("icra/metodlar/metodlar.h", "elanlar/metod_funksiyalari.h", None),
    ("vm/masin.cpp", "elanlar/icra_funksiyalari.h", None),
    ("icra/kitabxana/kitabxana.h", "api/yerli.h", "icra/ includes api/, a folder above it"),
    ("icra/asinxron/gorev.h", "api/deyer_cevirme.h", "icra/ includes api/, a folder above it"),
    ("icra/sinif/sinifler.h", "api/icra.cpp", "icra/ includes api/, a folder above it"),
    ("muhit/muhit.h", "elanlar/metod_funksiyalari.h", "muhit/ includes elanlar/, a folder above it"),
    ("modullar/json/json.cpp", "elanlar/icra_funksiyalari.h", "a standard module includes elanlar/"),
    ("emeliyyat/gosterim.cpp", "modullar/json/json.h", "emeliyyat/ includes modullar/"),
    ("modullar/json/json.cpp", "komanda/komanda.cpp", "a standard module includes komanda/"),
    # Rule 2: modules on the interface, shared support and other modules.
    ("modullar/json/json.cpp", "api/yerli.h", None),
    ("modullar/json/json.cpp", "ortaq/metn.h", None),
    ("modullar/json/json.cpp", "modullar/kit/kit.h", None),
    ("modullar/qeydiyyat.cpp", "modullar/json/json.h", None),
    ("modullar/json/json.cpp", "deyer/deyer.h", "a standard module includes deyer/"),
    ("modullar/json/json.h", "icra/icraci/icraci.h", "a standard module includes icra/"),
    ("modullar/json/json.cpp", "sintaksis/agac.h", "a standard module includes sintaksis/"),
    ("modullar/json/json.cpp", "vm/mod.h", "a standard module includes vm/"),
    # Rule 3: the interface's headers on the value core; its .cpp files
    # sit above the evaluator.
    ("api/yerli.h", "deyer/deyer.h", None),
    ("api/yerli.h", "ortaq/metn.h", None),
    ("api/icra.cpp", "icra/icraci/icraci.h", None),
    ("api/icra.cpp", "sintaksis/parser.cpp", None),
    ("api/yerli.h", "muhit/muhit.h", "the module interface includes muhit/"),
    ("api/yerli.h", "icra/kitabxana/kitabxana.h", "the module interface includes icra/"),
    ("api/yerli.h", "menbe/menbe.h", "the module interface includes menbe/"),
    ("api/yerli.h", "menbe/yer_metni.h", None),
    ("api/yerli.h", "elanlar/icra_funksiyalari.h", None),
    # Rule 4: the declarations on the value core and one another.
    ("elanlar/icra_funksiyalari.h", "deyer/deyer.h", None),
    ("elanlar/icra_funksiyalari.h", "emeliyyat/gosterim.cpp", None),
    ("elanlar/icra_funksiyalari.h", "elanlar/metod_funksiyalari.h", None),
    ("elanlar/icra_funksiyalari.h", "api/yerli.h", "the declarations include api/"),
    ("elanlar/metod_funksiyalari.h", "menbe/yer_metni.h", "the declarations include menbe/"),
    ("elanlar/metod_funksiyalari.h", "muhit/muhit.h", "the declarations include muhit/"),
    ("elanlar/icra_funksiyalari.h", "icra/icraci/icraci.h", "the declarations include icra/"),
]


def make_tree(src, files):
    for name, text in files.items():
        full = os.path.join(src, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class LayerCheck(unittest.TestCase):
    def test_planted_includes(self):
        for path, target, expected in CASES:
            with self.subTest(path=path, target=target), tempfile.TemporaryDirectory() as src:
                make_tree(src, {name: "#pragma once\n" for name in TREE})
                with open(os.path.join(src, path), "a", encoding="utf-8") as f:
                    f.write(f'#include "{target}"\n')
                breaches = qatlar.check(src)
                if expected is None:
                    self.assertEqual(breaches, [])
                else:
                    self.assertEqual(len(breaches), 1, breaches)
                    self.assertTrue(breaches[0].startswith(f"src/{path}:2: "), breaches[0])
                    self.assertIn(expected, breaches[0])

    def test_interface_reached_through_the_value_core(self):
        # The interface includes a value-core header, which the order lets
        # reach the syntax tree: the interface must not see it.
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "sintaksis/agac.h": "",
                "emeliyyat/vahid.h": '#include "emeliyyat/yardim.h"\n',
                "emeliyyat/yardim.h": '#include "sintaksis/agac.h"\n',
                "api/deyerler.h": '#pragma once\n#include "emeliyyat/vahid.h"\n',
            })
            self.assertEqual(qatlar.check(src), [
                "src/api/deyerler.h:2: the module interface reaches what modules may not "
                "see: emeliyyat/vahid.h → emeliyyat/yardim.h → sintaksis/agac.h"
            ])

    def test_declarations_reached_through_the_value_core(self):
        # One declaration header includes the other, which includes a
        # value-core header that the order lets reach the syntax tree:
        # neither header may see it.
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "sintaksis/agac.h": "",
                "emeliyyat/vahid.h": '#include "sintaksis/agac.h"\n',
                "elanlar/metod_funksiyalari.h": '#include "emeliyyat/vahid.h"\n',
                "elanlar/icra_funksiyalari.h": '#pragma once\n#include "elanlar/metod_funksiyalari.h"\n',
            })
            self.assertEqual(qatlar.check(src), [
                "src/elanlar/icra_funksiyalari.h:2: the declarations reach what they may not: "
                "elanlar/metod_funksiyalari.h → emeliyyat/vahid.h → sintaksis/agac.h",
                "src/elanlar/metod_funksiyalari.h:1: the declarations reach what they may not: "
                "emeliyyat/vahid.h → sintaksis/agac.h",
            ])

    def test_runtime_and_interface_meet_at_the_declarations(self):
        # The runtime includes the declarations and the interface's .cpp
        # files include the runtime: no cycle, since the declarations sit
        # below both. With the declarations inside api/, as they once were,
        # the same includes close a cycle between icra/ and api/: the
        # include that runs up and the one that closes the cycle are named.
        files = {
            "deyer/deyer.h": "",
            "elanlar/icra_funksiyalari.h": '#include "deyer/deyer.h"\n',
            "api/icra.h": '#include "elanlar/icra_funksiyalari.h"\n',
            "api/icra.cpp": '#include "api/icra.h"\n#include "icra/icraci/cixis.h"\n',
            "icra/icraci/cixis.h": '#include "elanlar/icra_funksiyalari.h"\n',
        }
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, files)
            self.assertEqual(qatlar.check(src), [])
        del files["elanlar/icra_funksiyalari.h"]
        files["api/icra_funksiyalari.h"] = '#include "deyer/deyer.h"\n'
        files["api/icra.h"] = '#include "api/icra_funksiyalari.h"\n'
        files["icra/icraci/cixis.h"] = '#include "api/icra_funksiyalari.h"\n'
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, files)
            self.assertEqual(qatlar.check(src), [
                "src/icra/icraci/cixis.h:1: icra/ includes api/, a folder above it: "
                "`api/icra_funksiyalari.h`",
                "src/api/icra.cpp:2: include cycle between the folders api, icra: "
                "`icra/icraci/cixis.h`",
                "src/icra/icraci/cixis.h:1: include cycle between the folders api, icra: "
                "`api/icra_funksiyalari.h`",
            ])

    def test_cycle_between_top_folders_whatever_the_order(self):
        # Were an include up excused (an exception creeping back into the
        # order), the cycle it closes is still refused: every include
        # between the two folders is named, the one down too.
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "vm/mod.h": '#include "icra/icraci/icraci.h"\n',
                "icra/icraci/icraci.h": '#pragma once\n#include "vm/mod.h"\n',
                "muhit/muhit.h": "",
                "icra/sinif/sinifler.h": '#include "muhit/muhit.h"\n',
            })
            with mock.patch.object(qatlar, "breach_of", lambda path, target: None):
                self.assertEqual(qatlar.check(src), [
                    "src/icra/icraci/icraci.h:2: include cycle between the folders icra, vm: "
                    "`vm/mod.h`",
                    "src/vm/mod.h:1: include cycle between the folders icra, vm: "
                    "`icra/icraci/icraci.h`",
                ])

    def test_cycle_between_module_groups(self):
        # Groups share one rank, so only the cycle rule sees this: both
        # includes of the cycle are named; a third group below them is not.
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "modullar/kit/kit.h": "",
                "modullar/json/json.h": '#include "modullar/kit/kit.h"\n#include "modullar/veb/veb.h"\n',
                "modullar/veb/veb.h": '#pragma once\n#include "modullar/json/json.h"\n',
            })
            breaches = qatlar.check(src)
            self.assertEqual(breaches, [
                "src/modullar/json/json.h:2: include cycle between the folders "
                "modullar/json, modullar/veb: `modullar/veb/veb.h`",
                "src/modullar/veb/veb.h:2: include cycle between the folders "
                "modullar/json, modullar/veb: `modullar/json/json.h`",
            ])

    def test_cycle_through_the_registry(self):
        # The registry includes every group; a group that includes the
        # registry back closes a cycle.
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "modullar/qeydiyyat.h": "",
                "modullar/qeydiyyat.cpp": '#include "modullar/json/json.h"\n',
                "modullar/json/json.h": '#pragma once\n#include "modullar/qeydiyyat.h"\n',
            })
            breaches = qatlar.check(src)
            self.assertEqual(len(breaches), 2, breaches)
            self.assertTrue(breaches[0].startswith("src/modullar/json/json.h:2: include cycle"))
            self.assertTrue(breaches[1].startswith("src/modullar/qeydiyyat.cpp:1: include cycle"))

    def test_cycle_inside_one_folder_is_allowed(self):
        with tempfile.TemporaryDirectory() as src:
            make_tree(src, {
                "icra/icraci/a.h": '#include "icra/icraci/b.h"\n',
                "icra/icraci/b.h": '#include "icra/sinif/c.h"\n',
                "icra/sinif/c.h": '#include "icra/icraci/a.h"\n',
                "modullar/veb/a.h": '#include "modullar/veb/b.h"\n',
                "modullar/veb/b.h": '#include "modullar/veb/a.h"\n',
            })
            self.assertEqual(qatlar.check(src), [])


if __name__ == "__main__":
    unittest.main()
