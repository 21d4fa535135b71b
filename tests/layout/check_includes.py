#!/usr/bin/env python3
"""Checks that the launcher's includes point one way:

    launcher -> cache -> archive, paths, supervision -> common -> platform

A file may include its own room and the rooms below it; a test beside the
code may also include tests/. Headers without a room (the generated
onefile_format.h and onefile_identity_config.h) include nothing and may be
included anywhere. A module, a header and the source of the same name, must
not include another that includes it back, directly or round a longer loop.

    check_includes.py <source root>

Prints each fault and exits with 1 when there is one.
"""
import os
import re
import sys

# What each room may include besides the leaf headers without a room.
ALLOWED = {
    "launcher": {"launcher", "cache", "archive", "paths", "supervision",
                 "common", "platform"},
    "cache": {"cache", "archive", "paths", "supervision", "common",
              "platform"},
    "archive": {"archive", "common", "platform"},
    "paths": {"paths", "common", "platform"},
    "supervision": {"supervision", "common", "platform"},
    "common": {"common", "platform"},
    "platform": {"platform"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    """Every header and source of the rooms, as paths relative to `root`."""
    for room in sorted(ALLOWED):
        folder = os.path.join(root, room)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith((".h", ".cc")):
                yield room + "/" + name


def module_of(path):
    return os.path.splitext(path)[0]


def faults_in(root):
    faults = []
    edges = {}
    for path in sources(root):
        room = path.split("/")[0]
        is_test = path.endswith("_test.cc")
        with open(os.path.join(root, path), encoding="utf-8") as source:
            included = INCLUDE.findall(source.read())
        for target in included:
            if "/" not in target:
                continue
            target_room = target.split("/")[0]
            allowed = ALLOWED[room] | ({"tests"} if is_test else set())
            if target_room not in allowed:
                faults.append(f"{path} includes {target}: {room}/ may not "
                              f"include {target_room}/")
            if target_room in ALLOWED and module_of(target) != module_of(path):
                edges.setdefault(module_of(path), set()).add(module_of(target))
    faults.extend(loops_in(edges))
    return faults


def loops_in(edges):
    """Each loop of modules including one another, once."""
    loops = []
    state = {}  # module -> "open" while on the path, "done" afterwards
    path = []

    def visit(module):
        state[module] = "open"
        path.append(module)
        for target in sorted(edges.get(module, ())):
            if state.get(target) == "open":
                loop = path[path.index(target):] + [target]
                loops.append("modules include each other: " +
                             " -> ".join(loop))
            elif target not in state:
                visit(target)
        path.pop()
        state[module] = "done"

    for module in sorted(edges):
        if module not in state:
            visit(module)
    return loops


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_includes.py <source root>")
    faults = faults_in(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("includes point one way: launcher -> cache -> archive, paths, supervision "
          "-> common -> platform")
    return 0


if __name__ == "__main__":
    sys.exit(main())
