"""How long another client waits for `*IDN?` while one client makes a large change, on the simulated
hb6382 with its window shown (software-rendered on a virtual display, run under one by bench/run.sh):
building 64 diagrams (`DISP:WIND1:SPL 64`, a new trace in each), adding 64 traces of 100,001 points
(`CALC1:PAR:COUN 64`) and going back to one diagram from 64 with 280 traces. A second client asks
`*IDN?` over and over while the first client's change and its `*OPC?` run; each figure is the longest
wait for an answer (goal: about a second at most), with the change's time until its `*OPC?`
answered. The program's own thread is its window's thread and serves the clients: the longest wait
is the longest the window is held by the change. Three rounds, each with a program of its own; the
median of the rounds is the figure.
Given a second program (a build of the previous version), both run in turns, so that both meet the
same load of the machine.
Usage: clients_during_changes.py <path to zadudo> [<path to the previous zadudo>] [--rounds N, default 3]"""
import argparse
import os
import statistics
import sys
import tempfile
import threading
import time

from window_load import Client, await_ready, in_turns, start_shown, stop


class Asker(threading.Thread):
    """A second client asking `*IDN?` again 10 ms after each answer came (as a client that polls
    does, leaving the window's thread at rest between), until told to stop: the longest wait for an
    answer and whether every answer was the program's identity."""

    def __init__(self, port, program, identity):
        super().__init__(daemon=True)
        self.client = Client(port, program, timeout=120)
        self.identity = identity
        self.longest = 0.0
        self.answers = 0
        self.wrong = []
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            start = time.monotonic()
            reply = self.client.query("*IDN?")
            self.longest = max(self.longest, time.monotonic() - start)
            self.answers += 1
            if reply != self.identity:
                self.wrong.append(reply)
            self.halt.wait(0.01)

    def finish(self):
        self.halt.set()
        self.join()
        self.client.close()


def window_thread_seconds(pid):
    """The processor time the program's own thread (its window's) has used."""
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def await_window_at_rest(pid, deadline=300.0):
    """Waits until the window's thread has done the work the change left it (the views it builds or
    destroys between events): a half second in which it used under a tenth of it."""
    until = time.monotonic() + deadline
    while time.monotonic() < until:
        before = window_thread_seconds(pid)
        time.sleep(0.5)
        if window_thread_seconds(pid) - before < 0.05:
            return
    raise RuntimeError("the window did not come to rest")


def timed_change(vna, port, program, identity, commands):
    """Sends the change's commands and `*OPC?` on the first client while a second asks `*IDN?` until
    the window is at rest again: the time until `*OPC?` answered, the second client's longest wait,
    its answers and the window thread's processor time until at rest."""
    await_window_at_rest(program.pid)
    asker = Asker(port, program, identity)
    asker.start()
    # Let the second client's questions run before the change starts.
    while asker.answers < 5:
        time.sleep(0.01)
    cpu = window_thread_seconds(program.pid)
    start = time.monotonic()
    for command in commands:
        vna.write(command)
    done = vna.query("*OPC?")
    elapsed = time.monotonic() - start
    await_window_at_rest(program.pid)
    asker.finish()
    cpu = window_thread_seconds(program.pid) - cpu
    if done != "1":
        raise RuntimeError(f"*OPC? answered {done!r} after {commands}")
    if asker.wrong:
        raise RuntimeError(f"the second client was answered {asker.wrong[:3]}")
    return elapsed, asker.longest, asker.answers, cpu


def settled(vna):
    """Whether the commands sent so far are complete and raised no error."""
    return vna.query("*OPC?") == "1" and vna.query("SYST:ERR?").startswith(("0,", "+0,"))


def measure(program_path):
    """The three changes of one run of the program: (name, time to *OPC?, longest wait, answers)."""
    home = tempfile.TemporaryDirectory()
    program, port = start_shown(program_path, home.name)
    results = []
    try:
        vna = Client(port, program, timeout=300)
        await_ready(vna)
        vna.write("*RST")
        vna.write("INIT1:CONT OFF")
        assert settled(vna)
        identity = vna.query("*IDN?")

        vna.write("SENS1:SWE:POIN 100001")
        assert settled(vna)
        results.append(("64 traces of 100,001 points added (CALC1:PAR:COUN 64)",
                        *timed_change(vna, port, program, identity, ["CALC1:PAR:COUN 64"])))
        assert vna.query("CALC1:PAR:COUN?") == "64"
        vna.write("CALC1:PAR:COUN 1")
        vna.write("SENS1:SWE:POIN 201")
        assert settled(vna)

        results.append(("64 diagrams built, a new trace each (DISP:WIND1:SPL 64)",
                        *timed_change(vna, port, program, identity, ["DISP:WIND1:SPL 64"])))
        assert vna.query("DISP:WIND1:SPL?") == "64"

        # 280 traces over 64 diagrams reached as a user reaches them: 28 traces split into 64 diagrams
        # (a new trace each) and back three times, then into 64 again.
        vna.write("CALC1:PAR:COUN 1")
        vna.write("DISP:WIND1:SPL 1")
        assert settled(vna)
        vna.write("CALC1:PAR:COUN 28")
        vna.write("DISP:WIND1:SPL 64")
        assert settled(vna)
        for _ in range(3):
            vna.write("DISP:WIND1:SPL 1")
            vna.write("DISP:WIND1:SPL 64")
            assert settled(vna)
        results.append((f"back to one diagram from 64 with {vna.query('CALC1:PAR:COUN?')} traces "
                        "(DISP:WIND1:SPL 1)",
                        *timed_change(vna, port, program, identity, ["DISP:WIND1:SPL 1"])))
        assert vna.query("DISP:WIND1:SPL?") == "1"
        return results
    finally:
        stop(program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("previous", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display (bench/run.sh starts a virtual one)")
        return 1
    results = in_turns(args.program, args.previous, args.rounds, measure)
    print(f"another client's *IDN? while one client makes a large change (load {os.getloadavg()[0]:.1f}, "
          f"median of {args.rounds} rounds):")
    met = True
    for name, rounds in results.items():
        print(f"{name}:")
        for i, (change, *_rest) in enumerate(rounds[0]):
            opc = statistics.median(run[i][1] for run in rounds)
            longest = statistics.median(run[i][2] for run in rounds)
            answers = statistics.median(run[i][3] for run in rounds)
            cpu = statistics.median(run[i][4] for run in rounds)
            print(f"  {change}: longest wait {longest:.2f} s (goal <= 1 s), *OPC? after {opc:.2f} s, "
                  f"{answers:.0f} answers until the window was at rest, {cpu:.2f} s of the window thread's time")
            print("    rounds, longest wait: " + ", ".join(f"{run[i][2]:.2f} s" for run in rounds))
            if name == "this build":
                met = met and longest <= 1.0
    print("goal of a second at most: " + ("met" if met else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
