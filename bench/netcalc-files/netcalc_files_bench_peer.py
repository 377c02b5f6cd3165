"""Runs the Touchstone benchmark and times scikit-rf reading and writing the same files in the
same run, then prints the ratios (goals: reading at least 20x, writing at least 10x faster).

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

GOALS = {"read": 20.0, "write": 10.0}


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
        # Medians on both sides.
        ours = {b["run_name"]: b["real_time"] for b in json.loads(result.stdout)["benchmarks"]
                if b.get("aggregate_name") == "median"}
        rows = []
        for name, ports in (("twoport_100001", 2), ("fourport_20001", 4)):
            path = os.path.join(folder, f"{name}.s{ports}p")
            network = skrf.Network(path)
            peer_read = timed(lambda: skrf.Network(path), repetitions)
            out = os.path.join(folder, f"skrf_{name}")
            peer_write = timed(lambda: network.write_touchstone(out, form="ri"), repetitions)
            rows.append(("read", name, ours[f"read_{name}"], peer_read))
            rows.append(("write", name, ours[f"write_{name}"], peer_write))
    print(f"{'operation':<34}{'ours ms':>10}{'scikit-rf ms':>14}{'ratio':>9}{'goal':>7}")
    met = True
    for operation, name, our_ms, peer_ms in rows:
        ratio = peer_ms / our_ms
        goal = GOALS[operation]
        met = met and ratio >= goal
        print(f"{operation + ' ' + name:<34}{our_ms:>10.1f}{peer_ms:>14.1f}{ratio:>8.1f}x{goal:>6.0f}x"
              f"{'' if ratio >= goal else '  below goal'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
