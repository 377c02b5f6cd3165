#!/usr/bin/python3
"""Checks that folders depend one way: no file includes a header of a folder above its own.

The order is read from the build, never repeated here:
  - the top-level folders from the root CMakeLists.txt: DUD_ALL_PARTS, bottom up, made of one list
    a layer (`${DUD_LAYER_<NAME>}`: the platform utilities, the libraries, the SDK, the device
    layer, the Core, the programs);
  - a top-level folder that lists its own folders bottom up in `DUD_<FOLDER>_FOLDERS` of its
    CMakeLists.txt (the Core's DUD_CORE_FOLDERS) stands for those folders in that order;
  - the headers every folder's tests may use whatever their layer from DUD_TEST_PEERS of the root
    CMakeLists.txt (the shared test support, the simulated instruments).

A file may include headers of its own folder and of folders listed before it; every other include
of a header of the tree is an upward include. The programs' layer comes last: a program (the
launcher, a benchmark) may include any folder below it, as any folder may include those listed
before it. Includes are resolved to the file they name (the includer's folder first, then every
include folder of the tree), so a header counts for the folder that holds it, whatever its include
path says. A folder's tests (files under a tests/ folder) follow its rule, and may use besides the
headers of the test peers.

A header's include path (its path below its include/ folder) names the folder that holds it: a path
that begins with a folder's path, alone or after "dud/" ("dud/core/ratio/..."), must begin with
the path of the folder that holds the header.

Usage: layercheck.py [--root DIR] [--allow FILE] [--graph] [--list] [--layers] [--self-test]
  --allow FILE  upward includes still to cut, one "includer -> header" a line; the check fails on
                any upward include not listed and on any listed line that no longer occurs, so
                the list only shrinks.
  --graph       print the folder-level include graph and its cycles instead of checking.
  --list        print every upward include in the --allow format.
  --layers      print the top-level layers, bottom up, with their folders instead of checking.
  --self-test   first check a small tree made for the purpose, with each kind of fault.
"""

import argparse
import os
import re
import sys
import tempfile
from collections import defaultdict

SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.inl', '.ipp')
HEADER_SUFFIXES = ('.h', '.hpp', '.inl', '.ipp')
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LAYER_RE = re.compile(r'^\$\{DUD_LAYER_(\w+)\}$')


def cmake_list(path, variable, required=True):
    """The items of `set(<variable> ...)` in a CMake file, comments dropped."""
    with open(path, encoding='utf-8') as f:
        text = re.sub(r'#[^\n]*', '', f.read())
    match = re.search(r'set\(\s*' + variable + r'\s(.*?)\)', text, re.S)
    if not match:
        if required:
            sys.exit(f'{path}: no set({variable} ...)')
        return None
    return match.group(1).split()


def layers(root):
    """The top-level layers, bottom up: (name, folders) each, from DUD_ALL_PARTS."""
    path = os.path.join(root, 'CMakeLists.txt')
    result = []
    for item in cmake_list(path, 'DUD_ALL_PARTS'):
        match = LAYER_RE.match(item)
        if match:
            result.append((match.group(1).lower(), cmake_list(path, 'DUD_LAYER_' + match.group(1))))
        elif item.startswith('$'):
            sys.exit(f'{path}: DUD_ALL_PARTS names {item}; a layer is a list DUD_LAYER_<NAME>')
        else:
            result.append((item, [item]))
    return result


def subfolders(root, part):
    """The folders a top-level folder lists bottom up in DUD_<FOLDER>_FOLDERS, or None."""
    path = os.path.join(root, part, 'CMakeLists.txt')
    if not os.path.exists(path):
        return None
    variable = 'DUD_' + re.sub(r'\W', '_', os.path.basename(part)).upper() + '_FOLDERS'
    return cmake_list(path, variable, required=False)


