"""Measures again every figure the README gives of the main window's large changes and prints each
as the README's table row: the diagram benchmark's changes (`bench_diagram_split`, offscreen,
1600 x 1000) and footprints, then the program with its window shown at 1280 x 800 on a virtual
display while clients ask it (`clients_during_changes.py`). Each benchmark case runs in a program of
its own, `--rounds` times one after another (never two at once: they would load each other); a row's
figure is the median of its rounds, and the row says when its rounds ran and the machine's load
(the one-minute load average) meanwhile. The rounds' figures are kept in
<build directory>/window_figures.json; `--print` prints the rows from that file again.
Usage: window_figures.py [build directory, default build] [--rounds N, default 3]
       [--only split|clients] [--print]"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The diagram benchmark's cases the README quotes, each group in a program of its own: the fresh
# window's footprint is taken as that program starts, before its first case.
SPLIT_GROUPS = [
    "BackFromDiagramsSplitByAUser",
    "BackFromDiagramsWithCoupledMarkers",
    "SplitIntoDiagrams/64/280",
    "RecallDiagrams/4|PresetFromDiagrams",
    "MemoryOverSplitCycles/4/0",
    "MemoryOverSplitCycles/8/1",
]


class Rounds:
    """The runs of one case: their figures by name, when they ran and the load meanwhile."""

    def __init__(self):
        self.runs = []
        self.times = []
        self.loads = []

    def add(self, figures, began, ended, loads):
        """`figures`: the counters of one run by name; `began`, `ended`: its UTC start and end."""
        self.runs.append(figures)
        self.times += [began, ended]
        self.loads += loads

    def median(self, name):
        values = [run[name] for run in self.runs if run.get(name) is not None]
        return statistics.median(values) if values else None

    def values(self, name):
        return [run.get(name) for run in self.runs]

    def when(self):
        return span(self.times, self.loads)


def span(times, loads):
    """When the rounds ran (UTC moments as ISO text) and the load meanwhile, as a row gives them."""
    if not times:
        return "-"
    first, last = (f"{datetime.datetime.fromisoformat(at):%H:%M}" for at in (min(times), max(times)))
    low, high = (f"{load:.0f}" for load in (min(loads), max(loads)))
    return (first if first == last else f"{first} to {last}") + " UTC, load " + (
        low if low == high else f"{low} to {high}")


def now():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def load():
    return os.getloadavg()[0]


def machine():
    """The processors: how many, their model and clock."""
    model, clock = "?", None
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            name, _, value = line.partition(":")
            if name.strip() == "model name" and model == "?":
                model = value.strip()
            elif name.strip() == "cpu MHz" and clock is None:
                clock = float(value)
    return f"{os.cpu_count()} cores ({model}" + ("" if clock is None else f", {clock / 1000:.1f} GHz") + ")"


def run_split(binary, group):
    """One program of the diagram benchmark running the cases of `group`: their counters by case
    name (the name as far as its arguments)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        with tempfile.TemporaryDirectory(prefix="testhome-") as home:
            env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                       XDG_DATA_HOME=os.path.join(home, "data"))
            subprocess.run([binary, f"--benchmark_filter={group}", f"--benchmark_out={out.name}",
                            "--benchmark_out_format=json"], env=env, check=True)
        report = json.load(open(out.name))
    cases = {}
    for bench in report["benchmarks"]:
        if bench.get("error_occurred"):
            raise RuntimeError(f"{bench['name']}: {bench.get('error_message')}")
        name = bench["name"].split("/iterations:")[0]
        cases[name] = bench
    return cases


def measure_split(build, rounds):
    binary = os.path.join(build, "bin", "bench_diagram_split")
    cases = {}  # by name: the rounds' counters and when they ran
    for round_ in range(rounds):
        for group in SPLIT_GROUPS:
            began, before = now(), load()
            print(f"--- diagram benchmark {group}, round {round_ + 1} of {rounds}", flush=True)
            result = run_split(binary, group)
            ended, after = now(), load()
            for name, figures in result.items():
                runs = cases.setdefault(name, {"runs": [], "times": [], "loads": []})
                runs["runs"].append(figures)
                runs["times"] += [began, ended]
                runs["loads"] += [before, after]
    return cases


