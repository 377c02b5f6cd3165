"""Drives the program on the simulated analyzer with pyvisa over pyvisa-py through the calibration
and correction commands: a user kit is added and defined, a predefined kit refuses changes, the
system impedance and cable correction are set within their limits, a 1 ns port extension turns the
corrected S-parameters by its delay, and a fixture written with scikit-rf and loaded on port 1 is
de-embedded once, as scikit-rf computes it from the S-parameters measured before, whatever the
order of loading it, switching its port on and switching de-embedding on; a captured receiver
table of factor 2 raises the corrected R1 by 6.02 dB, and a port's power correction written with
+1 dB raises it by 1 dB."""
import datetime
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

from peer_support import start_program, stop_program, wait_until

DELAY = 1e-9


def error_of(a):
    """The number of the oldest queued error (0 for none)."""
    return int(a.query("SYST:ERR?").split(",")[0])


def expect(a, command, error):
    a.write(command)
    got = error_of(a)
    assert got == error, f"{command}: error {got}, expected {error}"


def measure(a):
    """The channel's two-port S-parameters after one bus-triggered sweep."""
    a.write("TRIG:SING")
    assert a.query("*OPC?") == "1"
    x = np.asarray(a.query_ascii_values("CALC1:TRAC1:DATA:XAX?"))
    s = np.zeros((len(x), 2, 2), dtype=complex)
    for trace, (row, column) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1)), start=1):
        values = np.asarray(a.query_ascii_values(f"CALC1:TRAC{trace}:DATA:SDAT?"))
        s[:, row, column] = values[0::2] + 1j * values[1::2]
    return skrf.Network(frequency=skrf.Frequency.from_f(x, unit="Hz"), s=s)


def check_kits(a):
    catalog = a.query("SENS:CORR:COLL:CKIT:CAT?").split(",")
    predefined = catalog[0]
    # A free index past every kit the library holds, however many kits are predefined.
    added = str(max(int(index) for index in catalog) + 1)
    expect(a, "SENS:CORR:COLL:CKIT:ADD 0", 220)
    expect(a, f"SENS:CORR:COLL:CKIT:ADD {added}", 0)
    assert a.query("SENS:CORR:COLL:CKIT?") == added
    assert a.query("SENS:CORR:COLL:CKIT:CAT?").split(",") == sorted(catalog + [added], key=int)
    expect(a, f"SENS:CORR:COLL:CKIT:ADD {added}", 220)
    a.write('SENS:CORR:COLL:CKIT:LAB "Peer kit"')
    assert a.query("SENS:CORR:COLL:CKIT:LAB?") == '"Peer kit"'
    a.write("SENS:CORR:COLL:CKIT:STAN:COUN 4")
    assert a.query("SENS:CORR:COLL:CKIT:STAN:COUN?") == "4"
    for number, (keyword, reply) in enumerate((("OPEN", "OPEN"), ("SHORT", "SHOR"), ("LOAD", "LOAD"),
                                               ("THRU", "THRU")), start=1):
        a.write(f"SENS:CORR:COLL:CKIT:STAN{number}:TYPE {keyword}")
        assert a.query(f"SENS:CORR:COLL:CKIT:STAN{number}:TYPE?") == reply
    expect(a, "SENS:CORR:COLL:CKIT:STAN1:TYPE open", 216)
    a.write("SENS:CORR:COLL:CKIT:STAN1:C0 1E-14")
    assert a.query("SENS:CORR:COLL:CKIT:STAN1:C0?") == "+1.0000000000E-14"
    a.write("SENS:CORR:COLL:CKIT:STAN2:L1 2.5E-24")
    assert a.query("SENS:CORR:COLL:CKIT:STAN2:L1?") == "+2.5000000000E-24"
    expect(a, "SENS:CORR:COLL:CKIT:STAN2:C0?", 225)
    connectors = a.query("SENS:CORR:COLL:CKIT:STAN1:CONN:CAT?").split(",")
    assert connectors and all(c.startswith('"') and c.endswith('"') for c in connectors), connectors
    a.write(f"SENS:CORR:COLL:CKIT:STAN1:CONN {connectors[0]}")
    assert a.query("SENS:CORR:COLL:CKIT:STAN1:CONN?") == connectors[0]
    a.write(f"SENS:CORR:COLL:CKIT:STAN4:CONN2 {connectors[0]}")
    assert a.query("SENS:CORR:COLL:CKIT:STAN4:CONN1?") == connectors[0]
    for gender in ("MALE", "FEM", "NONE"):
        a.write(f"SENS:CORR:COLL:CKIT:STAN1:CONN:GEND {gender}")
        error = error_of(a)
        assert error in (0, 225), error
        if error == 0:
            assert a.query("SENS:CORR:COLL:CKIT:STAN1:CONN:GEND?") == gender
    expect(a, "SENS:CORR:COLL:CKIT:STAN1:CONN:GEND F", -220)
    assert connectors[0] in a.query("SENS:CORR:COLL:CKIT:CONN?").split(",")
    # A predefined kit answers and refuses every change.
    a.write(f"SENS:CORR:COLL:CKIT {predefined}")
    assert a.query("SENS:CORR:COLL:CKIT:LAB?").startswith('"')
    expect(a, 'SENS:CORR:COLL:CKIT:LAB "x"', 225)
    expect(a, "SENS:CORR:COLL:CKIT:STAN1:C0 1", 225)
    expect(a, "SENS:CORR:COLL:CKIT:STAN:COUN 0", 225)
    expect(a, f"SENS:CORR:COLL:CKIT:DEL {predefined}", 225)
    expect(a, f"SENS:CORR:COLL:CKIT:DEL {added}", 0)
    assert a.query("SENS:CORR:COLL:CKIT:CAT?").split(",") == catalog


