"""The program's resident memory at the largest set-ups its sweeps may have. The program takes at
most 2 GiB of sweep data (README, the bounds of files and set-ups): each set-up below is made as large as the program
lets it be (the trace count is asked for from 64 down until the program takes it; the counts it
refuses take nothing), swept twice, and the peak resident memory above the program's own at its
default set-up is printed; it must stay under the 2 GiB (exit code 1 otherwise).

Set-ups: a four-port analyzer at 500,001 points (the most an analyzer sweeps), a 16-port one at its
most points (31,250), each on one channel with as many traces as it takes, and of 32 channels as
many at 10,001 points as the program takes, each with as many traces as it takes.

With --units it prints instead what one unit of the program's count really takes, from the peak
resident memory of set-ups that differ in that unit alone (each in a program of its own): a point of
a trace (3 traces more at 500,001 points), a point of an S-parameter (a four-port against a one-port
analyzer at 500,001 points: 15 S-parameters more), a diagram with its trace (63 diagrams more at 201
points, the trace points taken off) and a marker (1600 markers more: 100 on each of 16 traces).
Usage: sweep_memory.py <path to zadudo> [--units]"""
import contextlib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mainwindow"))
import window_load  # noqa: E402
from window_load import free_port, stop  # noqa: E402

TOTAL = 2 << 30
MIB = 1 << 20


class Client(window_load.Client):
    """One SCPI connection, each line sent at once."""

    def __init__(self, port, program):
        # A sweep of the largest set-ups takes minutes.
        super().__init__(port, program, deadline=120.0, timeout=600)

    def taken(self, line):
        """Sends a command and tells whether it left no error."""
        self.write(line)
        error = self.query("SYST:ERR?")
        if error.startswith("0"):
            return True
        while not self.query("SYST:ERR?").startswith("0"):
            pass
        return False


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def sweep(vna):
    """One bus-triggered sweep of every channel, to its end."""
    vna.write("TRIG:SING")
    vna.query("*OPC?")


