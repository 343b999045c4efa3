#!/usr/bin/env python3
"""Include-direction check: a folder uses only the folders listed before it.

The order is the folder table of docs/ARCHITECTURE.md ("Layers and folders"):
every folder written in backticks in a row's first cell is a layer, in the
order the table lists them (left to right within a row). A source file
belongs to the layer whose folder is the longest prefix of its path; it may
include headers of its own layer and of the layers listed before it; test
code (`*_test.cpp`, `test_support.h`) may also include the local service of
`testing/`. Every
.h and .cpp file of the repository must belong to a layer, so a new folder
is added to the table (in its place) before it holds code.

Usage: scripts/check_layers.py [repository root]. Exits 1 and names each
offending include when the direction is broken.
"""
import pathlib
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
FOLDER = re.compile(r"`([A-Za-z0-9_./-]+/?)`")
# Tests of every layer may talk to the local stand-in of the remote services.
TEST_FIXTURES = "testing"


def is_test_code(path):
    return path.endswith("_test.cpp") or path.endswith("/test_support.h")


def layer_order(root):
    text = (root / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8")
    section = text.split("## Layers and folders", 1)[-1].split("\n## ", 1)[0]
    order = []
    for line in section.splitlines():
        if not line.startswith("|"):
            continue
        first_cell = line.split("|")[1]
        for name in FOLDER.findall(first_cell):
            folder = name.rstrip("/")
            if folder and folder not in order:
                order.append(folder)
    return order


def layer_of(path, order):
    best = None
    for rank, folder in enumerate(order):
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(order[best]):
                best = rank
    return best


def sources(root):
    listed = subprocess.run(
        ["git", "-C", str(root), "ls-files", "--cached", "--others", "--exclude-standard", "--", "*.h", "*.cpp"],
        check=True, capture_output=True, text=True).stdout.split()
    return [p for p in listed if (root / p).exists()]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    order = layer_order(root)
    if len(order) < 2:
        print("check_layers: no folder table found in docs/ARCHITECTURE.md")
        return 1
    problems = []
    for path in sources(root):
        own = layer_of(path, order)
        if own is None:
            problems.append(f"{path}: not in a folder of the layer table in docs/ARCHITECTURE.md")
            continue
        lines = (root / path).read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            used = layer_of(match.group(1), order)
            if used is not None and used > own and not (is_test_code(path) and order[used] == TEST_FIXTURES):
                problems.append(f'{path}:{number}: includes "{match.group(1)}": layer {order[used]}/ comes after '
                                f"{order[own]}/, which uses only the folders listed before it")
    for p in problems:
        print(p)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layer order of docs/ARCHITECTURE.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
