#!/usr/bin/env python3
"""The layer rule, checked: every #include "..." of the product code must
point to its own layer or to a layer its row of the table in docs/DESIGN.md
allows, and no two units (the files that share a base name, X.h and X.cpp)
may include each other, directly or around a cycle.

Usage: scripts/check_layers.py [--root DIR]

Prints one line per fault (file:line and why) and exits 1 when there is any,
0 when the tree keeps the rule.
"""
import argparse
import os
import re
import subprocess
import sys

# The product code; tests and benchmarks may include what they test.
PRODUCT_ROOTS = ("platform", "lib", "engine", "app", "tools")
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
TABLE_BEGIN = "<!-- layers -->"
TABLE_END = "<!-- /layers -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class TableError(Exception):
    pass


def read_table(design_path):
    """The rows of the layer table: {folder: [allowed entries]}. An entry
    "X" allows the row X; "X/*" allows X and every row under it."""
    try:
        with open(design_path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise TableError(f"{design_path}: cannot be read ({e.strerror})")
    begin, end = text.find(TABLE_BEGIN), text.find(TABLE_END)
    if begin < 0 or end < begin:
        raise TableError(f"{design_path}: no layer table between {TABLE_BEGIN} and {TABLE_END}")
    rows = {}
    for line in text[begin + len(TABLE_BEGIN):end].splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue  # the heading, its rule, or prose
        folder = cells[0].strip("`")
        uses = [u.strip().strip("`") for u in cells[2].split(",")]
        rows[folder] = [u for u in uses if u and u != "nothing"]
    if not rows:
        raise TableError(f"{design_path}: the layer table has no rows")
    for folder, uses in rows.items():
        for use in uses:
            base = use.removesuffix("/*")
            if not any(r == base or (use != base and r.startswith(base + "/")) for r in rows):
                raise TableError(f"{design_path}: row {folder} may use {use}, which names no row of the table")
    return rows


def product_files(root):
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "--", *PRODUCT_ROOTS],
                                capture_output=True, text=True, check=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for top in PRODUCT_ROOTS:
            for folder, _, names in os.walk(os.path.join(root, top)):
                listed += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(f for f in listed if f.endswith(SOURCE_SUFFIXES))


def row_of(path, rows):
    """The most specific row whose folder holds the file, or None."""
    folder = os.path.dirname(path)
    while folder:
        if folder in rows:
            return folder
        folder = os.path.dirname(folder)
    return None


def allows(uses, target_row):
    for use in uses:
        if use.endswith("/*"):
            base = use[:-2]
            if target_row == base or target_row.startswith(base + "/"):
                return True
        elif target_row == use:
            return True
    return False


def resolve(root, including, spelled):
    """The repository path an include names: from the root, as the product
    writes them, else beside the including file; None when neither exists."""
    for candidate in (spelled, os.path.join(os.path.dirname(including), spelled)):
        candidate = os.path.normpath(candidate)
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def find_cycles(edges):
    """The strongly connected components of more than one unit (Tarjan's
    algorithm, iterative so that deep graphs need no deep recursion)."""
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, ())))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))
    return cycles


def check(root):
    faults = []
    try:
        rows = read_table(os.path.join(root, "docs", "DESIGN.md"))
    except TableError as e:
        return [str(e)]
    unit_edges = {}
    where = {}  # (unit, unit) -> the first include line that makes the edge
    unplaced = set()
    for path in product_files(root):
        row = row_of(path, rows)
        if row is None:
            folder = os.path.dirname(path)
            if folder not in unplaced:
                unplaced.add(folder)
                faults.append(f"{path}: its folder {folder} has no row in the layer table (docs/DESIGN.md)")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = resolve(root, path, match.group(1))
            if target is None:
                faults.append(f"{path}:{number}: includes \"{match.group(1)}\", which is no file of the tree")
                continue
            target_row = row_of(target, rows)
            if target_row is None:
                if not target.startswith(PRODUCT_ROOTS):
                    faults.append(f"{path}:{number}: includes {target}, which is outside the product code")
                continue  # reported with its own folder
            if target_row != row and not allows(rows[row], target_row):
                faults.append(f"{path}:{number}: includes {target}: {row} may not use {target_row}")
            a, b = unit_of(path), unit_of(target)
            if a != b:
                unit_edges.setdefault(a, set()).add(b)
                where.setdefault((a, b), f"{path}:{number}")
    for cycle in find_cycles(unit_edges):
        members = set(cycle)
        links = sorted(where[(a, b)] for a in cycle for b in unit_edges.get(a, ()) if b in members)
        faults.append(f"units that include each other: {', '.join(cycle)} (through {', '.join(links)})")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    root = os.path.normpath(parser.parse_args().root)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"The layer rule is broken in {len(faults)} place(s); the table is in docs/DESIGN.md.",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
