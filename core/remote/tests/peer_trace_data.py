"""Drives the program on the simulated analyzer with pyvisa over pyvisa-py. The bench holds a
noise-free mismatched delay line between ports 1 and 2; the test measures it with single sweeps,
reads source data, formatted data and abscissa of an S11 and an S21 trace as text and as binary
blocks, stores a Touchstone file and reads it back with scikit-rf, places markers and runs a peak
search, sets a limit line and reads the verdict, and transforms the line into the time domain to
find its impulse at the line's delay."""
import os
import sys
import tempfile

try:
    import numpy as np
    import pyvisa
    import skrf
except ImportError as error:
    print("a peer library is missing:", error)
    sys.exit(77)

from peer_support import start_program, stop_program

# The bench's line (DutKind::Line of the simulation's signal model): 60 ohms in a 50-ohm system,
# 1 ns long, with a skin-effect loss of 0.01 neper at 1 GHz growing with the root of frequency.
LINE_IMPEDANCE = 60.0
LINE_DELAY = 1e-9
LINE_LOSS_AT_1GHZ = 0.01
# What the factory correction of the simulated analyzer leaves of its error terms.
RESIDUE = 0.01


def line_network(f):
    """S11 and S21 of the bench's line at the frequencies f."""
    gl = LINE_LOSS_AT_1GHZ * np.sqrt(np.abs(f) / 1e9) + 2j * np.pi * f * LINE_DELAY
    a = np.cosh(gl)
    b = LINE_IMPEDANCE * np.sinh(gl)
    c = np.sinh(gl) / LINE_IMPEDANCE
    den = 2 * a + b / 50.0 + c * 50.0
    return (b / 50.0 - c * 50.0) / den, 2.0 / den


def complex_pairs(values):
    values = np.asarray(values, dtype=float)
    return values[0::2] + 1j * values[1::2]


def check_no_error(session):
    error = session.query("SYST:ERR?")
    assert error.startswith("0,"), error


def sweep(session):
    """One single sweep of the bus trigger, waited for with *OPC?."""
    session.write("TRIG:SING")
    assert session.query("*OPC?") == "1"


