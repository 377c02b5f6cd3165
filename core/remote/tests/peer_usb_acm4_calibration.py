"""Drives the program on a four-port analyzer of the bench's simulated USB bus with pyvisa over
pyvisa-py through the calibration commands with the four-port calibration module on the same bus,
cabled port for port: the module reports its own model, serial number and four ports; a two-port
calibration of each of two pairs that the module joins by different thru paths completes with an
empty error queue, and the corrected S-parameters of the pair then equal the module's thru between
those ports, the standard it was left in, as scikit-rf holds that network. The thru's two ends
differ, so a calibration that read the standard from the wrong end shows it."""
import sys
import tempfile

try:
    import numpy as np
    if not hasattr(np, "complex"):
        np.complex = complex
    import pyvisa
    import skrf
except ImportError as error:
    print("a peer library is missing:", error)
    sys.exit(77)

from peer_acm_calibration import error_of, measure, module_info
from peer_support import start_program, stop_program, wait_scale, wait_until
from peer_usb_acm_calibration import drain_hardware_errors

ANALYZER = ("lof3146_4", 4321)
MODULE = ("acm7362", 1357)


def thru_network(f):
    """A thru of the module between two of its ports: matched to 0.02 behind 40 ps at its lower port
    and behind 80 ps at its higher one, a transmission of 0.9 behind 120 ps."""
    w = 2j * np.pi * f
    s = np.zeros((len(f), 2, 2), dtype=complex)
    s[:, 0, 0] = 0.02 * np.exp(-w * 40e-12)
    s[:, 1, 1] = 0.02 * np.exp(-w * 80e-12)
    s[:, 1, 0] = s[:, 0, 1] = 0.9 * np.exp(-w * 120e-12)
    return skrf.Network(frequency=skrf.Frequency.from_f(f, unit="Hz"), s=s)


def measure_pair(a, first, second):
    """The channel's S-parameters between two analyzer ports (numbered from 1) after one
    bus-triggered sweep, as a two-port."""
    names = [(first, first), (second, first), (first, second), (second, second)]
    for trace, (row, column) in enumerate(names, start=1):
        a.write(f"CALC1:PAR{trace}:DEF S{row}{column}")
    return measure(a)


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    with tempfile.TemporaryDirectory() as home:
        bench = {"modules": [], "usb": [{"model": ANALYZER[0], "serial": ANALYZER[1]},
                                        {"model": MODULE[0], "serial": MODULE[1], "ports": [0, 1, 2, 3]}]}
        process, port = start_program(program, home, bench, ANALYZER)
        try:
            a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
            a.read_termination = "\n"
            a.write_termination = "\n"
            # Guards only: a busy machine makes the program's start on a USB analyzer take minutes.
            a.timeout = int(300000 * wait_scale())
            wait_until(lambda: a.query("SYST:READ?") == "1", 300 * wait_scale(), "the analyzer on USB")
            drain_hardware_errors(a)
            info = wait_until(lambda: module_info(a), 60, "the module on USB")
            assert info.startswith(f"{MODULE[0]},{MODULE[1]},") and info.endswith(",4,CHAR0"), info
            a.write("TRIG:SOUR BUS")
            a.write("SENS1:FREQ:STAR 1 GHz;STOP 9 GHz")
            a.write("SENS1:SWE:POIN 401")
            a.write("CALC1:PAR:COUN 4")
            assert error_of(a) == 0

            # Two pairs the module joins by different paths of its switch matrix.
            for first, second in ((1, 3), (2, 4)):
                a.write(f"SENS1:CORR:COLL:ECAL:SOLT2 {first},{second}")
                assert a.query("*OPC?") == "1"
                assert error_of(a) == 0
                x, s = measure_pair(a, first, second)
                assert len(x) == 401 and abs(x[0] - 1e9) < 1 and abs(x[-1] - 9e9) < 1, (len(x), x[0], x[-1])
                deviation = np.max(np.abs(s - thru_network(x).s))
                print(f"ports {first} and {second} corrected against the module's thru: {deviation:.3g}")
                # The module's memory holds its standards to 24 bits of level and phase.
                assert deviation < 1e-4, deviation
            assert error_of(a) == 0
            a.close()
            print("USB four-port module calibration peer: all checks passed")
        finally:
            stop_program(process)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
