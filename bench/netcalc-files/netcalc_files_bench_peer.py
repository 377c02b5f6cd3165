"""Runs the Touchstone benchmark and times scikit-rf reading and writing the same files in the
same run, then prints the ratios and the reading rates. Our reads are timed twice on files in
three number notations: first reads in a fresh process ("read") and reads repeated in one process
("warm read"); scikit-rf's are repeated reads in one process. Goals: every read at least 5x
faster than scikit-rf and at least 200 MB/s; writing at least 10x faster.

usage: netcalc_files_bench_peer.py <netcalc_files_bench program> [repetitions]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

GOALS = {"read": 5.0, "warm read": 5.0, "write": 10.0}
RATE_GOAL = 200.0  # MB/s, every read
NOTATIONS = ("fixed6", "exp10", "shortest17")
WORKLOADS = (("twoport_100001", 2), ("fourport_20001", 4))


def timed(action, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000.0


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    warnings.simplefilter("ignore")
    try:
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error})")
        return 77
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, NETCALC_BENCH_DIR=folder, QT_QPA_PLATFORM="offscreen")
        result = subprocess.run([program, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
                                 "--benchmark_report_aggregates_only=true"],
                                env=env, check=True, capture_output=True, text=True)
        # Medians on both sides (manual-time benchmarks carry a "/manual_time" suffix).
        ours = {b["run_name"].split("/")[0]: b["real_time"] for b in json.loads(result.stdout)["benchmarks"]
                if b.get("aggregate_name") == "median"}
        rows = []
        for name, ports in WORKLOADS:
            for notation in NOTATIONS:
                path = os.path.join(folder, f"{name}_{notation}.s{ports}p")
                size_mb = os.path.getsize(path) / 1e6
                peer_read = timed(lambda: skrf.Network(path), repetitions)
                rows.append(("read", f"{notation} {name}", ours[f"read_{notation}_{name}"], peer_read, size_mb))
                rows.append(("warm read", f"{notation} {name}", ours[f"warm_read_{notation}_{name}"], peer_read,
                             size_mb))
            network = skrf.Network(os.path.join(folder, f"{name}_exp10.s{ports}p"))
            out = os.path.join(folder, f"skrf_{name}")
            peer_write = timed(lambda: network.write_touchstone(out, form="ri"), repetitions)
            rows.append(("write", name, ours[f"write_{name}"], peer_write, None))
    # The floor of a first read on this machine: a fresh process writing once into memory of the
    # network's size.
    for name, _ in WORKLOADS:
        rows.append(("touch", name, ours[f"touch_{name}"], None, None))
    print(f"{'operation':<36}{'ours ms':>10}{'scikit-rf ms':>14}{'ratio':>9}{'goal':>7}{'MB/s':>9}")
    met = True
    for operation, name, our_ms, peer_ms, size_mb in rows:
        if peer_ms is None:
            print(f"{operation + ' ' + name:<36}{our_ms:>10.1f}   (first touch of the network's memory)")
            continue
        ratio = peer_ms / our_ms
        goal = GOALS[operation]
        rate = size_mb / (our_ms / 1000.0) if size_mb else None
        below = ratio < goal or (rate is not None and rate < RATE_GOAL)
        met = met and not below
        rate_text = f"{rate:>9.0f}" if rate is not None else f"{'':>9}"
        print(f"{operation + ' ' + name:<36}{our_ms:>10.1f}{peer_ms:>14.1f}{ratio:>8.1f}x{goal:>6.0f}x{rate_text}"
              f"{'  below goal' if below else ''}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