def folder_order(root):
    """Every folder with its rank: a folder may include folders of a lower or equal rank only
    when it is itself (equal rank) or listed before it (lower rank)."""
    order = []
    for _, parts in layers(root):
        for part in parts:
            inner = subfolders(root, part)
            if inner:
                order.extend(part + '/' + folder for folder in inner)
            order.append(part)  # the folder's own files outside its listed folders
    return {folder: rank for rank, folder in enumerate(order)}


def test_peers(root):
    return cmake_list(os.path.join(root, 'CMakeLists.txt'), 'DUD_TEST_PEERS', required=False) or []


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
    return 'tests' in path.split('/')[:-1]


def under(path, folders):
    return any(path == f or path.startswith(f + '/') for f in folders)


def upward(root, ranks, peers):
    return sorted({(p, h) for p, h, a, b in includes(root, ranks)
                   if ranks[b] > ranks[a] and not (is_test(p) and under(h, peers))})


def include_path(path):
    """A header's path below the nearest include/ folder that holds it, or None."""
    parts = path.split('/')
    if not path.endswith(HEADER_SUFFIXES) or 'include' not in parts[:-1]:
        return None
    last = len(parts) - 2 - parts[:-1][::-1].index('include')
    return '/'.join(parts[last + 1:])


def misnamed(root, ranks):
    """(header, include path, folder it names, folder that holds it) for every header whose
    include path names another folder than its own."""
    found = []
    for path in sorted(source_files(root)):
        holder = folder_of(path, ranks)
        name = include_path(path)
        if holder is None or name is None:
            continue
        named = None
        for folder in ranks:
            if any(name.startswith(prefix + folder + '/') for prefix in ('', 'dud/')):
                if named is None or len(folder) > len(named):
                    named = folder
        if named is not None and named != holder:
            found.append((path, name, named, holder))
    return found


def print_graph(root, ranks, peers):
    edges = defaultdict(lambda: defaultdict(int))
    for includer, header, a, b in includes(root, ranks):
        if not (is_test(includer) and under(header, peers)):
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


def layer_order(root):
    """The top-level layers in one line, bottom up: "platform (faultcatch, ...) < ..."."""
    return ' < '.join(f'{name} ({", ".join(parts)})' if parts != [name] else name
                      for name, parts in layers(root))


def check(root, allow, out=print):
    """Runs the check on a tree; True when it passes."""
    ranks = folder_order(root)
    peers = test_peers(root)
    found = upward(root, ranks, peers)
    allowed = set()
    if allow and os.path.exists(allow):
        with open(allow, encoding='utf-8') as f:
            for line in f:
                line = line.split('#', 1)[0].strip()
                if line:
                    includer, _, header = line.partition(' -> ')
                    allowed.add((includer.strip(), header.strip()))
    failed = False
    for includer, header in found:
        if (includer, header) not in allowed:
            out(f'{includer}: includes {header}, a header of '
                f'{folder_of(header, ranks)}, which lies above {folder_of(includer, ranks)}')
            failed = True
    for includer, header in sorted(allowed - set(found)):
        out(f'{allow}: "{includer} -> {header}" no longer occurs; remove the line')
        failed = True
    wrong_names = misnamed(root, ranks)
    for header, name, named, holder in wrong_names:
        out(f'{header}: its include path "{name}" names {named}, but {holder} holds it; '
            f'move it under {holder}\'s own name')
    if failed:
        out('Folders depend one way: a folder includes only its own headers and those of the '
            'folders listed before it (core/CMakeLists.txt, CMakeLists.txt).')
    if failed or wrong_names:
        return False
    out(f'{len(ranks)} folders, no upward include'
        + (f' beyond the {len(allowed)} still listed in {allow}' if allowed else '')
        + ', every include path names the folder that holds its header')
    out(f'Layers, bottom up: {layer_order(root)}')
    return True


