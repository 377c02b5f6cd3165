"""The program's processor load with its window on a display with software rendering (run under a
virtual display by bench/run.sh): holding with one trace (goal: under 5 % of a core) and sweeping 4
traces of 401 points continuously (goal: at most 30 %), on the simulated hb6382, set up through the
program's SCPI server; with each figure the busiest threads (the program's own thread is the GUI
thread). Given a second program (a build of the previous version), both run in turns, three rounds
each, so that both meet the same load of the machine; the median of the rounds is the figure.
Usage: window_load.py <path to zadudo> [<path to the previous zadudo>] [--seconds N, default 5]"""
import argparse
import os
import statistics
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from program_session import Client, program_environment  # noqa: E402,F401


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop(program):
    """Ends the program as the system's shutdown does, and kills it if it does not end."""
    program.terminate()
    try:
        program.wait(timeout=20)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_ticks(pid):
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        ticks[tid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


def load_percent(pid, seconds):
    """The process's load over the time, and the load of its busiest threads by name."""
    before = cpu_seconds(pid)
    threads_before = thread_ticks(pid)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    by_name = {}
    for tid, (name, ticks) in thread_ticks(pid).items():
        used = ticks - threads_before.get(tid, (name, 0))[1]
        by_name[name] = by_name.get(name, 0) + used
    tick = os.sysconf("SC_CLK_TCK")
    busiest = sorted(by_name.items(), key=lambda item: -item[1])[:4]
    threads = ", ".join(f"{name} {100.0 * used / tick / elapsed:.0f} %" for name, used in busiest if used)
    return 100.0 * (cpu_seconds(pid) - before) / elapsed, threads


def start_shown(program_path, home):
    """The program on the simulated hb6382 with its window shown (software-rendered on the display),
    its home in `home` and its SCPI server on a free port: the process and the port."""
    env = program_environment(home, LIBGL_ALWAYS_SOFTWARE="1", QSG_RHI_BACKEND="opengl", QT_QPA_PLATFORM=None)
    port = free_port()
    program = subprocess.Popen(
        [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
         "--socket-port", str(port)],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return program, port


def await_ready(vna):
    """Waits up to 30 s for the program's analyzer to be ready."""
    for _ in range(300):
        if vna.query("SYST:READ?") == "1":
            return
        time.sleep(0.1)


def measure(program_path, seconds):
    """The holding and sweeping loads of one run of the program, with their busiest threads."""
    home = tempfile.TemporaryDirectory()
    program, port = start_shown(program_path, home.name)
    try:
        vna = Client(port, program)
        await_ready(vna)
        vna.write("*RST")
        assert vna.query("*OPC?") == "1"
        traces = vna.query("CALC1:PAR:COUN?")
        time.sleep(2)
        hold, hold_threads = load_percent(program.pid, seconds)

        vna.write("CALC1:PAR:COUN 4")
        vna.write("SENS1:SWE:POIN 401")
        vna.write("INIT1:CONT ON")
        assert vna.query("*OPC?") == "1"
        assert vna.query("CALC1:PAR:COUN?") == "4"
        time.sleep(2)
        sweeping, sweep_threads = load_percent(program.pid, seconds)
        vna.write("INIT1:CONT OFF")
        return (traces, hold, hold_threads, sweeping, sweep_threads)
    finally:
        stop(program)


def in_turns(program, previous, rounds, measure):
    """The runs of `measure` on this build's program and on the previous build's (when given), each
    `rounds` times in turns, so that both meet the same load of the machine: the runs by the build's
    name ("this build", "previous build"), in that order."""
    programs = [("this build", program)]
    if previous:
        programs.append(("previous build", previous))
    results = {name: [] for name, _ in programs}
    for _ in range(rounds):
        for name, path in programs:
            results[name].append(measure(path))
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("previous", nargs="?")
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display (bench/run.sh starts a virtual one)")
        return 1
    results = in_turns(args.program, args.previous, 3 if args.previous else 1,
                       lambda path: measure(path, args.seconds))
    met = True
    for name, runs in results.items():
        hold = statistics.median(run[1] for run in runs)
        sweeping = statistics.median(run[3] for run in runs)
        last = runs[-1]
        print(f"{name}:")
        print(f"  holding, {last[0]} trace(s): {hold:.1f} % of a core (goal < 5 %) [{last[2]}]")
        print(f"  sweeping continuously, 4 traces x 401 points: {sweeping:.1f} % of a core (goal <= 30 %) "
              f"[{last[4]}]")
        if len(runs) > 1:
            print("  rounds, sweeping: " + ", ".join(f"{run[3]:.1f} %" for run in runs))
        if name == "this build":
            met = sweeping <= 30.0
    print("goal of 30 % while sweeping: " + ("met" if met else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
