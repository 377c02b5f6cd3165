#!/usr/bin/python3
"""Prints the processor time a build spent, summed from Ninja's log, and its costliest steps.

Usage: tools/buildcost.py [build-dir] [--top N]

Each step counts once: the outputs of one command share its hash and times. Only the newest
entry of an output counts, so a log that saw several builds reports the last one of each step.
"""
import argparse
import os
import sys
from collections import defaultdict


def read_log(path):
    newest = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        header = log.readline()
        if not header.startswith("# ninja log v"):
            sys.exit(f"{path}: not a Ninja log")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, _mtime, output, command_hash = fields
            newest[output] = (int(start), int(end), command_hash)
    steps = {}
    for output, (start, end, command_hash) in newest.items():
        key = (command_hash, start, end)
        if key not in steps or len(output) < len(steps[key]):
            steps[key] = output
    return [(end - start, output) for (_, start, end), output in steps.items()]


def kind(output):
    if output.endswith(".o"):
        return "tests" if "/tests/" in output or "_test" in output else "compile"
    if "_autogen" in output or "qmltyperegistrations" in output or "qmlcache" in output \
            or output.endswith((".qrc", ".rcc", ".qmltypes", ".qml", ".qsb")) or "/.rcc/" in output:
        return "generate"
    if output.endswith((".so", ".a")) or "/bin/" in output or "." not in os.path.basename(output):
        return "link"
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--top", type=int, default=10)
    args = parser.parse_args()
    steps = read_log(os.path.join(args.build, ".ninja_log"))
    if not steps:
        sys.exit("no steps in the log")
    total = sum(ms for ms, _ in steps)
    by_kind = defaultdict(int)
    for ms, output in steps:
        by_kind[kind(output)] += ms
    wall = max(ms for ms, _ in steps)
    print(f"{len(steps)} steps, {total / 60000:.1f} processor-minutes")
    for name, ms in sorted(by_kind.items(), key=lambda item: -item[1]):
        print(f"  {name:9} {ms / 60000:7.1f} min")
    print(f"costliest {args.top} steps (the longest took {wall / 1000:.1f} s):")
    for ms, output in sorted(steps, reverse=True)[: args.top]:
        print(f"  {ms / 1000:7.1f} s  {output}")


if __name__ == "__main__":
    main()