@contextlib.contextmanager
def running(program_path):
    """The program in a home of its own with its SCPI server, and a client of it; ended on leaving."""
    with tempfile.TemporaryDirectory() as home:
        env = window_load.program_environment(home)
        port = free_port()
        program = subprocess.Popen(
            [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
             "--socket-port", str(port)],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            vna = Client(port, program)
            vna.query("*IDN?")
            yield program, vna
        finally:
            stop(program)


def peak_above_start(program_path, setup):
    """The peak resident memory, in bytes, of a program given `setup` and swept twice."""
    with running(program_path) as (program, vna):
        setup(vna)
        vna.write("TRIG:SOUR BUS;:TRIG:SCOP ALL")
        for _ in range(2):
            sweep(vna)
        return memory_kib(program.pid, "VmHWM") * 1024


def demo(ports, points, *lines):
    def setup(vna):
        if not vna.taken(f"SYST:CONN:DEMO {ports},{points},1e6,6e9,-30,5,OFF"):
            raise RuntimeError(f"the {ports}-port analyzer at {points} points was refused")
        vna.query("*OPC?")
        for line in (f"SENS:SWE:POIN {points}",) + lines:
            if not vna.taken(line):
                raise RuntimeError(f"{line} was refused")
        vna.query("*OPC?")
    return setup


def units(program_path):
    points = 500001
    one = peak_above_start(program_path, demo(1, points))
    traces = peak_above_start(program_path, demo(1, points, "CALC:PAR:COUN 4"))
    trace_point = (traces - one) / (3 * points)
    print(f"a trace point: {trace_point:.0f} bytes (1 to 4 traces at {points} points: "
          f"{(traces - one) // MIB} MiB)")
    four = peak_above_start(program_path, demo(4, points))
    parameter_point = (four - one) / (15 * points)
    print(f"an S-parameter point: {parameter_point:.0f} bytes (1 to 4 ports at {points} points: "
          f"{(four - one) // MIB} MiB)")
    small = peak_above_start(program_path, demo(2, 201))
    diagrams = peak_above_start(program_path, demo(2, 201, "DISP:WIND:SPL 64"))
    diagram = (diagrams - small) / 63 - 201 * trace_point
    print(f"a diagram: {diagram / 1024:.0f} KiB (1 to 64 diagrams at 201 points: {(diagrams - small) // MIB} MiB)")
    markers = peak_above_start(program_path, demo(2, 201, "CALC:PAR:COUN 16", *(
        f"CALC:TRAC{trace}:MARK:COUN 100" for trace in range(1, 17))))
    traces16 = peak_above_start(program_path, demo(2, 201, "CALC:PAR:COUN 16"))
    print(f"a marker: {(markers - traces16) / 1600 / 1024:.1f} KiB (1600 markers: {(markers - traces16) // MIB} MiB)")
    fixture_points = 1000000
    with tempfile.TemporaryDirectory() as folder:
        fixture = os.path.join(folder, "fixture.s2p")
        write_fixture(fixture, fixture_points)
        fixtures = peak_above_start(program_path, demo(2, 201, f"CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL '{fixture}'"))
    print(f"a fixture value: {(fixtures - small) / (4 * fixture_points):.1f} bytes (a two-port fixture of "
          f"{fixture_points} points: {(fixtures - small) // MIB} MiB)")
    return 0


def write_fixture(path, points):
    """A Touchstone file of a two-port fixture: a matched line with some loss, 1 kHz a point."""
    with open(path, "w") as file:
        file.write("# Hz S RI R 50\n")
        step = 10000
        for first in range(0, points, step):
            file.write("".join(f"{1000000 + 1000 * p} 0.0{p % 7}1 -0.002 0.9{p % 5} 0.1 0.9{p % 5} 0.1 0.0{p % 3}2 0.003\n"
                               for p in range(first, min(first + step, points))))


def measure(program_path, label, setup):
    with running(program_path) as (program, vna):
        vna.write("TRIG:SOUR BUS;:TRIG:SCOP ALL")
        sweep(vna)
        baseline = memory_kib(program.pid, "VmRSS")
        description = setup(vna)
        for _ in range(2):
            sweep(vna)
        peak = memory_kib(program.pid, "VmHWM")
        now = memory_kib(program.pid, "VmRSS")
    grown = (peak - baseline) * 1024
    verdict = "within" if grown <= TOTAL else "OVER"
    print(f"{label} ({description}): resident {now // 1024} MiB, peak {peak // 1024} MiB, "
          f"{grown // MIB} MiB above the program at its default set-up ({baseline // 1024} MiB); "
          f"{verdict} the {TOTAL // MIB} MiB of sweep data")
    return grown <= TOTAL


def most_traces(vna, channel):
    for count in range(64, 0, -1):
        if vna.taken(f"CALC{channel}:PAR:COUN {count}"):
            return count
    return 0


def one_channel(ports, points):
    def setup(vna):
        if not vna.taken(f"SYST:CONN:DEMO {ports},{points},1e6,6e9,-30,5,OFF"):
            raise RuntimeError(f"the {ports}-port analyzer at {points} points was refused")
        vna.query("*OPC?")
        vna.write("TRIG:SOUR BUS;:TRIG:SCOP ALL")
        if not vna.taken(f"SENS:SWE:POIN {points}"):
            raise RuntimeError(f"{points} points were refused")
        return f"one channel, {most_traces(vna, 1)} traces"
    return setup


def many_channels(setup_points):
    def setup(vna):
        if not vna.taken("DISP:SPL 32"):
            raise RuntimeError("32 channels were refused")
        traces = []
        for channel in range(1, 33):
            if not vna.taken(f"SENS{channel}:SWE:POIN {setup_points}"):
                break
            traces.append(most_traces(vna, channel))
        return f"{len(traces)} channels at {setup_points} points, {sum(traces)} traces"
    return setup


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--units"):
        print(__doc__)
        return 2
    program_path = sys.argv[1]
    if len(sys.argv) == 3:
        return units(program_path)
    within = True
    within &= measure(program_path, "four ports, 500001 points", one_channel(4, 500001))
    within &= measure(program_path, "16 ports, 31250 points", one_channel(16, 31250))
    within &= measure(program_path, "channels at 10001 points", many_channels(10001))
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