def check_trace_data(a, home):
    """Source data, formatted data and abscissa as text and binary blocks, and a Touchstone file."""
    a.write("CALC1:PAR:COUN 2")
    a.write("CALC1:PAR1:DEF S11")
    a.write("CALC1:PAR2:DEF S21")
    assert a.query("CALC1:PAR:COUN?") == "2"
    assert a.query("CALC1:PAR1:DEF?") == "S11"
    assert a.query("CALC1:PAR2:DEF?") == "S21"
    a.write("CALC1:TRAC1:FORM MLOG")
    a.write("CALC1:TRAC2:FORM PHAS")
    check_no_error(a)
    sweep(a)

    def ascii_data(trace):
        x = np.asarray(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:XAX?"))
        sdata = np.asarray(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:SDAT?"))
        fdata = np.asarray(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:FDAT?"))
        return x, sdata, fdata

    x, sdata11, fdata11 = ascii_data(1)
    x2, sdata21, fdata21 = ascii_data(2)
    n = len(x)
    assert n == 201 and np.array_equal(x, x2) and np.all(np.diff(x) > 0), x[:4]
    assert len(sdata11) == len(fdata11) == len(sdata21) == len(fdata21) == 2 * n
    s11, s21 = complex_pairs(sdata11), complex_pairs(sdata21)

    # What was measured is the bench's line, through the factory correction.
    m11, m21 = line_network(x)
    assert np.max(np.abs(s11 - m11)) < RESIDUE, np.max(np.abs(s11 - m11))
    assert np.max(np.abs(s21 - m21)) < RESIDUE, np.max(np.abs(s21 - m21))

    # The formatted data are scikit-rf's log magnitude and phase of the source data.
    s = np.zeros((n, 2, 2), dtype=complex)
    s[:, 0, 0] = s[:, 1, 1] = s11
    s[:, 1, 0] = s[:, 0, 1] = s21
    measured = skrf.Network(frequency=skrf.Frequency.from_f(x, unit="Hz"), s=s)
    assert np.allclose(fdata11[0::2], measured.s_db[:, 0, 0], rtol=1e-9, atol=1e-6)
    phase_error = (fdata21[0::2] - measured.s_deg[:, 1, 0] + 180.0) % 360.0 - 180.0
    assert np.max(np.abs(phase_error)) < 1e-6, np.max(np.abs(phase_error))
    assert not np.any(fdata11[1::2]) and not np.any(fdata21[1::2])

    # Binary blocks of 8-byte reals carry the numbers that the text rounds to 11 digits; the
    # byte order follows FORMat:BORDer, and "BORD" inherits the "FORM:" of the header before it.
    a.write("FORM:DATA REAL;BORD SWAP")
    assert a.query("FORM:DATA?;BORD?") == "REAL;SWAP"
    for trace, ascii in ((1, (x, sdata11, fdata11)), (2, (x, sdata21, fdata21))):
        for query, text in zip(("XAX", "SDAT", "FDAT"), ascii):
            binary = a.query_binary_values(f"CALC1:TRAC{trace}:DATA:{query}?", datatype="d",
                                           is_big_endian=False, container=np.array)
            assert len(binary) == len(text), (trace, query, len(binary))
            assert np.allclose(binary, text, rtol=1e-10, atol=1e-300), (trace, query)
    a.write("FORM:BORD NORM")
    binary = a.query_binary_values("CALC1:TRAC2:DATA:SDAT?", datatype="d", is_big_endian=True,
                                   container=np.array)
    assert np.allclose(complex_pairs(binary), s21, rtol=1e-10, atol=1e-15)
    exact_s21 = complex_pairs(binary)
    a.write("FORM:DATA REAL32")
    single = a.query_binary_values("CALC1:TRAC1:DATA:FDAT?", datatype="f", is_big_endian=True,
                                   container=np.array)
    assert np.allclose(single, fdata11, rtol=1e-6, atol=1e-6)
    a.write("FORM:DATA ASC")
    check_no_error(a)

    # A Touchstone file of ports 1 and 2 holds the same network.
    path = os.path.join(home, "line.s2p")
    # No port is chosen for the file yet: nothing is written, and the client hears of it.
    assert a.query("MMEM:STOR:SNP:TYPE:SNP?") == "NAN"
    a.write(f"MMEM:STOR:SNP '{path}'")
    assert a.query("SYST:ERR?").startswith("-200,")
    assert not os.path.exists(path)
    a.write("MMEM:STOR:SNP:TYPE:S2P 1,2")
    a.write("MMEM:STOR:SNP:FORM RI")
    a.write(f"MMEM:STOR:SNP '{path}'")
    check_no_error(a)
    stored = skrf.Network(path)
    assert np.allclose(stored.f, x, rtol=1e-12, atol=0), stored.f[:4]
    assert np.allclose(stored.s[:, 0, 0], s11, rtol=1e-9, atol=1e-12)
    assert np.allclose(stored.s[:, 1, 0], exact_s21, rtol=1e-9, atol=1e-12)
    # The line is reciprocal and symmetric: the file's reverse parameters are its forward ones.
    assert np.max(np.abs(stored.s[:, 0, 1] - m21)) < RESIDUE
    assert np.max(np.abs(stored.s[:, 1, 1] - m11)) < RESIDUE
    return x, fdata11


def check_markers_and_limits(a, x, fdata11):
    """A peak search on the S11 trace, a marker at a stimulus value, and a limit line's verdict."""
    db = fdata11[0::2]
    a.write("CALC1:PAR1:SEL")
    a.write("CALC1:MARK1 ON")
    a.write("CALC1:MARK1:FUNC:TYPE MAX")
    a.write("CALC1:MARK1:FUNC:EXEC")
    best = int(np.argmax(db))
    marker_x = float(a.query("CALC1:MARK1:X?"))
    assert marker_x == x[best], (marker_x, x[best])
    marker_y = a.query_ascii_values("CALC1:MARK1:Y?")
    assert np.allclose(marker_y, [db[best], 0.0], rtol=1e-9, atol=1e-9), (marker_y, db[best])
    a.write("CALC1:MARK2 ON")
    a.write(f"CALC1:MARK2:X {x[37]}")
    marker_y = a.query_ascii_values("CALC1:MARK2:Y?")
    assert np.allclose(marker_y, [db[37], 0.0], rtol=1e-9, atol=1e-9), (marker_y, db[37])
    check_no_error(a)

    # A limit line over the data passes; one just below the peak fails at the points above it.
    top = float(np.max(db))
    a.write("CALC1:LIM ON")
    a.write(f"CALC1:LIM:DATA 1,1,{x[0]},{x[-1]},{top + 10},{top + 10}")
    sweep(a)
    assert a.query("CALC1:LIM:FAIL?") == "0"
    level = top - 0.5
    a.write(f"CALC1:LIM:DATA 1,1,{x[0]},{x[-1]},{level},{level}")
    sweep(a)
    assert a.query("CALC1:LIM:FAIL?") == "1"
    above = db > level
    assert int(a.query("CALC1:LIM:REP:POIN?")) == int(np.count_nonzero(above))
    assert np.allclose(a.query_ascii_values("CALC1:LIM:REP?"), x[above], rtol=1e-12)
    a.write("CALC1:LIM OFF")
    check_no_error(a)


def check_time_domain(a):
    """The band-pass impulse response of S21 peaks at the line's delay."""
    stop = 3 * LINE_DELAY
    a.write("CALC1:PAR2:SEL")
    a.write("CALC1:TRAC2:FORM MLIN")
    a.write("CALC1:TRAC2:TRAN:TIME BPAS")
    # The time axis shows the whole travel time, not half of a reflection's round trip.
    a.write("CALC1:TRAC2:TRAN:TIME:REFL:TYPE RTR")
    a.write("CALC1:TRAC2:TRAN:TIME:STAR 0")
    a.write(f"CALC1:TRAC2:TRAN:TIME:STOP {stop}")
    a.write("CALC1:TRAC2:TRAN:TIME:STAT ON")
    assert a.query("CALC1:TRAC2:TRAN:TIME:STAT?") == "1"
    check_no_error(a)
    sweep(a)
    t = np.asarray(a.query_ascii_values("CALC1:TRAC2:DATA:XAX?"))
    values = np.asarray(a.query_ascii_values("CALC1:TRAC2:DATA:FDAT?"))[0::2]
    assert len(t) == len(values) and t[0] == 0 and abs(t[-1] - stop) < 1e-15, (len(t), len(values), t[-1])
    peak = float(t[int(np.argmax(values))])
    step = float(t[1] - t[0])
    # The band-pass response resolves about 1 / span; the peak lies within a step of the delay.
    assert abs(peak - LINE_DELAY) <= step, (peak, LINE_DELAY, step)
    assert 0.8 < np.max(values) < 1.05, np.max(values)
    check_no_error(a)
    print(f"impulse at {peak * 1e9:.3f} ns for a line of {LINE_DELAY * 1e9:.3f} ns")


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    with tempfile.TemporaryDirectory() as home:
        process, port = start_program(program, home)
        try:
            a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
            a.read_termination = "\n"
            a.write_termination = "\n"
            a.timeout = 20000
            assert a.query("*IDN?").startswith("Velmorrow Instruments, hb6382, ")
            # The channel sweeps once per bus trigger.
            a.write("TRIG:SOUR BUS")
            assert a.query("TRIG:SOUR?") == "BUS"
            assert a.query("SYST:CORR?") == "1"
            x, fdata11 = check_trace_data(a, home)
            check_markers_and_limits(a, x, fdata11)
            check_time_domain(a)
            a.close()
        finally:
            stop_program(process)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
