"""How long another client waits for `*IDN?` while one client makes a large change, on the simulated
hb6382 with its window shown (software-rendered on a virtual display, run under one by bench/run.sh):
building 64 diagrams (`DISP:WIND1:SPL 64`, a new trace in each), adding 64 traces of 100,001 points
(`CALC1:PAR:COUN 64`), going back to one diagram from 64 with 280 traces and recalling a state of
four channels of 64 diagrams that the program stored before (`MMEM:LOAD:STAT`, after `*RST`). A
second client asks `*IDN?` over and over while the first client's change and its `*OPC?` run, and
the window is pinged over the X server (the window manager's ping, which the window's thread answers
in the order of its input) the same way; once `*OPC?` answered, a click into the window's status bar
is given through the X server and timed until the window answered it. Each change gives the longest
wait for `*IDN?` and the longest the window left its input unanswered (goal: about a second at most),
the times until `*OPC?`, until the click was answered and until the program came to rest (the
window's work for the change done and its frames rendered), the window thread's processor time and
the resident memory afterwards. The program's own thread is its window's thread and serves the
clients: the longest wait is the longest the window is held by the change. Three rounds, each with a
program of its own; the median of the rounds is the figure. `--sweeping` leaves the sweeps running
meanwhile (the program then never rests: the time until at rest is the time until its threads work at
a steady rate again).
Given a second program (a build of the previous version), both run in turns, so that both meet the
same load of the machine.
`--json FILE` writes this build's rounds there, each change's figures round by round with when it
began and the machine's load then (bench/mainwindow/window_figures.py prints them as the README's
rows).
Usage: clients_during_changes.py <path to zadudo> [<path to the previous zadudo>] [--rounds N, default 3]
       [--sweeping] [--json FILE]"""
import argparse
import datetime
import json
import os
import statistics
import sys
import tempfile
import threading
import time

import x_input
from window_load import Client, await_ready, in_turns, start_shown, stop
from program_session import resident_memory  # noqa: E402 (window_load gives its folder)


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


