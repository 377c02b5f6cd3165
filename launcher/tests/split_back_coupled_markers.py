#!/usr/bin/env python3
"""Going back to one diagram from 64 with the markers of every trace coupled: the program answers.

The program is started offscreen on the simulated analyzer. Through its SCPI server (each line sent
at once) the channel gets two traces with markers at 2 GHz and 6 GHz, is split into 64 diagrams (a
new trace in each: 65 traces), the markers are coupled (every trace then carries both markers) and
the read-out lists are aligned as the case says; then `DISP:WIND1:SPL 1` brings every trace into
one diagram, whose 65 lists are laid out off one another and off the marker glyphs. `*OPC?` has to
answer within ANSWER_LIMIT seconds (generous: the change takes about a second), and afterwards the
channel still holds its 65 traces in one diagram, every trace's markers at the same stimulus; then
the traces the split added are removed again (`CALC1:PAR:COUN 1`), their lists with them.

Usage: split_back_coupled_markers.py <program>
"""
import os
import subprocess
import sys
import tempfile
import time

from program_session import Client, program_environment
from test_ports import free_port

SCALE = float(os.environ.get("DUD_TEST_WAIT_SCALE", "1"))
ANSWER_LIMIT = 60.0
DIAGRAMS = 64
FIRST_TRACES = 2
# The alignment of the read-out lists the case sets: each lays out the 65 lists its own way.
ALIGNMENTS = ["NONE", "VERT", "HOR"]
STIMULI = {1: 2e9, 2: 6e9}


def stop(program):
    program.terminate()
    try:
        program.wait(timeout=20 * SCALE)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def ask(vna, lines):
    """Sends the lines, then `*OPC?`: fails unless the program answered and left no error."""
    for line in lines:
        vna.write(line)
    reply = vna.query("*OPC?")
    if reply != "1":
        raise AssertionError(f"*OPC? after {lines[-1]!r} answered {reply!r}")
    error = vna.query("SYST:ERR?")
    if not error.startswith("0,"):
        raise AssertionError(f"{lines} left the error {error}")


def start(program_path, home):
    """The program on the simulated analyzer in the folder `home`, its SCPI server on a free port:
    the program and a client of it once the analyzer is ready."""
    port = free_port()
    program = subprocess.Popen(
        [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
         "--socket-port", str(port)],
        env=program_environment(home), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        vna = Client(port, program, deadline=60 * SCALE, timeout=ANSWER_LIMIT * SCALE)
        until = time.monotonic() + 60 * SCALE
        while vna.query("SYST:READ?") != "1":
            if time.monotonic() > until:
                raise AssertionError("the analyzer did not get ready")
            time.sleep(0.1)
    except BaseException:
        stop(program)
        raise
    return program, vna, port


def split_with_coupled_markers(vna, alignment):
    """The channel's two traces with their markers split into 64 diagrams, the markers coupled and
    the lists aligned so: the count of traces the channel then holds."""
    ask(vna, [f"CALC1:PAR:COUN {FIRST_TRACES}", f"DISP:WIND1:SPL {DIAGRAMS}"])
    for trace in range(1, FIRST_TRACES + 1):
        ask(vna, [f"CALC1:PAR{trace}:SEL", "CALC1:MARK1 ON", f"CALC1:MARK1:X {STIMULI[1]:g}"])
    ask(vna, ["CALC1:PAR1:SEL", "CALC1:MARK2 ON", f"CALC1:MARK2:X {STIMULI[2]:g}"])
    ask(vna, ["CALC1:PAR1:SEL", "CALC1:MARK:COUP ON", f"DISP:WIND1:ANN:MARK:ALIG {alignment}"])
    traces = FIRST_TRACES + DIAGRAMS - 1
    if vna.query("CALC1:PAR:COUN?") != str(traces):
        raise AssertionError(f"the channel does not hold {traces} traces")
    return traces


def check_case(program_path, alignment):
    home = tempfile.TemporaryDirectory()
    program, vna, _ = start(program_path, home.name)
    try:
        traces = split_with_coupled_markers(vna, alignment)
        try:
            ask(vna, ["DISP:WIND1:SPL 1"])
        except TimeoutError:
            raise AssertionError(f"*OPC? after DISP:WIND1:SPL 1 gave no answer within "
                                 f"{ANSWER_LIMIT * SCALE:.0f} s") from None
        if vna.query("DISP:WIND1:SPL?") != "1":
            raise AssertionError("the channel is not back to one diagram")
        if vna.query("CALC1:PAR:COUN?") != str(traces):
            raise AssertionError(f"the channel lost traces going back to one diagram")
        for trace in range(1, traces + 1):
            for marker, stimulus in STIMULI.items():
                vna.write(f"CALC1:PAR{trace}:SEL")
                value = float(vna.query(f"CALC1:MARK{marker}:X?"))
                if abs(value - stimulus) > 1:
                    raise AssertionError(f"marker {marker} of trace {trace} stands at {value:g} Hz, "
                                         f"not with the others at {stimulus:g} Hz")
        # The 64 traces the split added removed from the one diagram: their lists go with them.
        ask(vna, ["CALC1:PAR:COUN 1"])
        if vna.query("CALC1:PAR:COUN?") != "1" or vna.query("DISP:WIND1:SPL?") != "1":
            raise AssertionError("the channel does not hold its one trace in one diagram")
        vna.close()
    finally:
        stop(program)


def run_cases(check, told):
    """Runs `check` for each alignment, printing what `told` makes of its result or the case's failure."""
    failed = []
    for alignment in ALIGNMENTS:
        try:
            result = check(alignment)
            print(f"aligned {alignment}: {told(result)}", flush=True)
        except Exception as error:  # noqa: BLE001 (each case reports its own failure)
            print(f"aligned {alignment}: {error}", flush=True)
            failed.append(alignment)
    return 1 if failed else 0


def main(program_path):
    return run_cases(lambda alignment: check_case(program_path, alignment), lambda _: "answered")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
