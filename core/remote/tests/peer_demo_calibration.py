"""Drives the program on the simulated two-port analyzer with pyvisa over pyvisa-py through a
manual full two-port SOLT calibration with the predefined kit "J93G", whose standards have offset
delays, loss and capacitance and inductance coefficients: the simulated analyzer presents the
kit's own standards while each is measured, so the corrected S-parameters of a device under test
written with scikit-rf are that device."""
import os
import sys
import tempfile

try:
    import numpy as np
    # Debian's scikit-rf still names the alias that newer numpy removed.
    if not hasattr(np, "complex"):
        np.complex = complex
    import pyvisa
    import skrf
except ImportError as error:
    print("a peer library is missing:", error)
    sys.exit(77)

from peer_calibration import error_of, measure
from peer_support import start_program, stop_program, wait_until

START, STOP, POINTS = 1e9, 9e9, 81
TOLERANCE = 1e-6


def run(a, command):
    """Sends a command, waits for it and expects no error."""
    a.write(command)
    assert a.query("*OPC?") == "1", command
    error = error_of(a)
    assert error == 0, f"{command}: error {error}"


def device_under_test():
    f = skrf.Frequency(START, STOP, POINTS, unit="Hz")
    w = 2 * np.pi * f.f
    s = np.zeros((POINTS, 2, 2), dtype=complex)
    s[:, 0, 0] = 0.2 * np.exp(-1j * w * 0.4e-9)
    s[:, 1, 1] = 0.1j * np.exp(-1j * w * 0.1e-9)
    s[:, 1, 0] = s[:, 0, 1] = 0.7 * np.exp(-1j * w * 0.8e-9)
    return skrf.Network(frequency=f, s=s)


def select_kit(a, label):
    for index in a.query("SENS:CORR:COLL:CKIT:CAT?").split(","):
        a.write(f"SENS:CORR:COLL:CKIT {index}")
        if a.query("SENS:CORR:COLL:CKIT:LAB?") == f'"{label}"':
            return index
    raise AssertionError(f"no kit {label}")


def delay_error(measured, expected, f):
    """The largest phase difference as a delay in picoseconds."""
    turn = np.unwrap(np.angle(measured / expected))
    return np.max(np.abs(turn / (2 * np.pi * f))) * 1e12


def check_full_two_port(a, dut):
    # The analyzer's factory correction is switched off: the calibration alone has to remove the
    # simulated error boxes.
    run(a, "SENS:SYST:CORR:STAT OFF")
    raw = measure(a)
    assert np.max(np.abs(raw.s - dut.s)) > 1e-2, "the raw data show no error boxes"
    run(a, "SENS:CORR:COLL:METH:SOLT2 1,2")
    for standard in ("OPEN", "SHOR", "LOAD"):
        for port in (1, 2):
            run(a, f"SENS:CORR:COLL:{standard} {port}")
    run(a, "SENS:CORR:COLL:THRU 1,2")
    run(a, "SENS:CORR:COLL:THRU 2,1")
    run(a, "SENS:CORR:COLL:SAVE")
    assert a.query("SENS:CORR:STAT?") == "1"
    corrected = measure(a)
    assert np.allclose(corrected.f, dut.f), corrected.f
    for (row, column) in ((0, 0), (1, 0), (0, 1), (1, 1)):
        got, want = corrected.s[:, row, column], dut.s[:, row, column]
        worst = np.max(np.abs(got - want))
        assert worst < TOLERANCE, (f"S{row + 1}{column + 1}: off by {worst}, "
                                   f"{delay_error(got, want, dut.f):.1f} ps")
    run(a, "SENS:CORR:CLE")


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    with tempfile.TemporaryDirectory() as home:
        dut = device_under_test()
        dut.write_touchstone(os.path.join(home, "dut"))
        process, port = start_program(program, home, {"dut_file": os.path.join(home, "dut.s2p")})
        try:
            a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
            a.read_termination = "\n"
            a.write_termination = "\n"
            a.timeout = 20000
            wait_until(lambda: a.query("SYST:READ?") == "1", 30, "the analyzer")
            a.write("TRIG:SOUR BUS")
            a.write(f"SENS1:FREQ:STAR {START};STOP {STOP}")
            a.write(f"SENS1:SWE:POIN {POINTS}")
            a.write("CALC1:PAR:COUN 4")
            for trace, name in enumerate(("S11", "S21", "S12", "S22"), start=1):
                a.write(f"CALC1:PAR{trace}:DEF {name}")
            assert error_of(a) == 0
            select_kit(a, "J93G")
            check_full_two_port(a, dut)
            assert error_of(a) == 0
            a.close()
            print("demo calibration peer: all checks passed")
        finally:
            stop_program(process)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
