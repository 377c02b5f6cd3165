"""Times scikit-rf's TwelveTerm on the data of calibration_bench (10,001 points), runs the
benchmark in the same session and prints how many times faster this library solves (with
closed-form and with data-based standard definitions) and applies.

usage: calibration_bench_peer.py <path of calibration_bench>
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
import skrf
from skrf.calibration import TwelveTerm

warnings.filterwarnings("ignore")
if not hasattr(np, "complex"):  # this scikit-rf still names numpy's removed alias
    np.complex = complex

PROGRAM = sys.argv[1]
SOLVE_GOAL, APPLY_GOAL = 100.0, 5.0


def dec(value):
    return np.array(value["re"]) + 1j * np.array(value["im"])


def two_port(value):
    s = np.zeros((len(dec(value["s11"])), 2, 2), dtype=complex)
    s[:, 0, 0], s[:, 1, 0] = dec(value["s11"]), dec(value["s21"])
    s[:, 0, 1], s[:, 1, 1] = dec(value["s12"]), dec(value["s22"])
    return s


def best_of(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "data.json")
    subprocess.run([PROGRAM, "--dump", path], check=True)
    with open(path) as f:
        data = json.load(f)

frequency = skrf.Frequency.from_f(np.array(data["frequencies"]), unit="hz")
network = lambda s: skrf.Network(frequency=frequency, s=s, z0=50)
measured, ideals = [], []
for name in ("short", "open", "load"):
    m = np.zeros((len(frequency), 2, 2), dtype=complex)
    m[:, 0, 0], m[:, 1, 1] = dec(data[f"{name}1"]), dec(data[f"{name}2"])
    i = np.zeros_like(m)
    i[:, 0, 0] = i[:, 1, 1] = dec(data[f"{name}_ideal"])
    measured.append(network(m))
    ideals.append(network(i))
measured.append(network(two_port(data["thru"])))
ideals.append(network(two_port(data["thru_ideal"])))
dut = network(two_port(data["dut"]))


def solve():
    cal = TwelveTerm(measured=measured, ideals=ideals, n_thrus=1)
    cal.run()
    return cal


calibration = solve()
peer_solve = best_of(solve, 3)
peer_apply = best_of(lambda: calibration.apply_cal(dut), 5)



def run_benchmark(cold_heap):
    environment = dict(os.environ)
    if cold_heap:
        environment["DUD_BENCH_COLD_HEAP"] = "1"
    result = subprocess.run([PROGRAM, "--benchmark_format=json", "--benchmark_min_time=0.5"], check=True,
                            capture_output=True, text=True, env=environment)
    return {b["name"]: b["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
            for b in json.loads(result.stdout)["benchmarks"]}


timings = run_benchmark(False)
cold = run_benchmark(True)
ours_solve, ours_apply = timings["SolveFullTwoPort"], timings["ApplyFullTwoPort/10001"]
ours_data_solve = timings["SolveFullTwoPortDataBased"]

solve_ratio, apply_ratio = peer_solve / ours_solve, peer_apply / ours_apply
data_solve_ratio = peer_solve / ours_data_solve
print(f"solve full two-port, 10001 points: scikit-rf {peer_solve * 1e3:.1f} ms, ours {ours_solve * 1e3:.3f} ms, "
      f"ratio {solve_ratio:.0f}x (goal {SOLVE_GOAL:.0f}x)")
print(f"solve full two-port with data-based standards: ours {ours_data_solve * 1e3:.3f} ms, "
      f"ratio {data_solve_ratio:.0f}x (goal {SOLVE_GOAL:.0f}x)")
print(f"apply full two-port, 10001 points: scikit-rf {peer_apply * 1e3:.2f} ms, ours {ours_apply * 1e3:.3f} ms, "
      f"ratio {apply_ratio:.1f}x (goal {APPLY_GOAL:.0f}x)")
print(f"with glibc's default heap trimming (every solve faults its term lists in anew): solve "
      f"{cold['SolveFullTwoPort'] * 1e3:.3f} ms, ratio {peer_solve / cold['SolveFullTwoPort']:.0f}x; apply "
      f"{cold['ApplyFullTwoPort/10001'] * 1e3:.3f} ms, ratio {peer_apply / cold['ApplyFullTwoPort/10001']:.1f}x")
sys.exit(0 if min(solve_ratio, data_solve_ratio) >= SOLVE_GOAL and apply_ratio >= APPLY_GOAL else 1)
