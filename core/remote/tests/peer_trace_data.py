"""Drives the program on the simulated analyzer with pyvisa over pyvisa-py: defines S11 and S21
traces, writes the S-parameters of a delay line that scikit-rf builds into them as source data,
reads source data, formatted data and abscissa back as text and binary blocks and checks them
against scikit-rf's formatting of the same network; places a marker and runs a peak search; sets a
limit line and reads the verdict; transforms the line into the time domain and finds its impulse at
the line's delay."""
import os
import socket
import subprocess
import sys
import tempfile
import time

try:
    import numpy as np
    import pyvisa
    import skrf
except ImportError as error:
    print("a peer library is missing:", error)
    sys.exit(77)

DELAY = 2e-9  # the delay of the line written into the traces
POINTS = 201


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout=30.0, what="condition"):
    end = time.time() + timeout
    while time.time() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def complex_pairs(values):
    values = np.asarray(values, dtype=float)
    return values[0::2] + 1j * values[1::2]


def check_no_error(session):
    error = session.query("SYST:ERR?")
    assert error.startswith("0,"), error


def main(program):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    home = tempfile.TemporaryDirectory()
    env = dict(os.environ, HOME=home.name, XDG_DATA_HOME=os.path.join(home.name, "data"),
               XDG_CONFIG_HOME=os.path.join(home.name, "config"), XDG_RUNTIME_DIR=os.path.join(home.name, "run"),
               QT_QPA_PLATFORM="offscreen", DUD_SCPI_BIND_ADDRESS="127.0.0.1")
    port = free_port()
    program_process = subprocess.Popen(
        [program, "--model-name", "hb6382", "--simulate", "--socket-server", "on", "--socket-port", str(port),
         "--state", "default"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        def listening():
            assert program_process.poll() is None, program_process.stderr.read().decode()
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return True
            except OSError:
                return False

        wait_until(listening, 60, "the SCPI server")
        a = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
        a.read_termination = "\n"
        a.write_termination = "\n"
        a.timeout = 20000
        assert a.query("*IDN?").startswith("Velmorrow Instruments, hb6382, ")

        # The channel sweeps on its own: it is held, so the data written below stay as written.
        a.write("INIT1:CONT OFF")
        assert a.query("INIT1:CONT?") == "0"
        wait_until(lambda: a.query("TRIG:STAT?") == "HOLD", 30, "the held trigger system")

        # Two traces: S11 and S21 on channel 1, the sweep of the first channel.
        a.write("CALC1:PAR:COUN 2")
        a.write("CALC1:PAR1:DEF 'S11'")
        a.write("CALC1:PAR2:DEF 'S21'")
        assert a.query("CALC1:PAR:COUN?") == "2"
        assert a.query("CALC1:PAR1:DEF?") == "S11"
        assert a.query("CALC1:PAR2:DEF?") == "S21"
        a.write("CALC1:TRAC1:FORM MLOG")
        a.write("CALC1:TRAC2:FORM PHAS")
        check_no_error(a)

        def data_of(trace):
            x = a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:XAX?")
            sdata = complex_pairs(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:SDAT?"))
            fdata = a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:FDAT?")
            return np.asarray(x), sdata, np.asarray(fdata)

        # The channel's frequencies, and a mismatched delay line on them from scikit-rf.
        x = np.asarray(a.query_ascii_values("CALC1:TRAC1:DATA:XAX?"))
        n = len(x)
        assert n >= 11 and np.all(np.diff(x) > 0), x[:4]
        w = 2 * np.pi * x
        sline = np.zeros((n, 2, 2), dtype=complex)
        sline[:, 0, 0] = sline[:, 1, 1] = 0.2 * np.exp(-1j * w * DELAY / 4) * (1 - np.exp(-2j * w * DELAY))
        sline[:, 1, 0] = sline[:, 0, 1] = 0.9 * np.exp(-1j * w * DELAY)
        line = skrf.Network(frequency=skrf.Frequency.from_f(x, unit="Hz"), s=sline, name="line")
        for trace, (r, c) in ((1, (0, 0)), (2, (1, 0))):
            pairs = np.column_stack([line.s[:, r, c].real, line.s[:, r, c].imag]).ravel()
            a.write_ascii_values(f"CALC1:TRAC{trace}:DATA:SDAT ", list(pairs), converter="e", separator=",")
        check_no_error(a)

        def written():
            _, s11, f11 = data_of(1)
            _, s21, f21 = data_of(2)
            if not (np.allclose(s11, line.s[:, 0, 0], atol=1e-9) and np.allclose(s21, line.s[:, 1, 0], atol=1e-9)):
                return None
            if not np.any(f11) or not np.any(f21):
                return None
            return s11, f11, s21, f21
        s11, f11, s21, f21 = wait_until(written, 30, "the written data")
        assert len(f11) == 2 * n and len(f21) == 2 * n

        # The formatted data are scikit-rf's log magnitude and phase of the source data.
        s = np.zeros((n, 2, 2), dtype=complex)
        s[:, 0, 0] = s11
        s[:, 1, 0] = s21
        network = skrf.Network(frequency=skrf.Frequency.from_f(x, unit="Hz"), s=s)
        # (values near zero, which the program floors at -300 dB, are left out)
        expected_db = network.s_db[:, 0, 0]
        bad = np.nonzero(~np.isclose(f11[0::2], expected_db, rtol=1e-9, atol=1e-6) & (expected_db > -250))[0]
        assert len(bad) == 0, (bad[:5], f11[0::2][bad[:5]], expected_db[bad[:5]], np.abs(s11[bad[:5]]))
        assert np.allclose(f21[0::2], network.s_deg[:, 1, 0], rtol=1e-9, atol=1e-6), (f21[:6], network.s_deg[:3, 1, 0])
        assert not np.any(f11[1::2]) and not np.any(f21[1::2])

        # Binary blocks carry the same numbers, when the data format commands are there.
        a.write("FORM:DATA REAL")
        if a.query("SYST:ERR?").startswith("0,"):
            a.write("FORM:BORD SWAP")
            xb = a.query_binary_values("CALC1:TRAC1:DATA:XAX?", datatype="d", is_big_endian=False)
            assert np.array_equal(np.asarray(xb), x)
            sb = a.query_binary_values("CALC1:TRAC2:DATA:SDAT?", datatype="d", is_big_endian=False)
            assert np.allclose(complex_pairs(sb), s21, rtol=1e-9, atol=1e-15)
            a.write("FORM:DATA REAL32;FORM:BORD NORM")
            fb = a.query_binary_values("CALC1:TRAC1:DATA:FDAT?", datatype="f", is_big_endian=True)
            assert np.allclose(np.asarray(fb), f11, rtol=1e-6, atol=1e-6)
            a.write("FORM:DATA ASC")
            check_no_error(a)
        else:
            print("FORMat:DATA is not available: binary blocks not checked")

        # A peak search puts marker 1 of the S11 trace on its largest value.
        a.write("CALC1:PAR1:SEL")
        a.write("CALC1:MARK1 ON")
        a.write("CALC1:MARK1:FUNC:TYPE MAX")
        a.write("CALC1:MARK1:FUNC:EXEC")
        _, _, f11 = data_of(1)
        best = int(np.argmax(f11[0::2]))
        marker_x = float(a.query("CALC1:MARK1:X?"))
        assert abs(marker_x - x[best]) < 1e-3, (marker_x, x[best])
        marker_y = a.query_ascii_values("CALC1:MARK1:Y?")
        assert abs(marker_y[0] - f11[2 * best]) < 1e-6, (marker_y, f11[2 * best])
        check_no_error(a)

        # A limit line over the data passes; one below it fails.
        top = float(np.max(f11[0::2]))
        a.write(f"CALC1:LIM:DATA 1,1,{x[0]},{x[-1]},{top + 10},{top + 10}")
        a.write("CALC1:LIM ON")
        wait_until(lambda: a.query("CALC1:LIM:FAIL?") == "0", 30, "a passing limit test")
        a.write(f"CALC1:LIM:DATA 1,1,{x[0]},{x[-1]},{top - 0.001},{top - 0.001}")
        wait_until(lambda: a.query("CALC1:LIM:FAIL?") == "1", 30, "a failing limit test")
        failed = int(a.query("CALC1:LIM:REP:POIN?"))
        assert failed == int(np.count_nonzero(f11[0::2] > top - 0.001)), failed
        failed_x = a.query_ascii_values("CALC1:LIM:REP?")
        assert np.allclose(failed_x, x[f11[0::2] > top - 0.001]), failed_x
        a.write("CALC1:LIM OFF")
        check_no_error(a)

        # The S21 impulse of the line stands at the line's delay.
        a.write("CALC1:TRAC2:FORM MLIN")
        a.write("CALC1:TRAC2:TRAN:TIME BPAS")
        a.write("CALC1:TRAC2:TRAN:TIME:REFL:TYPE RTR")
        a.write("CALC1:TRAC2:TRAN:TIME:STAT ON")
        a.write("CALC1:TRAC2:TRAN:TIME:STAR 0")
        a.write(f"CALC1:TRAC2:TRAN:TIME:STOP {2 * DELAY}")
        assert a.query("CALC1:TRAC2:TRAN:TIME:STAT?") == "1"
        check_no_error(a)

        def impulse():
            t = np.asarray(a.query_ascii_values("CALC1:TRAC2:DATA:XAX?"))
            values = np.asarray(a.query_ascii_values("CALC1:TRAC2:DATA:FDAT?"))[0::2]
            if len(t) != len(values) or len(t) < 2 or t[-1] > 3 * DELAY:
                return None
            return float(t[int(np.argmax(values))]), float(t[1] - t[0])
        peak, step = wait_until(impulse, 30, "the time-domain trace")
        assert abs(peak - DELAY) <= 2 * step + 0.05e-9, (peak, DELAY, step)
        check_no_error(a)
        print(f"impulse at {peak * 1e9:.3f} ns for a line of {DELAY * 1e9:.3f} ns")
        a.close()
    finally:
        program_process.terminate()
        try:
            program_process.wait(20)
        except subprocess.TimeoutExpired:
            program_process.kill()
            program_process.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