def measure_clients(build, rounds):
    """The clients' script at 1280 x 800 on a virtual display: its rounds' figures by change."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        command = [sys.executable, os.path.join(HERE, "clients_during_changes.py"),
                   os.path.join(build, "bin", "zadudo"), "--rounds", str(rounds), "--json", out.name]
        subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24"] + command, check=True)
        return json.load(open(out.name))


def seconds(ms):
    return "-" if ms is None else f"{ms / 1000:.2f} s"


def mib(value):
    return "-" if value is None else f"{value:.0f} MiB"


def percent(value):
    return "-" if value is None else f"{value:.0f} %"


def print_split(measured):
    cases = {}
    for name, runs in measured.items():
        rounds = cases[name] = Rounds()
        rounds.runs, rounds.times, rounds.loads = runs["runs"], runs["times"], runs["loads"]

    def case(name):
        return cases.get(name, Rounds())

    print()
    print("| change | time / longest freeze / GUI thread | measured |")
    print("|---|---|---|")
    # Each row: its label, the case and the prefix of its counters (`<prefix>_ms`, `<prefix>_freeze_ms`,
    # `<prefix>_cpu_ms`).
    split = "SplitIntoDiagrams/64/280"
    rows = [
        ("back to one from 64 diagrams split by a user (28 traces split into 64 and back three times, "
         "then into 64: 280 traces) (`BackFromDiagramsSplitByAUser`)",
         "BackFromDiagramsSplitByAUser", "back"),
        ("back to one from 64 diagrams with 65 traces, their markers coupled (65 free read-out lists "
         "of two markers each in one diagram) (`BackFromDiagramsWithCoupledMarkers`)",
         "BackFromDiagramsWithCoupledMarkers", "back"),
        ("the 64 traces the split added removed from that one diagram, their lists with them "
         "(`BackFromDiagramsWithCoupledMarkers`)", "BackFromDiagramsWithCoupledMarkers", "removal"),
        (f"back to one from 64 diagrams with 280 traces spread evenly (`{split}`)", split, "back"),
        (f"one diagram with one trace split into 64, a new trace each (`{split}`)", split, "split"),
        (f"279 traces removed from one diagram (`{split}`, before its second round)", split, "removal"),
        ("recall of four channels of 64 diagrams (`RecallDiagrams/4`)", "RecallDiagrams/4", "recall"),
        ("preset (`*RST`) from four channels of 64 diagrams (`PresetFromDiagrams/4`)", "PresetFromDiagrams/4",
         "preset"),
        ("preset (`*RST`) from six channels of 64 diagrams (`PresetFromDiagrams/6`)", "PresetFromDiagrams/6",
         "preset"),
    ]
    for label, name, prefix in rows:
        cost = " / ".join(seconds(case(name).median(prefix + figure))
                          for figure in ("_ms", "_freeze_ms", "_cpu_ms"))
        print(f"| {label} | {cost} | {case(name).when()} |")

    print()
    print("| footprint, then (fresh) | resident | heap in use | heap pages | idle processor | measured |")
    print("|---|---|---|---|---|---|")

    def pair(rounds, then, fresh, form):
        return f"{form(rounds.median(then))} ({form(rounds.median(fresh))})"

    def footprint(rounds, prefix):
        return " | ".join(pair(rounds, f"{prefix}_{figure}", f"fresh_{figure}", form)
                          for figure, form in (("rss_mib", mib), ("heap_mib", mib), ("heap_pages_mib", mib),
                                               ("idle_cpu_pct", percent)))

    back = case("BackFromDiagramsSplitByAUser")
    print(f"| back from 64 diagrams split by a user with 280 traces, every trace swept and drawn "
          f"(`BackFromDiagramsSplitByAUser`) | {pair(back, 'back_rss_mib', 'fresh_rss_mib', mib)} | - | - | "
          f"{pair(back, 'back_idle_cpu_pct', 'fresh_idle_cpu_pct', percent)} | {back.when()} |")
    print(f"| the same, the 279 other traces removed | {footprint(back, 'one_trace')} | {back.when()} |")
    for name, label in (("MemoryOverSplitCycles/4/0",
                         "four cycles of 28 traces split into 64 diagrams and back, the traces removed"),
                        ("MemoryOverSplitCycles/8/1", "the same eight times with undo on")):
        cycles = case(name)
        growth = (f"; a cycle: {cycles.median('rss_growth_mib_per_cycle') or 0:.1f} MiB resident, "
                  f"{cycles.median('heap_growth_mib_per_cycle') or 0:.1f} MiB heap, "
                  f"{cycles.median('heap_pages_growth_mib_per_cycle') or 0:.1f} MiB heap pages")
        print(f"| {label} (`{name}`{growth}) | {footprint(cycles, 'last')} | {cycles.when()} |")
    # The text below the table: what the window back at one trace holds more than the fresh one.
    more = {figure: (back.median(f"one_trace_{figure}") or 0) - (back.median(f"fresh_{figure}") or 0)
            for figure in ("rss_mib", "heap_mib", "heap_pages_mib")}
    print()
    print(f"A window back at one trace still holds {more['rss_mib']:.0f} MiB more than a fresh one: "
          f"{more['heap_mib']:.0f} MiB more in the heap's allocations and {more['heap_pages_mib']:.0f} MiB "
          "more resident pages of the main heap.")


def print_clients(report):
    print()
    print("| change | `*OPC?` / click / at rest | `*IDN?` wait (rounds) | input unanswered (rounds) | "
          "window thread | resident (fresh) | measured |")
    print("|---|---|---|---|---|---|---|")
    fresh = statistics.median(report["fresh_rss_mib"])
    for change in report["changes"]:
        def median(name):
            values = change[name]
            return None if None in values else statistics.median(values)

        def s(name):
            value = median(name)
            return "-" if value is None else f"{value:.2f} s"

        def rounds(name):
            return ", ".join("-" if value is None else f"{value:.2f}" for value in change[name])

        when = span(change["began"], change["load"])
        # The command in the script's name of the change, as the README sets it.
        label = re.sub(r"\((.*[A-Z].*)\)$", r"(`\1`)", change["name"])
        print(f"| {label} | {s('opc')} / {s('click')} / {s('rest')} | {s('longest')} "
              f"({rounds('longest')}) | {s('input_wait')} ({rounds('input_wait')}) | {s('cpu')} | "
              f"{median('rss'):.0f} MiB ({fresh:.0f}) | {when} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", choices=("split", "clients"))
    parser.add_argument("--print", action="store_true", help="print the rows of the last measurement again")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    kept = os.path.join(build, "window_figures.json")
    if args.print:
        with open(kept) as saved:
            report = json.load(saved)
    else:
        print(f"{machine()}, {now()}, load {load():.1f}", flush=True)
        report = {}
        if args.only and os.path.exists(kept):
            # The other benchmark's figures of the last measurement stay.
            with open(kept) as saved:
                report = json.load(saved)
        report["machine"] = machine()
        if args.only != "clients":
            report["split"] = measure_split(build, args.rounds)
        if args.only != "split":
            report["clients"] = measure_clients(build, args.rounds)
        with open(kept, "w") as out:
            json.dump(report, out, indent=1)
    print()
    # How many rounds each benchmark ran (the two may come from runs of their own).
    counts = sorted({len(case["runs"]) for case in report.get("split", {}).values()}
                    | ({len(report["clients"]["fresh_rss_mib"])} if "clients" in report else set()))
    print(f"{report['machine']}; each figure the median of {' or '.join(map(str, counts))} rounds")
    if "split" in report:
        print_split(report["split"])
    if "clients" in report:
        print_clients(report["clients"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