def check_corrections(a):
    a.write("SENS:CORR:IMP 75")
    for query in ("SENS:CORR:IMP?", "SENS:CORR:PORT1:IMP?", "SENS:CORR:PORT2:IMP?"):
        assert a.query(query) == "+7.5000000000E+01", query
    expect(a, "SENS:CORR:PORT5:IMP 50", 221)
    a.write("SENS:CORR:IMP 50")
    assert a.query("SENS:CORR:PORT2:IMP?") == "+5.0000000000E+01"
    for command, query, reply in (("RVEL 2", "RVEL?", "+1.0000000000E+00"),
                                  ("RVEL 0", "RVEL?", "+1.0000000000E-02"),
                                  ("LOSS 300", "LOSS?", "+2.0000000000E+02"),
                                  ("FREQ -1", "FREQ?", "+0.0000000000E+00")):
        a.write("SENS:CORR:TRAN:TIME:" + command)
        assert a.query("SENS:CORR:TRAN:TIME:" + query) == reply, command
    expect(a, "SENS:CORR:TRAN:TIME:LOSS NAN", -222)
    assert a.query("SENS:CORR:STAT?") == "1"
    assert a.query("SENS:SYST:CORR:STAT?") == "1"


def check_port_extension(a):
    before = measure(a)
    a.write(f"SENS:CORR:EXT:PORT1:TIME {DELAY}")
    a.write("SENS:CORR:EXT ON")
    assert a.query("*OPC?") == "1"
    after = measure(a)
    f = before.f
    turn = np.exp(2j * np.pi * f * DELAY)
    assert np.max(np.abs(after.s[:, 0, 0] - before.s[:, 0, 0] * turn ** 2)) < 1e-9
    assert np.max(np.abs(after.s[:, 1, 0] - before.s[:, 1, 0] * turn)) < 1e-9
    assert np.max(np.abs(after.s[:, 1, 1] - before.s[:, 1, 1])) < 1e-9
    # The term switches and the loss at DC.
    for command, replies in (("INCL2 ON", "1;1"), ("INCL1 ON", "1;1"), ("INCL2 OFF", "1;0"),
                             ("INCL1 OFF", "0;0"), ("INCL2 ON", "1;1"), ("INCL1 OFF", "0;0")):
        a.write("SENS:CORR:EXT:PORT1:" + command)
        assert a.query("SENS:CORR:EXT:PORT1:INCL1?;INCL2?") == replies, command
    a.write("SENS:CORR:EXT:PORT1:LDC 250")
    assert a.query("SENS:CORR:EXT:PORT1:LDC?") == "+2.0000000000E+02"
    a.write("SENS:CORR:EXT:PORT1:LDC -300")
    assert a.query("SENS:CORR:EXT:PORT1:LDC?") == "-2.0000000000E+02"
    expect(a, "SENS:CORR:EXT:PORT1:LOSS3 1", -222)
    expect(a, "SENS:CORR:EXT:PORT5:LOSS3 1", 221)
    a.write("SENS:CORR:EXT OFF")
    assert a.query("SENS:CORR:EXT?") == "0"


