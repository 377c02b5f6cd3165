"""The program's start: from the process's start to the first answer of its SCPI server to *IDN?, on
the simulated hb6382, offscreen (goal: at most 1 s, median of five), and where the time goes: the
milestones the program logs under "dud.startup" (application made, plug-ins loaded and initialized,
main window loaded, start-up state recalled, analyzer set up, remote server started), each as the
median of its time after the process's start.

Given a second program (a build of the previous version), both start in turns, so that both meet
the same machine load, and each figure is printed for both.
Usage: start_time.py <path to zadudo> [<path to the previous zadudo>] [--runs N, default 5]"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from window_load import Client, free_port, program_environment, stop

GOAL_SECONDS = 1.0
MILESTONE = re.compile(r"^\s*(\d+\.\d+) dud\.startup (.*)$")


def start_once(program_path):
    """Starts the program, asks *IDN? as soon as its server listens, and returns the seconds to the
    answer and the milestones' seconds after the start, by name."""
    with tempfile.TemporaryDirectory() as home:
        env = program_environment(
            home, QT_LOGGING_RULES="dud.startup.info=true",
            # Seconds on the monotonic clock, the clock of time.monotonic().
            QT_MESSAGE_PATTERN="%{time boot} %{category} %{message}")
        port = free_port()
        log = tempfile.TemporaryFile(mode="w+")
        started = time.monotonic()
        program = subprocess.Popen(
            [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
             "--socket-port", str(port)],
            env=env, stdout=subprocess.DEVNULL, stderr=log)
        try:
            vna = Client(port, program, poll=0.005)
            identity = vna.query("*IDN?")
            answered = time.monotonic() - started
            if not identity:
                raise RuntimeError("empty *IDN? answer")
        finally:
            stop(program)
        log.seek(0)
        milestones = {}
        for line in log:
            match = MILESTONE.match(line)
            if match and match.group(2) not in milestones:
                milestones[match.group(2)] = float(match.group(1)) - started
        return answered, milestones


def report(label, runs):
    answers = [answer for answer, _ in runs]
    median = statistics.median(answers)
    verdict = "within" if median <= GOAL_SECONDS else "over"
    print(f"{label}: first *IDN? answer {median:.3f} s after the start, median of {len(runs)} "
          f"(min {min(answers):.3f}, max {max(answers):.3f}; {verdict} the goal of {GOAL_SECONDS:.1f} s)")
    names = []
    for _, milestones in runs:
        for name in milestones:
            if name not in names:
                names.append(name)
    order = sorted(names, key=lambda name: statistics.median(
        [m[name] for _, m in runs if name in m]))
    previous = 0.0
    for name in order:
        at = statistics.median([m[name] for _, m in runs if name in m])
        print(f"  {at:7.3f} s  (+{at - previous:.3f})  {name}")
        previous = at
    print(f"  {median:7.3f} s  (+{median - previous:.3f})  first *IDN? answer")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("previous", nargs="?")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    programs = [("this build", args.program)]
    if args.previous:
        programs.append(("previous build", args.previous))
    runs = {label: [] for label, _ in programs}
    # A first start that is not counted: the system's caches hold the libraries for each.
    for _, path in programs:
        start_once(path)
    for _ in range(args.runs):
        for label, path in programs:
            runs[label].append(start_once(path))
    for label, _ in programs:
        report(label, runs[label])
    return 0


if __name__ == "__main__":
    sys.exit(main())
