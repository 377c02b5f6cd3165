"""Drives the program on an analyzer of the bench's simulated USB bus with pyvisa over pyvisa-py through
the calibration commands with a calibration module on the same bus, both reached through the instrument
SDK: the module reports its own model and serial number, a two-port calibration with the
characterization read from the module's memory completes with an empty error queue, and the corrected
S-parameters then equal the module's thru, the standard it was left in, as scikit-rf holds that network;
a module whose characterization memory is blank is listed but no calibration uses it (error 236)."""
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

ANALYZER = ("hb6382", 1234)


def thru_network(f):
    """The two-port module's thru between its ports 1 and 2: matched to 0.02 behind 40 ps (port 1) and
    80 ps (port 2), a transmission of 0.9 behind 120 ps."""
    w = 2j * np.pi * f
    s = np.zeros((len(f), 2, 2), dtype=complex)
    s[:, 0, 0] = 0.02 * np.exp(-w * 40e-12)
    s[:, 1, 1] = 0.02 * np.exp(-w * 80e-12)
    s[:, 1, 0] = s[:, 0, 1] = 0.9 * np.exp(-w * 120e-12)
    return skrf.Network(frequency=skrf.Frequency.from_f(f, unit="Hz"), s=s)


def drain_hardware_errors(a):
    """Empties the error queue of what the emulated analyzer reports at connection (its factory
    memory, "Hardware error"); any other error fails."""
    while True:
        code = error_of(a)
        if code == 0:
            return
        assert code == -240, code


def open_analyzer(rm, port):
    a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
    a.read_termination = "\n"
    a.write_termination = "\n"
    # Guards only: a busy machine makes the program's start on a USB analyzer take minutes.
    a.timeout = int(300000 * wait_scale())
    wait_until(lambda: a.query("SYST:READ?") == "1", 300 * wait_scale(), "the analyzer on USB")
    drain_hardware_errors(a)
    a.write("TRIG:SOUR BUS")
    a.write("SENS1:FREQ:STAR 1 GHz;STOP 9 GHz")
    a.write("SENS1:SWE:POIN 801")
    a.write("CALC1:PAR:COUN 4")
    for trace, name in enumerate(("S11", "S21", "S12", "S22"), start=1):
        a.write(f"CALC1:PAR{trace}:DEF {name}")
    return a


def calibrated_on_usb(rm, program):
    with tempfile.TemporaryDirectory() as home:
        bench = {"modules": [], "usb": [{"model": "hb6382", "serial": 1234},
                                        {"model": "acm4815", "serial": 2468, "ports": [0, 1]}]}
        process, port = start_program(program, home, bench, ANALYZER)
        try:
            a = open_analyzer(rm, port)
            info = wait_until(lambda: module_info(a), 60, "the module on USB")
            assert info.startswith("acm4815,2468,") and info.endswith(",2,CHAR0"), info
            assert error_of(a) == 0

            a.write("SENS1:CORR:COLL:ECAL:SOLT2 1,2")
            assert a.query("*OPC?") == "1"
            assert error_of(a) == 0
            x, s = measure(a)
            assert len(x) == 801 and abs(x[0] - 1e9) < 1 and abs(x[-1] - 9e9) < 1, (len(x), x[0], x[-1])
            deviation = np.max(np.abs(s - thru_network(x).s))
            print(f"corrected against the USB module's thru: {deviation:.3g}")
            # The module's memory holds its standards to 24 bits of level and phase.
            assert deviation < 1e-4, deviation
            a.close()
        finally:
            stop_program(process)


def blank_module_is_not_used(rm, program):
    with tempfile.TemporaryDirectory() as home:
        bench = {"modules": [], "usb": [{"model": "hb6382", "serial": 1234},
                                        {"model": "acm4815", "serial": 13, "memory": "blank"}]}
        process, port = start_program(program, home, bench, ANALYZER)
        try:
            a = open_analyzer(rm, port)
            info = wait_until(lambda: module_info(a), 60, "the module on USB")
            assert info.startswith("acm4815,13,"), info
            a.write("SENS1:CORR:COLL:ECAL:SOLT2 1,2")
            assert a.query("*OPC?") == "1"
            assert error_of(a) == 236
            assert error_of(a) == 0
            a.close()
        finally:
            stop_program(process)


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    calibrated_on_usb(rm, program)
    blank_module_is_not_used(rm, program)
    print("USB module calibration peer: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
