#!/usr/bin/env python3
"""Sums the processor time of a finished build by kind of step, from Ninja's log.

    tools/buildprofile.py [build dir] [--top N]

Kinds: the test programs' objects and links, the libraries' objects, the other programs' (benchmarks,
the program) objects, moc (the autogen steps and their mocs_compilation objects), QML (type
registrations, caches, resources), links, and the rest. Read after a cold build: an incremental build
logs only what it rebuilt (Ninja's log keeps the last run of each step).
"""
import argparse
import collections
import pathlib
import re
import sys


def test_programs(build):
    """Names of the programs that CTest runs, from the CTestTestfile.cmake files."""
    names = set()
    for f in build.rglob("CTestTestfile.cmake"):
        for m in re.finditer(r"/bin/([A-Za-z0-9_.+-]+)\"", f.read_text(errors="replace")):
            names.add(m.group(1))
    return names


def executables(build):
    """Target name -> output of every executable target in build.ninja."""
    targets = {}
    for line in (build / "build.ninja").read_text(errors="replace").splitlines():
        m = re.match(r"build (\S+): CXX_EXECUTABLE_LINKER__(\S+)_\w+ ", line)
        if m:
            targets[m.group(2)] = m.group(1)
    return targets


def steps(build):
    """(duration in ms, output) of each command in the last build; a command with several outputs
    counts once."""
    seen = {}
    for line in (build / ".ninja_log").read_text(errors="replace").splitlines()[1:]:
        parts = line.split("\t")
        if len(parts) != 5:
            continue
        start, end, _, output, cmdhash = parts
        key = (start, end, cmdhash)
        if key in seen:
            continue
        seen[key] = (int(end) - int(start), output)
    return list(seen.values())


def kind(output, tests, exes):
    target_dir = re.search(r"CMakeFiles/([^/]+)\.dir/", output)
    target = target_dir.group(1) if target_dir else None
    if output.endswith("_autogen/timestamp") or output.endswith("mocs_compilation.cpp.o"):
        return "moc"
    if re.search(r"qmltyperegistrations|qmlcache|\.qmltypes|_qmllint|\.rcc/|qrc_|_json_file_list|"
                 r"metatypes|qmldir|_qml\.cpp|_resources_", output):
        return "qml"
    name = pathlib.PurePosixPath(output).name
    if output.endswith(".o"):
        if target in tests:
            return "test objects"
        if target in exes:
            return "program objects"
        return "library objects"
    if output.startswith("bin/") or output.endswith((".so", ".a")) or ".so." in name:
        base = name
        if base in tests:
            return "test links"
        return "links"
    if output.endswith(".gch") or "cmake_pch" in output:
        return "pch"
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--top", type=int, default=40)
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    tests = test_programs(build)
    exes = executables(build)
    test_targets = {t for t, out in exes.items() if pathlib.PurePosixPath(out).name in tests}
    all_steps = steps(build)
    sums = collections.Counter()
    counts = collections.Counter()
    for ms, output in all_steps:
        k = kind(output, test_targets | tests, exes)
        sums[k] += ms
        counts[k] += 1
    total = sum(sums.values())
    print(f"{len(all_steps)} steps, {total / 60000:.1f} processor-minutes")
    for k, ms in sums.most_common():
        print(f"  {k:16s} {ms / 60000:7.1f} min  {counts[k]:5d} steps")
    print(f"\nLongest {args.top} steps (s):")
    for ms, output in sorted(all_steps, reverse=True)[: args.top]:
        print(f"  {ms / 1000:6.1f}  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
