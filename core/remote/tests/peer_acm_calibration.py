"""Drives the program on the simulated analyzer with pyvisa over pyvisa-py through the calibration
commands with a module: the simulated two-port module cabled to ports 1 and 2 reports its identity,
a two-port calibration on its characterization grid completes with an empty error queue, and the
corrected S-parameters then equal the module's thru, the standard it was left in, as scikit-rf
computes that line; an empty user characterization ends a calibration with 236."""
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

from peer_support import start_program, stop_program, wait_scale, wait_until

# The module's thru between its ports 1 and 2: a 51-ohm line of 170 ps with a skin-effect loss of
# 0.03 neper at 1 GHz growing with the root of frequency.
THRU_IMPEDANCE = 51.0
THRU_DELAY = 170e-12
THRU_LOSS_AT_1GHZ = 0.03


def thru_network(f):
    frequency = skrf.Frequency.from_f(f, unit="Hz")
    gamma_length = THRU_LOSS_AT_1GHZ * np.sqrt(f / 1e9) + 2j * np.pi * f * THRU_DELAY
    media = skrf.media.DefinedGammaZ0(frequency=frequency, z0=THRU_IMPEDANCE, Z0=THRU_IMPEDANCE,
                                      gamma=gamma_length)
    line = media.line(1, unit="m")
    line.renormalize(50)
    return line


def error_of(a):
    """The number of the oldest queued error (0 for none)."""
    return int(a.query("SYST:ERR?").split(",")[0])


def measure(a):
    """The channel's two-port S-parameters after one bus-triggered sweep."""
    a.write("TRIG:SING")
    assert a.query("*OPC?") == "1"
    x = np.asarray(a.query_ascii_values("CALC1:TRAC1:DATA:XAX?"))
    s = np.zeros((len(x), 2, 2), dtype=complex)
    for trace, (row, column) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1)), start=1):
        values = np.asarray(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:SDAT?"))
        s[:, row, column] = values[0::2] + 1j * values[1::2]
    return x, s


def module_info(a):
    """The identity query's answer once the program has connected the module, None before (the
    query then queues an error and answers nothing)."""
    a.write("SENS1:CORR:COLL:ECAL:INF?")
    a.write("SYST:ERR?")
    first = a.read()
    if first.startswith("acm"):
        assert int(a.read().split(",")[0]) == 0
        return first
    return None


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    with tempfile.TemporaryDirectory() as home:
        process, port = start_program(program, home,
                                      {"modules": [{"model": "acm4815", "ports": [0, 1]}]})
        try:
            a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
            a.read_termination = "\n"
            a.write_termination = "\n"
            # Guards only: a busy machine makes the program's start take minutes.
            a.timeout = int(300000 * wait_scale())
            wait_until(lambda: a.query("SYST:READ?") == "1", 300 * wait_scale(), "the analyzer")
            info = wait_until(lambda: module_info(a), 30, "the module")
            assert info == "acm4815,1001,1,2,CHAR0", info

            a.write("TRIG:SOUR BUS")
            a.write("SENS1:FREQ:STAR 1 GHz;STOP 9 GHz")
            a.write("SENS1:SWE:POIN 801")
            a.write("CALC1:PAR:COUN 4")
            for trace, name in enumerate(("S11", "S21", "S12", "S22"), start=1):
                a.write(f"CALC1:PAR{trace}:DEF {name}")
            assert error_of(a) == 0

            a.write("SENS1:CORR:COLL:ECAL:SOLT2 1,2")
            assert a.query("*OPC?") == "1"
            assert error_of(a) == 0
            x, s = measure(a)
            assert len(x) == 801 and abs(x[0] - 1e9) < 1 and abs(x[-1] - 9e9) < 1, (len(x), x[0], x[-1])
            thru = thru_network(x)
            deviation = np.max(np.abs(s - thru.s))
            print(f"corrected against the module's thru: {deviation:.3g}")
            assert deviation < 1e-6, deviation

            a.write("SENS1:CORR:COLL:ECAL:UCH CHAR3")
            assert a.query("SENS1:CORR:COLL:ECAL:UCH?") == "CHAR3"
            assert a.query("SENS1:CORR:COLL:ECAL:INF?") == "acm4815,1001,1,2,CHAR3"
            a.write("SENS1:CORR:COLL:ECAL:SOLT2 1,2")
            assert a.query("*OPC?") == "1"
            assert error_of(a) == 236
            assert error_of(a) == 0
            a.close()
            print("ACM calibration peer: all checks passed")
        finally:
            stop_program(process)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