def check_deembedding(a, home):
    before = measure(a)
    f = before.f
    line = 0.9 * np.exp(-2j * np.pi * f * 0.3e-9)
    s = np.zeros((len(f), 2, 2), dtype=complex)
    s[:, 0, 0] = 0.05 + 0.02j
    s[:, 1, 1] = -0.03
    s[:, 0, 1] = s[:, 1, 0] = line
    fixture = skrf.Network(frequency=before.frequency, s=s)
    fixture.write_touchstone(os.path.join(home, "fixture"))
    path = os.path.join(home, "fixture.s2p")
    expect(a, f'CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL "{os.path.join(home, "missing.s2p")}"', -200)
    steps = {"load": f'CALC1:FSIM:SEND:DEEM:PORT1:USER:FIL "{path}"',
             "port": "CALC1:FSIM:SEND:DEEM:PORT1:STAT ON",
             "enable": "CALC1:FSIM:SEND:DEEM:STAT ON"}
    expected = fixture.inv ** before
    # Every order of loading the fixture, switching its port on and switching de-embedding on
    # de-embeds it once.
    for order in (("load", "port", "enable"), ("load", "enable", "port"), ("port", "load", "enable"),
                  ("port", "enable", "load"), ("enable", "load", "port"), ("enable", "port", "load")):
        for step in order:
            expect(a, steps[step], 0)
        assert a.query("*OPC?") == "1"
        assert a.query("CALC1:FSIM:SEND:DEEM:STAT?") == "1"
        assert a.query("CALC1:FSIM:SEND:DEEM:PORT2:STAT?") == "0"
        assert a.query("CALC1:FSIM:SEND:PMC:STAT?") == "0"
        after = measure(a)
        worst = np.max(np.abs(after.s - expected.s))
        assert worst < 1e-9, (order, worst)
        a.write("CALC1:FSIM:SEND:DEEM:STAT OFF")
        a.write("CALC1:FSIM:SEND:DEEM:PORT1:STAT OFF")
    expect(a, "CALC1:FSIM:SEND:DEEM:PORT3:STAT?", 221)


def r1_db(a):
    """The corrected R1 of port 1 in dB after one bus-triggered sweep."""
    a.write("TRIG:SING")
    assert a.query("*OPC?") == "1"
    values = np.asarray(a.query_ascii_values("CALC1:TRAC1:DATA:SDAT?"))
    return 20 * np.log10(np.abs(values[0::2] + 1j * values[1::2]))