class Pinger(threading.Thread):
    """The window's own input over the X server, beside the second client: the window manager's ping,
    sent again 10 ms after each answer, until told to stop; the longest wait for an answer (how long
    the window left its input unanswered)."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.window = x_input.WindowInput(pid)
        self.longest = 0.0
        self.lost = False
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            waited = self.window.answered()
            if waited is None:
                self.lost = True
                return
            self.longest = max(self.longest, waited)
            self.halt.wait(0.01)

    def finish(self):
        self.halt.set()
        self.join()
        self.window.close()


def window_thread_seconds(pid):
    """The processor time the program's own thread (its window's) has used."""
    with open(f"/proc/{pid}/task/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_nanoseconds(pid):
    """The time every thread of the program has run, in nanoseconds (the scheduler's account, finer
    than the processor time's ticks): its window's thread, the thread that renders the window's
    frames and those that compute for it."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def await_window_at_rest(pid, deadline=300.0, sweeping=False):
    """Waits until the program has done the work the change left it (the views its window builds or
    destroys between events, the frames that show them, the results its other threads compute for
    them): half a second in which all its threads together ran under a tenth of it. Looks every
    10 ms; returns the end of the last look at which it had been busy (run over a fifth of the time
    since the look before), or the call's moment when it was busy at none. A program that sweeps
    never rests so: `sweeping` waits for its steady work instead (`await_steady_work`)."""
    if sweeping:
        return await_steady_work(pid, deadline)
    until = time.monotonic() + deadline
    busy_until = time.monotonic()
    looks = [(busy_until, run_nanoseconds(pid))]
    while time.monotonic() < until:
        time.sleep(0.01)
        now, ran = time.monotonic(), run_nanoseconds(pid)
        then, before = looks[-1]
        if ran - before > 0.2 * (now - then) * 1e9:
            busy_until = now
        looks.append((now, ran))
        # The looks of the last half second.
        while len(looks) > 2 and looks[1][0] <= now - 0.5:
            looks.pop(0)
        if now - busy_until >= 0.5 and now - looks[0][0] >= 0.5 and ran - looks[0][1] < 0.05e9:
            return busy_until
    raise RuntimeError("the window did not come to rest")


def await_steady_work(pid, deadline=300.0):
    """Waits until a sweeping program's threads run at a steady rate again: three half seconds in a
    row whose shares of a processor differ by less than a tenth of one (plus a tenth of the share,
    for the sweeps' own spread). Returns the start of the first of them."""
    until = time.monotonic() + deadline
    spans = []  # (start, share of a processor) of each half second
    start, ran = time.monotonic(), run_nanoseconds(pid)
    while time.monotonic() < until:
        time.sleep(0.5)
        now, later = time.monotonic(), run_nanoseconds(pid)
        spans.append((start, (later - ran) / ((now - start) * 1e9)))
        start, ran = now, later
        if len(spans) >= 3:
            shares = [share for _, share in spans[-3:]]
            if max(shares) - min(shares) < 0.1 + 0.1 * max(shares):
                return spans[-3][0]
    raise RuntimeError("the sweeping program's work did not become steady")


# Where the click after each change goes, as a share of the window's width and height: the status
# bar's empty middle, which no change moves and a click on which changes nothing.
CLICK_AT = (0.5, 0.985)


class Change:
    """What one change cost: seconds until `*OPC?` answered (`opc`), until the window answered a
    click made then (`click`, None without X input), until the program came to rest (`rest`); the
    second client's longest wait for `*IDN?` and its answers; the longest the window left its X
    input unanswered (`input_wait`); the window thread's processor seconds until at rest; the
    program's resident memory afterwards in MiB."""

    def __init__(self, **figures):
        self.__dict__.update(figures)


def timed_change(vna, port, program, identity, sweeping, commands):
    """Sends the change's commands and `*OPC?` on the first client while a second asks `*IDN?` and
    the window is pinged over X until the window is at rest again; once `*OPC?` answered, clicks
    into the window and waits for the click's answer."""
    await_window_at_rest(program.pid, sweeping=sweeping)
    asker = Asker(port, program, identity)
    asker.start()
    pinger = Pinger(program.pid) if x_input.available() else None
    clicker = x_input.WindowInput(program.pid) if pinger else None
    if pinger:
        pinger.start()
    # Let the second client's questions run before the change starts.
    while asker.answers < 5:
        time.sleep(0.01)
    cpu = window_thread_seconds(program.pid)
    began = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    load = os.getloadavg()[0]
    start = time.monotonic()
    for command in commands:
        vna.write(command)
    done = vna.query("*OPC?")
    opc = time.monotonic() - start
    click = None
    if clicker:
        width, height = clicker.size()
        clicker.click((int(width * CLICK_AT[0]), int(height * CLICK_AT[1])))
        waited = clicker.answered()
        click = None if waited is None else time.monotonic() - start
        clicker.close()
    rest = await_window_at_rest(program.pid, sweeping=sweeping) - start
    asker.finish()
    input_wait = None
    if pinger:
        pinger.finish()
        input_wait = None if pinger.lost else pinger.longest
    cpu = window_thread_seconds(program.pid) - cpu
    if done != "1":
        raise RuntimeError(f"*OPC? answered {done!r} after {commands}")
    if asker.wrong:
        raise RuntimeError(f"the second client was answered {asker.wrong[:3]}")
    return Change(opc=opc, click=click, rest=rest, longest=asker.longest, answers=asker.answers,
                  input_wait=input_wait, cpu=cpu, rss=resident_memory(program.pid) / 2**20, began=began,
                  load=load)


def settled(vna):
    """Whether the commands sent so far are complete and raised no error."""
    return vna.query("*OPC?") == "1" and vna.query("SYST:ERR?").startswith(("0,", "+0,"))


def split_into_280_traces(vna):
    """280 traces over 64 diagrams reached as a user reaches them: 28 traces split into 64 diagrams
    (a new trace each) and back three times, then into 64 again."""
    vna.write("CALC1:PAR:COUN 28")
    vna.write("DISP:WIND1:SPL 64")
    assert settled(vna)
    for _ in range(3):
        vna.write("DISP:WIND1:SPL 1")
        vna.write("DISP:WIND1:SPL 64")
        assert settled(vna)


def measure(program_path, sweeping=False):
    """The changes of one run of the program: (name, time to *OPC?, longest wait, answers)."""
    home = tempfile.TemporaryDirectory()
    program, port = start_shown(program_path, home.name)
    results = []
    try:
        vna = Client(port, program, timeout=300)
        await_ready(vna)
        vna.write("*RST")
        vna.write(f"INIT1:CONT {'ON' if sweeping else 'OFF'}")
        assert settled(vna)
        identity = vna.query("*IDN?")

        vna.write("SENS1:SWE:POIN 100001")
        assert settled(vna)
        await_window_at_rest(program.pid, sweeping=sweeping)
        results.append(("fresh window, one trace", Change(rss=resident_memory(program.pid) / 2**20)))
        results.append(("64 traces of 100,001 points added (CALC1:PAR:COUN 64)",
                        timed_change(vna, port, program, identity, sweeping, ["CALC1:PAR:COUN 64"])))
        assert vna.query("CALC1:PAR:COUN?") == "64"
        vna.write("CALC1:PAR:COUN 1")
        vna.write("SENS1:SWE:POIN 201")
        assert settled(vna)

        results.append(("64 diagrams built, a new trace each (DISP:WIND1:SPL 64)",
                        timed_change(vna, port, program, identity, sweeping, ["DISP:WIND1:SPL 64"])))
        assert vna.query("DISP:WIND1:SPL?") == "64"

        vna.write("CALC1:PAR:COUN 1")
        vna.write("DISP:WIND1:SPL 1")
        assert settled(vna)
        split_into_280_traces(vna)
        results.append((f"back to one diagram from 64 with {vna.query('CALC1:PAR:COUN?')} traces "
                        "(DISP:WIND1:SPL 1)",
                        timed_change(vna, port, program, identity, sweeping, ["DISP:WIND1:SPL 1"])))
        assert vna.query("DISP:WIND1:SPL?") == "1"

        # Four channels of 64 diagrams (a new trace each), stored, and recalled after the preset.
        vna.write("CALC1:PAR:COUN 1")
        vna.write("DISP:SPL 4")
        for channel in range(1, 5):
            vna.write(f"DISP:WIND{channel}:SPL 64")
            vna.write(f"INIT{channel}:CONT {'ON' if sweeping else 'OFF'}")
        assert settled(vna)
        state = os.path.join(home.name, "four channels.sta")
        vna.write(f"MMEM:STOR:STAT '{state}'")
        vna.write("*RST")
        vna.write(f"INIT1:CONT {'ON' if sweeping else 'OFF'}")
        assert settled(vna)
        results.append(("recall of four channels of 64 diagrams (MMEM:LOAD:STAT)",
                        timed_change(vna, port, program, identity, sweeping, [f"MMEM:LOAD:STAT '{state}'"])))
        assert vna.query("DISP:SPL?") == "4"
        assert all(vna.query(f"DISP:WIND{channel}:SPL?") == "64" for channel in range(1, 5))
        return results
    finally:
        stop(program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("previous", nargs="?")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sweeping", action="store_true",
                        help="sweep continuously meanwhile, as the program does after its preset")
    parser.add_argument("--json", help="write this build's rounds to this file")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("needs a display (bench/run.sh starts a virtual one)")
        return 1
    results = in_turns(args.program, args.previous, args.rounds, lambda path: measure(path, args.sweeping))
    print(f"another client's *IDN? while one client makes a large change (load {os.getloadavg()[0]:.1f}, "
          f"median of {args.rounds} rounds, {'sweeping' if args.sweeping else 'sweeps held'}):")
    met = True

    def median(runs, i, figure):
        values = [getattr(run[i][1], figure, None) for run in runs]
        return None if None in values else statistics.median(values)

    def seconds(value):
        return "-" if value is None else f"{value:.2f} s"

    for name, rounds in results.items():
        print(f"{name}:")
        for i, (change, first) in enumerate(rounds[0]):
            if not hasattr(first, "opc"):
                print(f"  {change}: {median(rounds, i, 'rss'):.0f} MiB resident")
                continue
            longest = median(rounds, i, "longest")
            input_wait = median(rounds, i, "input_wait")
            print(f"  {change}: longest wait {longest:.2f} s (goal <= 1 s), window input unanswered at "
                  f"most {seconds(input_wait)}, *OPC? after {seconds(median(rounds, i, 'opc'))}, a click "
                  f"then answered after {seconds(median(rounds, i, 'click'))}, the window at rest after "
                  f"{seconds(median(rounds, i, 'rest'))}, {median(rounds, i, 'answers'):.0f} answers, "
                  f"{median(rounds, i, 'cpu'):.2f} s of the window thread's time, "
                  f"{median(rounds, i, 'rss'):.0f} MiB resident afterwards")
            print("    rounds, longest wait: " + ", ".join(f"{run[i][1].longest:.2f} s" for run in rounds)
                  + "; input unanswered: " + ", ".join(seconds(run[i][1].input_wait) for run in rounds))
            if name == "this build":
                met = met and longest <= 1.0 and (input_wait is None or input_wait <= 1.0)
    print("goal of a second at most: " + ("met" if met else "not met"))
    if args.json:
        write_rounds(args.json, results["this build"], args.sweeping)
    return 0


def write_rounds(path, runs, sweeping):
    """This build's rounds as JSON: the fresh window's resident memory in MiB and, for each change,
    its figures (`Change`'s names) as lists over the rounds."""
    report = {"sweeping": sweeping, "fresh_rss_mib": [], "changes": []}
    for i, (name, first) in enumerate(runs[0]):
        if not hasattr(first, "opc"):
            report["fresh_rss_mib"] = [run[i][1].rss for run in runs]
            continue
        report["changes"].append({"name": name} | {
            figure: [getattr(run[i][1], figure) for run in runs]
            for figure in ("opc", "click", "rest", "longest", "input_wait", "cpu", "rss", "answers", "began",
                           "load")})
    with open(path, "w") as out:
        json.dump(report, out, indent=1)


if __name__ == "__main__":
    sys.exit(main())