SELF_TEST_TREE = {
    'CMakeLists.txt': """
        set(DUD_LAYER_BASE base)
        set(DUD_LAYER_SDK sdk)
        set(DUD_LAYER_STACK stack)
        set(DUD_LAYER_PROGRAMS app)
        set(DUD_ALL_PARTS ${DUD_LAYER_BASE} ${DUD_LAYER_SDK} ${DUD_LAYER_STACK} ${DUD_LAYER_PROGRAMS})
        set(DUD_TEST_PEERS stack/sim)
        """,
    'stack/CMakeLists.txt': 'set(DUD_STACK_FOLDERS low high) # the stack, bottom up',
    'base/include/dud/base/value.h': '',
    'sdk/include/sdk/device.h': '#include "dud/base/value.h"\n',
    'sdk/src/device.cpp': '#include "sdk/device.h"\n#include "dud/stack/low/model.h"\n',
    'sdk/tests/device_test.cpp': '#include "dud/stack/sim/bench.h"\n#include "dud/stack/low/model.h"\n',
    'stack/sim/include/dud/stack/sim/bench.h': '#include "sdk/device.h"\n',
    'stack/low/include/dud/stack/low/model.h': '#include <dud/base/value.h>\n',
    'stack/low/src/model.cpp': '#include "dud/stack/high/view.h"\n',
    'stack/high/include/dud/stack/high/view.h': '#include "dud/stack/low/model.h"\n',
    'stack/high/include/dud/stack/low/helper.h': '',
    'app/main.cpp': '#include "dud/stack/high/view.h"\n#include "dud/stack/sim/bench.h"\n',
}
SELF_TEST_EXPECTED = [
    'sdk/src/device.cpp: includes stack/low/include/dud/stack/low/model.h',
    'sdk/tests/device_test.cpp: includes stack/low/include/dud/stack/low/model.h',
    'stack/low/src/model.cpp: includes stack/high/include/dud/stack/high/view.h',
    'stack/high/include/dud/stack/low/helper.h: its include path "dud/stack/low/helper.h" names '
    'stack/low, but stack/high holds it',
]


def self_test():
    """Checks a tree with an upward include from a folder, from a test and within a listed
    folder's folders, and a header named after another folder; the tests' use of the test peers
    and the program's includes pass. True when the check finds exactly those faults."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in SELF_TEST_TREE.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                f.write(text)
        lines = []
        passed = check(root, None, lines.append)
        ranks = folder_order(root)
    expected_order = ['base', 'sdk', 'stack/low', 'stack/high', 'stack', 'app']
    problems = [f'missed: {e}' for e in SELF_TEST_EXPECTED if not any(l.startswith(e) for l in lines)]
    faults = [l for l in lines if ': includes ' in l or ': its include path ' in l]
    problems += [f'unexpected: {l}' for l in faults
                 if not any(l.startswith(e) for e in SELF_TEST_EXPECTED)]
    if passed:
        problems.append('the check passed a tree with faults')
    if list(ranks) != expected_order:
        problems.append(f'order {list(ranks)}, expected {expected_order}')
    for problem in problems:
        print(f'self-test: {problem}')
    if not problems:
        print('self-test: the check finds each kind of fault in a tree made for it')
    return not problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument('--allow')
    parser.add_argument('--graph', action='store_true')
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--layers', action='store_true')
    parser.add_argument('--self-test', action='store_true')
    args = parser.parse_args()
    if args.layers:
        for name, parts in layers(args.root):
            print(f'{name}: {" ".join(parts)}')
        return 0
    ranks = folder_order(args.root)
    peers = test_peers(args.root)
    if args.graph:
        print_graph(args.root, ranks, peers)
        return 0
    if args.list:
        for includer, header in upward(args.root, ranks, peers):
            print(f'{includer} -> {header}')
        return 0
    passed = self_test() if args.self_test else True
    return 0 if check(args.root, args.allow) and passed else 1


if __name__ == '__main__':
    sys.exit(main())