def check_receiver_corrections(a):
    a.write("CALC1:PAR1:DEF R1")
    assert error_of(a) == 0
    before = r1_db(a)
    points = len(before)
    # A capture of the reference receiver of port 1: begin, data, save.
    a.write("SENS1:CORR:REC:COEF:BEG:RCH 1")
    a.write("SENS1:CORR:REC:PORT1:COEF:RCH " + ",".join(["2,0"] * points))
    a.write("SENS1:CORR:REC:COEF:SAVE")
    assert error_of(a) == 0
    assert a.query("SENS1:CORR:REC:CAT:COUN?") == "1"
    assert a.query("SENS1:CORR:REC:CAT1:AXIS?") == '"FREQ"'
    name = a.query("SENS1:CORR:REC:CAT1:NAME?")
    assert name.startswith('"SCPI capture, ' + datetime.date.today().isoformat()), name
    assert a.query("SENS1:CORR:REC:CAT1:RPORT?") == "1"
    rise = r1_db(a) - before
    assert np.max(np.abs(rise - 20 * np.log10(2))) < 1e-6, rise
    # The one-table capture is switched as the receiver's own corrector.
    a.write("SENS1:CORR:REC1:STAT:RCH OFF")
    assert a.query("SENS1:CORR:REC1:STAT?") == "0"
    assert np.max(np.abs(r1_db(a) - before)) < 1e-6
    a.write("SENS1:CORR:REC1:STAT:RCH ON")
    # A single-receiver table sent as a REAL64 block replaces it.
    a.write("FORM:DATA REAL;:FORM:BORD SWAP")
    a.write_binary_values("SENS1:CORR:REC1:COEF:RCH ", [0.5, 0.0] * points, datatype="d", is_big_endian=False)
    a.write("FORM:DATA ASC")
    assert error_of(a) == 0
    assert a.query("SENS1:CORR:REC:CAT1:STAT?;:SENS1:CORR:REC:CAT2:STAT?") == "0;1"
    assert np.max(np.abs(r1_db(a) - before + 20 * np.log10(2))) < 1e-6
    assert a.query_ascii_values("SENS1:CORR:REC1:COEF:RCH?") == [0.5, 0.0] * points
    assert a.query("SENS1:CORR:REC1:STAT:TCH?") == "0"
    # Refusals change nothing.
    expect(a, "SENS1:CORR:REC1:COEF:RCH 1,0", 220)
    expect(a, "SENS1:CORR:REC1:COEF:RCH 1,0,1", -220)
    expect(a, "SENS1:CORR:REC3:COEF:RCH?", 221)
    expect(a, "SENS1:CORR:REC:COEF:BEG:RCH 1,1", 220)
    expect(a, "SENS1:CORR:REC:CAT3:NAME?", 222)
    assert a.query("SENS1:CORR:REC:CAT:COUN?") == "2"
    a.write("SENS1:CORR:REC:CAT2:DEL;:SENS1:CORR:REC:CAT1:DEL")
    assert a.query("SENS1:CORR:REC:CAT:COUN?") == "0"
    assert np.max(np.abs(r1_db(a) - before)) < 1e-6


def check_power_corrections(a):
    before = r1_db(a)
    points = len(before)
    a.write("SOUR1:POW:PORT1:CORR:DATA " + ",".join(["1"] * points))
    assert error_of(a) == 0
    assert a.query("SOUR1:POW:CORR:CAT:COUN?") == "1"
    assert a.query("SOUR1:POW:PORT1:CORR?") == "1"
    rise = r1_db(a) - before
    assert np.max(np.abs(rise - 1)) < 1e-6, rise
    ascii = a.query_ascii_values("SOUR1:POW:PORT1:CORR:DATA?")
    assert ascii == [1.0] * points
    for order, big in (("NORM", True), ("SWAP", False)):
        a.write(f"FORM:DATA REAL;:FORM:BORD {order}")
        assert a.query_binary_values("SOUR1:POW:PORT1:CORR:DATA?", datatype="d", is_big_endian=big) == ascii
    a.write("FORM:DATA ASC")
    expect(a, "SOUR1:POW:PORT1:CORR:DATA 1,1", -200)
    expect(a, "SOUR1:POW:CORR:CAT2:STAT?", 222)
    expect(a, "SOUR1:POW:CORR:COEF:BEG 2,2", 220)
    a.write("SOUR1:POW:PORT1:CORR OFF")
    assert a.query("SOUR1:POW:PORT1:CORR?") == "0"
    assert np.max(np.abs(r1_db(a) - before)) < 1e-6
    a.write("SOUR1:POW:CORR:CAT1:DEL")
    assert a.query("SOUR1:POW:CORR:CAT:COUN?") == "0"
    a.write("CALC1:PAR1:DEF S11")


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
            wait_until(lambda: a.query("SYST:READ?") == "1", 30, "the analyzer")
            a.write("TRIG:SOUR BUS")
            a.write("SENS1:FREQ:STAR 1 GHz;STOP 3 GHz")
            a.write("SENS1:SWE:POIN 51")
            a.write("CALC1:PAR:COUN 4")
            for trace, name in enumerate(("S11", "S21", "S12", "S22"), start=1):
                a.write(f"CALC1:PAR{trace}:DEF {name}")
            assert error_of(a) == 0
            check_kits(a)
            check_corrections(a)
            check_port_extension(a)
            check_deembedding(a, home)
            check_receiver_corrections(a)
            check_power_corrections(a)
            assert error_of(a) == 0
            a.close()
            print("calibration peer: all checks passed")
        finally:
            stop_program(process)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
