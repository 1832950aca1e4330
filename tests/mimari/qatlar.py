#!/usr/bin/env python3
"""Checks that the folders of src/ include one another in one direction only.

Every `#include "…"` line of src/ is read (system headers in <…> are not
ours to check) and judged by the folder of the file that holds it. The
folders are layers, from the bottom up:

    ortaq/       shared support
    deyer/       values and records
    menbe/       sources and diagnostics
    lekser/      tokens, lexer, macros
    sintaksis/   syntax tree, parser
    emeliyyat/   operations on values, display, argument readers
    muhit/       scopes and the per-thread run switches
    elanlar/     the runtime's functions that the modules call, declared
                 once: the runtime defines them, the interface shows them
    icra/        the runtime, one layer: the evaluator (icraci/), generators,
                 tasks, channels and actors (asinxron/), methods of the
                 built-in types (metodlar/), classes and members (sinif/)
                 and the global builtins (kitabxana/), which call one
                 another back
    vm/          compiler and virtual machine
    api/         the module interface
    modullar/    the standard modules: the registry on top of one folder
                 per module group
    komanda/     the command line

Five rules, each breach printed as "src/file:line: why" (status 1):

1. A file includes only its own folder and the folders below it: no
   include runs back up, and no folder is excepted.
2. A standard module includes only api/, ortaq/ and other modules.
3. The module interface (the headers of api/) reaches, at any depth, only
   api/, the declarations (elanlar/), the value core below them (deyer/,
   emeliyyat/, ortaq/) and the place of a span (menbe/yer_metni.h):
   nothing of the evaluator, its neighbours, the machine or the rest of
   the front end. The .cpp files of api/ may include the evaluator: they
   sit above it.
4. The declarations (elanlar/) reach, at any depth, only the value core
   and one another, so that neither the runtime nor the modules see more
   through them.
5. No include cycle between two folders, whatever their order above: every
   include that joins two folders of a cycle is named. Each top folder is
   one folder (the runtime, icra/, with its subfolders), and so is every
   module group; a cycle inside one folder is allowed.

    qatlar.py [SRC]            check SRC (default: the src/ beside tests/)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

ORDER = [
    "ortaq", "deyer", "menbe", "lekser", "sintaksis", "emeliyyat", "muhit", "elanlar", "icra", "vm",
    "api", "modullar", "komanda",
]
RANK = {name: rank for rank, name in enumerate(ORDER)}
MODULES_MAY_INCLUDE = {"api", "ortaq", "modullar"}
INTERFACE_MAY_REACH = {"api", "elanlar", "deyer", "emeliyyat", "ortaq"}
INTERFACE_MAY_REACH_FILES = {"menbe/yer_metni.h"}
DECLARATIONS_MAY_REACH = {"elanlar", "deyer", "emeliyyat", "ortaq"}


def interface_may_reach(path):
    return top_of(path) in INTERFACE_MAY_REACH or path in INTERFACE_MAY_REACH_FILES


def declarations_may_reach(path):
    return top_of(path) in DECLARATIONS_MAY_REACH


def top_of(path):
    """The top folder of a path relative to src/ ("" for a file at the top)."""
    return path.split("/", 1)[0] if "/" in path else ""


def folder_of(path):
    """The folder a file belongs to for the cycle rule: its top folder, or
    modullar/<group> for a module group's file."""
    parts = path.split("/")
    if parts[0] == "modullar" and len(parts) > 2:
        return "modullar/" + parts[1]
    return top_of(path)


def breach_of(path, target):
    """Why `path` may not include `target` by rules 1 to 4, or None."""
    top, target_top = top_of(path), top_of(target)
    if top not in RANK:
        return "a file outside the known folders"
    if target_top not in RANK:
        return "includes a file outside the known folders"
    if top == "modullar" and target_top not in MODULES_MAY_INCLUDE:
        return f"a standard module includes {target_top}/ (modules see only api/, ortaq/ and modullar/)"
    if top == "elanlar" and not declarations_may_reach(target):
        return (f"the declarations include {target_top}/ (they may reach only elanlar/, deyer/, "
                "emeliyyat/ and ortaq/)")
    if top == "api" and path.endswith(".h") and not interface_may_reach(target):
        return (f"the module interface includes {target_top}/ (it may reach only api/, elanlar/, "
                "deyer/, emeliyyat/, ortaq/ and menbe/yer_metni.h)")
    if RANK[target_top] > RANK[top]:
        return f"{top}/ includes {target_top}/, a folder above it"
    return None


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


def interface_chain(includes, start, may_reach):
    """The include chain from `start` to the first file that `may_reach`
    refuses, or None."""
    parent = {start: None}
    queue = [start]
    while queue:
        current = queue.pop(0)
        if not may_reach(current):
            chain = []
            while current is not None:
                chain.append(current)
                current = parent[current]
            return list(reversed(chain))
        for _, target in includes.get(current, []):
            if target in includes and target not in parent:
                parent[target] = current
                queue.append(target)
    return None


def folder_cycles(includes):
    """The folders in each include cycle between folders (strongly connected
    groups of two or more), in a fixed order."""
    graph = {}
    for path, found in includes.items():
        for _, target in found:
            if target in includes and folder_of(path) != folder_of(target):
                graph.setdefault(folder_of(path), set()).add(folder_of(target))
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(start):
        # Tarjan's algorithm without recursion: (node, iterator of its edges).
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in index:
                    index[target] = low[target] = len(index)
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph.get(target, ())))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(groups)


def check(src):
    """The breaches, as "src/file:line: message" texts, in file order."""
    includes = read_includes(src)
    breaches = []
    for path in sorted(includes):
        for number, target in includes[path]:
            if target not in includes:
                continue  # not ours (a generated or system file)
            why = breach_of(path, target)
            if why:
                breaches.append(f"src/{path}:{number}: {why}: `{target}`")
            elif top_of(path) == "elanlar":
                chain = interface_chain(includes, target, declarations_may_reach)
                if chain:
                    breaches.append(
                        f"src/{path}:{number}: the declarations reach what they may not: "
                        f"{' → '.join(chain)}")
            elif path.startswith("api/") and path.endswith(".h"):
                chain = interface_chain(includes, target, interface_may_reach)
                if chain:
                    breaches.append(
                        f"src/{path}:{number}: the module interface reaches what modules may "
                        f"not see: {' → '.join(chain)}")
    # Every include that joins two folders of one cycle, whatever the rules
    # above said of it: the folders' order cannot excuse a cycle.
    for group in folder_cycles(includes):
        members = set(group)
        for path in sorted(includes):
            for number, target in includes[path]:
                if target not in includes:
                    continue
                source, dest = folder_of(path), folder_of(target)
                if source != dest and source in members and dest in members:
                    breaches.append(
                        f"src/{path}:{number}: include cycle between the folders "
                        f"{', '.join(group)}: `{target}`")
    return breaches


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
