#!/usr/bin/python3
"""Checks that folders depend one way: no file includes a header of a folder above its own.

The order is read from the build, never repeated here:
  - the top-level folders from the root CMakeLists.txt (DUD_ALL_PARTS), grouped into the layers
    below (platform utilities, libraries, the SDK, the device layer, the Core, the programs);
  - the Core's folders from core/CMakeLists.txt (DUD_CORE_FOLDERS), bottom up.

A file may include headers of its own folder and of folders listed before it; every other include
of a header of the tree is an upward include. Includes are resolved to the file they name (the
includer's folder first, then every include folder of the tree), so a header counts for the folder
that holds it, whatever its include path says. A folder's tests follow its rule, and may use besides
the shared test support (tests/support) and the simulated instruments (platform/devices' sim).

Usage: layercheck.py [--root DIR] [--allow FILE] [--graph] [--list]
  --allow FILE  upward includes still to cut, one "includer -> header" a line; the check fails on
                any upward include not listed and on any listed line that no longer occurs, so
                the list only shrinks.
  --graph       print the folder-level include graph and its cycles instead of checking.
  --list        print every upward include in the --allow format.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inl', '.ipp')
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Top-level layers, bottom up; within a layer the order of DUD_ALL_PARTS holds.
TOP_LAYERS = [
    ('platform utilities', lambda p: p.startswith('platform/') and p not in ('platform/devices',
                                                                            'platform/instrbus')),
    ('libraries', lambda p: p in ('buslink', 'platform/instrbus', 'netcalc', 'plotkit', 'wattprobe', 'modhost',
                                  'framekeeper', 'skinset')),
    ('SDK', lambda p: p == 'hwcontrol'),
    ('device layer', lambda p: p == 'platform/devices'),
    ('Core', lambda p: p == 'core'),
    ('programs and cross-deliverable tests', lambda p: True),
]


def cmake_list(path, variable):
    """The items of `set(<variable> ...)` in a CMake file, comments dropped."""
    with open(path, encoding='utf-8') as f:
        text = re.sub(r'#[^\n]*', '', f.read())
    match = re.search(r'set\(\s*' + variable + r'\b(.*?)\)', text, re.S)
    if not match:
        sys.exit(f'{path}: no set({variable} ...)')
    return match.group(1).split()


def folder_order(root):
    """Every folder with its rank: a folder may include folders of a lower or equal rank only
    when it is itself (equal rank) or listed before it (lower rank)."""
    parts = cmake_list(os.path.join(root, 'CMakeLists.txt'), 'DUD_ALL_PARTS')
    layered = []
    for index, (_, member) in enumerate(TOP_LAYERS):
        for part in parts:
            if member(part) and part not in [p for p, _ in layered]:
                layered.append((part, index))
    order = []
    for part, _ in layered:
        if part == 'core':
            for folder in cmake_list(os.path.join(root, 'core', 'CMakeLists.txt'),
                                     'DUD_CORE_FOLDERS'):
                order.append('core/' + folder)
            order.append('core')  # files of the Core outside its folders (none expected)
        else:
            order.append(part)
    return {folder: rank for rank, folder in enumerate(order)}


def folder_of(path, ranks):
    """The listed folder that holds a file: the longest listed prefix of its path."""
    best = None
    for folder in ranks:
        if path == folder or path.startswith(folder + '/'):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root):
    skip = {'.git', 'build'}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames
                       if not (rel == '.' and (d in skip or d.startswith('build')))
                       and not d.startswith('.')]
        for name in filenames:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel, name))


class Resolver:
    """Finds the file an include names: beside the includer, else by its path under any folder
    of the tree (an include folder, a source folder)."""

    def __init__(self, files):
        self.files = set(files)
        self.by_name = defaultdict(list)
        for path in files:
            self.by_name[os.path.basename(path)].append(path)

    def resolve(self, includer, name, quoted):
        name = os.path.normpath(name)
        if quoted:
            beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
            if beside in self.files:
                return beside
        candidates = [p for p in self.by_name.get(os.path.basename(name), [])
                      if p == name or p.endswith('/' + name)]
        if not candidates:
            return None
        if len(candidates) == 1:
            return candidates[0]
        # Several headers of one name: the one in the includer's own top folder, then one under
        # an include folder.
        top = includer.split('/')[0]
        for test in (lambda p: p.split('/')[0] == top and '/include/' in p,
                     lambda p: p.split('/')[0] == top,
                     lambda p: '/include/' in p):
            chosen = [p for p in candidates if test(p)]
            if len(chosen) == 1:
                return chosen[0]
            if chosen:
                candidates = chosen
        return sorted(candidates)[0]


def includes(root, ranks):
    """(includer, header, includer's folder, header's folder) for every include of the tree that
    crosses folders."""
    files = [p for p in source_files(root) if folder_of(p, ranks)]
    resolver = Resolver(files)
    for path in sorted(files):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for quote, name in INCLUDE_RE.findall(text):
            header = resolver.resolve(path, name, quote == '"')
            if header is None:
                continue
            a, b = folder_of(path, ranks), folder_of(header, ranks)
            if a != b:
                yield path, header, a, b


def is_test(path):
    parts = path.split('/')
    return 'tests' in parts[:-1] or parts[0] == 'bench'


def test_peer(path):
    """Headers every test may use whatever its folder: the shared test support, and the
    simulated instruments the tests run the SDK and the Core against end to end."""
    return path.startswith('tests/support/') or (
        path.startswith('platform/devices/') and 'sim' in path.split('/')[2:-1])


def upward(root, ranks):
    return sorted({(p, h) for p, h, a, b in includes(root, ranks)
                   if ranks[b] > ranks[a] and not (is_test(p) and test_peer(h))})


def print_graph(root, ranks):
    edges = defaultdict(lambda: defaultdict(int))
    for includer, header, a, b in includes(root, ranks):
        if not (is_test(includer) and test_peer(header)):
            edges[a][b] += 1
    for a in sorted(edges, key=ranks.get):
        for b in sorted(edges[a], key=ranks.get):
            mark = '  UP' if ranks[b] > ranks[a] else ''
            print(f'{a} -> {b} ({edges[a][b]}){mark}')
    edges = {a: dict(e) for a, e in edges.items()}
    pairs = sorted({tuple(sorted((a, b))) for a in edges for b in edges[a] if a in edges.get(b, {})})
    print(f'\n{len(pairs)} pairs of folders include each other:')
    for a, b in pairs:
        print(f'  {a} <-> {b} ({edges[a][b]}/{edges[b][a]})')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--allow')
    parser.add_argument('--graph', action='store_true')
    parser.add_argument('--list', action='store_true')
    args = parser.parse_args()
    ranks = folder_order(args.root)
    if args.graph:
        print_graph(args.root, ranks)
        return 0
    found = upward(args.root, ranks)
    if args.list:
        for includer, header in found:
            print(f'{includer} -> {header}')
        return 0
    allowed = set()
    if args.allow and os.path.exists(args.allow):
        with open(args.allow, encoding='utf-8') as f:
            for line in f:
                line = line.split('#', 1)[0].strip()
                if line:
                    includer, _, header = line.partition(' -> ')
                    allowed.add((includer.strip(), header.strip()))
    failed = False
    for includer, header in found:
        if (includer, header) not in allowed:
            print(f'{includer}: includes {header}, a header of '
                  f'{folder_of(header, ranks)}, which lies above {folder_of(includer, ranks)}')
            failed = True
    for includer, header in sorted(allowed - set(found)):
        print(f'{args.allow}: "{includer} -> {header}" no longer occurs; remove the line')
        failed = True
    if failed:
        print('Folders depend one way: a folder includes only its own headers and those of the '
              'folders listed before it (core/CMakeLists.txt, CMakeLists.txt).')
        return 1
    print(f'{len(ranks)} folders, no upward include'
          + (f' beyond the {len(allowed)} still listed in {args.allow}' if allowed else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main())
