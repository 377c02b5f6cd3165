"""The program's resident memory with its window on a display (software-rendered; run it under a
virtual display of 1280 x 800, as bench/run.sh does), fresh and back at one trace after cycles of
280 traces over 64 diagrams, sweeps held. A cycle reaches the 280 traces as a user does (28 traces
split into 64 diagrams, a new trace each, and back three times, then into 64 again), goes back to one
diagram and removes the other traces; the window then comes to rest and gives back what the views
that went held. With --idle, the processor share of the whole program over that many idle seconds
with its one trace sweeping, fresh and after the last cycle. With --prefix, the program runs under
that command (a heap profiler, say), and with --kill it is killed at the end, so that the profile
holds what was still allocated then (two runs of different cycle counts compared give what the cycles
between added). With --traces-first each cycle removes the 279 traces before it goes back to one
diagram, so that the diagram that stays receives none.
Usage: split_cycles_memory.py <path to zadudo> [--cycles N, default 8] [--idle SECONDS]
       [--prefix "command"] [--kill] [--traces-first]"""
import argparse
import os
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_load import await_ready, free_port, load_percent, stop  # noqa: E402
from clients_during_changes import await_window_at_rest, settled, split_into_280_traces  # noqa: E402
from program_session import Client, program_environment, resident_memory  # noqa: E402


def start_shown(program_path, home, prefix):
    env = program_environment(home, LIBGL_ALWAYS_SOFTWARE="1", QSG_RHI_BACKEND="opengl", QT_QPA_PLATFORM=None)
    port = free_port()
    program = subprocess.Popen(
        shlex.split(prefix) + [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
                               "--socket-port", str(port)],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return program, port


def program_pid(launcher, prefix, program_path, home):
    """The program's own process: the launcher, or the one a prefix command started (of the
    program's name, with `home` as its HOME)."""
    if not prefix:
        return launcher.pid
    name = os.path.basename(program_path)[:15]
    until = time.monotonic() + 60
    while time.monotonic() < until:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    ours = f"HOME={home}".encode() in environ.read().split(b"\0")
            except OSError:
                continue
            if text[text.index("(") + 1:text.rindex(")")] == name and ours:
                return int(entry)
        time.sleep(0.2)
    raise RuntimeError("the program's process was not found")


def mib(pid):
    return resident_memory(pid) / 2**20


def idle_share(pid, seconds, vna):
    """The whole program's processor share over `seconds` with its trace sweeping (after two to
    settle), then held again, and its busiest threads' shares."""
    vna.write("INIT1:CONT ON")
    assert settled(vna)
    time.sleep(2)
    share, threads = load_percent(pid, seconds)
    vna.write("INIT1:CONT OFF")
    assert settled(vna)
    return f"{share:.0f} % [{threads}]"


def cycle(vna, pid, traces_first=False):
    split_into_280_traces(vna)
    assert vna.query("CALC1:PAR:COUN?") == "280"
    for command in (["CALC1:PAR:COUN 1", "DISP:WIND1:SPL 1"] if traces_first
                    else ["DISP:WIND1:SPL 1", "CALC1:PAR:COUN 1"]):
        vna.write(command)
        assert settled(vna)
        await_window_at_rest(pid)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--cycles", type=int, default=8)
    parser.add_argument("--idle", type=float, default=0.0)
    parser.add_argument("--prefix", default="")
    parser.add_argument("--kill", action="store_true")
    parser.add_argument("--traces-first", action="store_true",
                        help="remove the 279 traces before going back to one diagram")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display (xvfb-run -a -s '-screen 0 1280x800x24')")
        return 1
    home = tempfile.TemporaryDirectory()
    launcher, port = start_shown(args.program, home.name, args.prefix)
    try:
        vna = Client(port, launcher, deadline=300, timeout=600)
        pid = program_pid(launcher, args.prefix, args.program, home.name)
        await_ready(vna)
        vna.write("*RST")
        vna.write("INIT1:CONT OFF")
        assert settled(vna)
        await_window_at_rest(pid)
        began = time.strftime("%H:%M", time.gmtime())
        print(f"fresh: {mib(pid):.0f} MiB", flush=True)
        if args.idle:
            print(f"fresh, idle with one trace sweeping: {idle_share(pid, args.idle, vna)}", flush=True)
            await_window_at_rest(pid)
        series = []
        for n in range(args.cycles):
            cycle(vna, pid, args.traces_first)
            series.append(mib(pid))
            print(f"cycle {n + 1}: {series[-1]:.0f} MiB", flush=True)
        if args.idle:
            print(f"back, idle with one trace sweeping: {idle_share(pid, args.idle, vna)}", flush=True)
        print("series: " + ", ".join(f"{value:.0f}" for value in series) + " MiB")
        print(f"measured {began} to {time.strftime('%H:%M', time.gmtime())} UTC, "
              f"load {os.getloadavg()[0]:.1f}")
        if args.kill:
            os.kill(pid, signal.SIGKILL)
    finally:
        stop(launcher)
    return 0


if __name__ == "__main__":
    sys.exit(main())
