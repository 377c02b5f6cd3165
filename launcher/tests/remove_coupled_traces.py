#!/usr/bin/env python3
"""Removing 64 traces whose markers are coupled from one diagram: another client keeps being answered.

The program is started offscreen on the simulated analyzer. Through its SCPI server (each line sent
at once) the channel's two traces with markers at 2 GHz and 6 GHz are split into 64 diagrams (a new
trace in each: 65 traces), the markers coupled (every trace then carries both) and the read-out
lists aligned as the case says; back in one diagram, its 65 lists laid out, the 64 traces the split
added are removed (`CALC1:PAR:COUN 1`). Meanwhile a second client asks `*IDN?` again as soon as each
answer came: no answer may take longer than IDN_LIMIT seconds, and each is the program's identity.
Afterwards the channel holds its first trace in one diagram, its markers still coupled, at their
stimuli, and each marker's read-out gives its values.

Usage: remove_coupled_traces.py <program>
"""
import math
import sys
import tempfile
import threading
import time

from program_session import Client
from split_back_coupled_markers import SCALE, STIMULI, ask, run_cases, split_with_coupled_markers, start, stop

# The longest another client's `*IDN?` may wait while the traces go. The removal holds the window's
# thread well under a second on a developer's machine (it took 9 s while each trace that went made
# the lists of the others again); a loaded two-core CI machine may take a few times longer: 5 s
# tells the two apart there too.
IDN_LIMIT = 5.0


class Asker:
    """A second client of the program asking `*IDN?` again as soon as each answer came, in a thread
    of its own, until stopped: the longest wait for an answer and any answer that was not the
    identity."""

    def __init__(self, port, program):
        self.client = Client(port, program, timeout=120 * SCALE)
        self.identity = self.client.query("*IDN?")
        self.longest = 0.0
        self.wrong = None
        self.failure = None
        self.asked = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        try:
            while not self.stopping.is_set():
                began = time.monotonic()
                reply = self.client.query("*IDN?")
                self.longest = max(self.longest, time.monotonic() - began)
                self.asked += 1
                if reply != self.identity and self.wrong is None:
                    self.wrong = reply
        except Exception as error:  # noqa: BLE001 (told by the case that reads it)
            self.failure = error

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopping.set()
        self.thread.join()
        self.client.close()


def check_case(program_path, alignment):
    home = tempfile.TemporaryDirectory()
    program, vna, port = start(program_path, home.name)
    try:
        split_with_coupled_markers(vna, alignment)
        ask(vna, ["DISP:WIND1:SPL 1"])
        with Asker(port, program) as other:
            ask(vna, ["CALC1:PAR:COUN 1"])
        if other.failure is not None:
            raise AssertionError(f"the other client's *IDN? failed: {other.failure}")
        if other.asked == 0:
            raise AssertionError("the other client got no answer while the traces went")
        if other.wrong is not None:
            raise AssertionError(f"the other client's *IDN? answered {other.wrong!r}")
        if other.longest > IDN_LIMIT * SCALE:
            raise AssertionError(f"the other client's *IDN? waited {other.longest:.1f} s while the traces "
                                 f"went (at most {IDN_LIMIT * SCALE:.0f} s)")
        if vna.query("CALC1:PAR:COUN?") != "1" or vna.query("DISP:WIND1:SPL?") != "1":
            raise AssertionError("the channel does not hold its one trace in one diagram")
        vna.write("CALC1:PAR1:SEL")
        if vna.query("CALC1:MARK:COUP?") != "1":
            raise AssertionError("the markers are no longer coupled")
        for marker, stimulus in STIMULI.items():
            value = float(vna.query(f"CALC1:MARK{marker}:X?"))
            if abs(value - stimulus) > 1:
                raise AssertionError(f"marker {marker} stands at {value:g} Hz, not at {stimulus:g} Hz")
            values = [float(part) for part in vna.query(f"CALC1:MARK{marker}:Y?").split(",")]
            if not values or not all(math.isfinite(part) for part in values):
                raise AssertionError(f"marker {marker} reads {values}")
        error = vna.query("SYST:ERR?")
        if not error.startswith("0,"):
            raise AssertionError(f"the read-outs left the error {error}")
        vna.close()
        return other.longest
    finally:
        stop(program)


def main(program_path):
    return run_cases(lambda alignment: check_case(program_path, alignment),
                     lambda longest: f"the other client waited {longest:.2f} s at most")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
