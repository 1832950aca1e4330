#!/usr/bin/env python3
"""Checks that the layers of src/ include one another in one direction only.

Every `#include "…"` line of src/ is read (system headers in <…> are not
ours to check) and judged by the layer of the file that holds it:

    ortaq/            shared support      ortaq/
    front end         menbe/, lekser/,    ortaq/, front end
                      sintaksis/
    runtime           deyer/, emeliyyat/, ortaq/, front end, runtime,
                      icraci/, sinif/,    vm/mod.h (the bridge) alone of vm/
                      asinxron/,
                      kitabxana/,
                      metodlar/, api/
    vm/               the machine         ortaq/, front end, runtime, vm/
    modullar/         standard modules    ortaq/, api/, modullar/
    komanda/          command line        everything

The module interface (api/) must not lead to what modules may not see:
whatever it includes, followed to the end, stays clear of the front end,
the machine, the modules and the evaluator's own headers (scopes,
statements, its private header).

Every breach is printed as "file:line: …" and the status is 1.

    qatlar.py [SRC]            check SRC (default: the src/ beside tests/)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# The evaluator's own headers: scopes, statement execution and what its
# files share. The module interface must not reach them.
EVALUATOR_HEADERS = {"icraci/icraci.h", "icraci/icraci_daxili.h", "icraci/muhit.h"}
VM_BRIDGE = "vm/mod.h"
INTERFACE = "api/"
FRONT_END = {"menbe", "lekser", "sintaksis"}
RUNTIME = {"deyer", "emeliyyat", "icraci", "sinif", "asinxron", "kitabxana", "metodlar", "api"}


def layer_of(path):
    """The layer of a file, by its path relative to src/."""
    top = path.split("/", 1)[0] if "/" in path else None
    if top in ("ortaq", "vm", "modullar"):
        return top
    if top in FRONT_END:
        return "front end"
    if top in RUNTIME:
        return "icraci"
    if top == "komanda":
        return "command line"
    return "unknown"


def allowed(layer, target):
    """None when `layer` may include `target`, else why it may not."""
    target_layer = layer_of(target)
    if layer == "command line":
        return None
    if target_layer == "command line":
        return "includes the command line"
    if layer == "ortaq":
        return None if target_layer == "ortaq" else "shared support includes a layer above it"
    if layer == "front end":
        if target_layer in ("ortaq", "front end"):
            return None
        return "the front end includes " + {
            "icraci": "the runtime",
            "vm": "the machine",
            "modullar": "a standard module",
        }.get(target_layer, target_layer)
    if layer == "icraci":
        if target_layer == "modullar":
            return "the runtime includes a standard module"
        if target_layer == "vm" and target != VM_BRIDGE:
            return "the runtime includes the machine's internals (only vm/mod.h, the bridge)"
        return None
    if layer == "vm":
        return "the machine includes a standard module" if target_layer == "modullar" else None
    if layer == "modullar":
        if target_layer in ("ortaq", "modullar") or target.startswith(INTERFACE):
            return None
        if target_layer == "icraci":
            return "a standard module includes the runtime outside its module interface (api/)"
        return "a standard module includes " + {
            "front end": "the front end",
            "vm": "the machine",
        }.get(target_layer, target_layer)
    return "a file outside the known layers"


def forbidden_for_interface(target):
    """Whether the module interface may not reach `target`, at any depth."""
    target_layer = layer_of(target)
    if target_layer == "front end":
        return True
    return target_layer in ("vm", "modullar", "command line") or target in EVALUATOR_HEADERS


def read_includes(src):
    """{path: [(line number, included path)]} for every source file of src/."""
    includes = {}
    for directory, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            full = os.path.join(directory, name)
            path = os.path.relpath(full, src).replace(os.sep, "/")
            found = []
            with open(full, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if match:
                        found.append((number, match.group(1)))
            includes[path] = found
    return includes


def check(src):
    """The breaches, as "file:line: message" texts, in file order."""
    includes = read_includes(src)
    breaches = []
    for path in sorted(includes):
        layer = layer_of(path)
        for number, target in includes[path]:
            if target not in includes:
                continue  # not ours (a generated or system file)
            why = allowed(layer, target)
            if why:
                breaches.append(f"src/{path}:{number}: {why}: `{target}`")
    for path in sorted(p for p in includes if p.startswith(INTERFACE) and p.endswith(".h")):
        for number, target in includes[path]:
            chain = reach_forbidden(includes, target)
            if chain:
                route = " → ".join(chain)
                breaches.append(
                    f"src/{path}:{number}: the module interface reaches what modules may not "
                    f"see: {route}")
    return breaches


def reach_forbidden(includes, start):
    """The include chain from `start` to the first header the module
    interface may not reach, or None."""
    if start not in includes:
        return None
    parent = {start: None}
    queue = [start]
    while queue:
        current = queue.pop(0)
        if forbidden_for_interface(current):
            chain = []
            while current is not None:
                chain.append(current)
                current = parent[current]
            return list(reversed(chain))
        for _, target in includes[current]:
            if target in includes and target not in parent:
                parent[target] = current
                queue.append(target)
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "src")
    breaches = check(src)
    for breach in breaches:
        print(breach)
    if breaches:
        print(f"{len(breaches)} include(s) break the layers; see the README's Layout")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
