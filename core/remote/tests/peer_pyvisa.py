"""Drives the SCPI test server with pyvisa over pyvisa-py as a real client: a set and a query,
binary blocks in both byte orders, ASCII lists and the error queues of two sessions."""
import subprocess
import sys

try:
    import pyvisa
except ImportError:
    print("pyvisa is not installed")
    sys.exit(77)


def main(server_path):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    server = subprocess.Popen([server_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        resource = f"TCPIP::127.0.0.1::{port}::SOCKET"

        def open_session():
            s = rm.open_resource(resource)
            s.read_termination = "\n"
            s.write_termination = "\n"
            s.timeout = 5000
            return s

        a = open_session()
        b = open_session()

        idn = a.query("*IDN?")
        assert idn == "Velmorrow Instruments, Demo2, 0001, 2.1.1/3", idn

        a.write("TEST:VAL 2.5 GHz")
        assert float(a.query("TEST:VAL?")) == 2.5e9
        assert float(a.query(":test:value 1e-3;:TEST:VALUE?")) == 1e-3

        expected = [0.5 * i for i in range(1000)]
        a.write("FORM:DATA REAL;FORM:BORD SWAP")
        got = a.query_binary_values("TEST:DATA? 1000", datatype="d", is_big_endian=False, container=list)
        assert got == expected, got[:4]
        a.write("FORM:BORD NORM")
        got = a.query_binary_values("TEST:DATA? 1000", datatype="d", is_big_endian=True, container=list)
        assert got == expected
        a.write("FORMat:DATA REAL32")
        got = a.query_binary_values("TEST:DATA? 7", datatype="f", is_big_endian=True, container=list)
        assert got == expected[:7], got
        # pyvisa refuses empty blocks, so read this one raw.
        a.write("TEST:DATA? 0")
        raw = a.read_raw()
        assert raw == b"#800000000\n", raw

        # Session b has its own data format.
        got = b.query_ascii_values("TEST:DATA? 5")
        assert got == expected[:5], got
        assert b.query("SYST:CAP:IFBW:LIST?") == "+1.0000000000E+01,+1.0000000000E+02,+1.0000000000E+03"

        # Error queues: each session reads only its own errors.
        a.write("NOPE:COMMand")
        a.write("TEST:VAL abc")
        a.write("FORM:DATA LINEAR")
        b.write("TEST:DATA? 99999999999")
        assert a.query("SYST:ERR?") == '-113, "Undefined header"'
        assert a.query("SYST:ERR?") == '-104, "Data type error"'
        assert a.query("SYSTem:ERRor:NEXT?") == '-220, "Parameter error"'
        assert a.query("SYST:ERR?") == '0, "No error"'
        assert b.query("SYST:ERR?") == '-222, "Data out of range"'
        assert b.query("SYST:ERR?") == '0, "No error"'

        # An unterminated string is reported and the session goes on.
        b.write("SYST:UNIT:DIST 'FEET")
        assert b.query("SYST:ERR?") == '-151, "Invalid string data"'
        b.write("SYST:UNIT:DIST FEET")
        assert b.query("SYST:UNIT:DIST?") == "FEET"

        a.close()
        b.close()
        rm.close()
        print("pyvisa peer: all checks passed")
        return 0
    except AssertionError as error:
        print("pyvisa peer check failed:", error)
        return 1
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
