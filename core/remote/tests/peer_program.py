"""Drives the built program on the simulated two-port analyzer through its SCPI server with pyvisa
over pyvisa-py, as a test program would: identification, preset, frequency band, points, IF
bandwidth, power, a single sweep waited for with *OPC?, a Touchstone file of the channel, and that
file read back with scikit-rf."""
import os
import socket
import subprocess
import sys
import tempfile
import traceback

from peer_support import free_port, wait_scale, wait_until

try:
    import pyvisa
    import skrf
except ImportError as error:
    print("pyvisa or scikit-rf is not installed:", error)
    sys.exit(77)


def wait_for_server(port, program, deadline=60.0):
    def listening():
        if program.poll() is not None:
            raise AssertionError(f"the program ended with {program.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            return False
    wait_until(listening, deadline * wait_scale(), "the SCPI server listening")


def main(program_path):
    try:
        rm = pyvisa.ResourceManager("@py")
    except (ValueError, OSError) as error:
        print("pyvisa-py is not available:", error)
        return 77
    home = tempfile.TemporaryDirectory()
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "HOME": home.name,
        "XDG_DATA_HOME": os.path.join(home.name, "data"),
        "XDG_CONFIG_HOME": os.path.join(home.name, "config"),
        "XDG_RUNTIME_DIR": os.path.join(home.name, "run"),
        "DUD_SCPI_BIND_ADDRESS": "127.0.0.1",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    port = free_port()
    program = subprocess.Popen(
        [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
         "--socket-port", str(port)],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for_server(port, program)
        vna = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
        vna.read_termination = "\n"
        vna.write_termination = "\n"
        vna.timeout = 20000

        idn = vna.query("*IDN?")
        assert "hb6382" in idn, idn
        # Wait until the analyzer is connected.
        wait_until(lambda: vna.query("SYST:READ?") == "1", 60.0 * wait_scale(), "the analyzer connected")
        assert vna.query("SYST:READ?") == "1"

        vna.write("*RST")
        assert vna.query("*OPC?") == "1"
        assert vna.query("INIT:CONT?") == "0", "preset holds the channels"

        vna.write("SENS1:FREQ:STAR 1 GHz;STOP 3 GHz")
        vna.write("SENS1:SWE:POIN 21")
        vna.write("SENS1:BWID 1 kHz")
        vna.write("SOUR1:POW -5")
        assert [float(v) for v in vna.query("SENS1:FREQ:STAR?;STOP?").split(";")] == [1e9, 3e9]
        assert int(vna.query("SENS1:SWE:POIN?")) == 21
        assert float(vna.query("SENS1:BWID?")) == 1e3
        assert float(vna.query("SOUR1:POW?")) == -5.0
        vna.write("SENS1:FREQ:STAR 5 KM")
        assert vna.query("SYST:ERR?") == '-131, "Invalid suffix"'
        assert float(vna.query("SENS1:FREQ:STAR?")) == 1e9

        vna.write("TRIG:SOUR BUS")
        vna.write("INIT:CONT ON")
        vna.write("TRIG:SING")
        assert vna.query("*OPC?") == "1"

        folder = tempfile.TemporaryDirectory()
        target = os.path.join(folder.name, "dut")
        vna.write("MMEM:STOR:SNP:TYPE:S2P 1,2")
        vna.write(f"MMEM:STOR:SNP '{target}'")
        assert vna.query("*OPC?") == "1"
        assert vna.query("SYST:ERR?") == '0, "No error"'

        network = skrf.Network(target + ".s2p")
        assert network.nports == 2, network
        assert len(network.f) == 21, network
        assert abs(network.f[0] - 1e9) < 1 and abs(network.f[-1] - 3e9) < 1, network.f
        # Measured data of a passive device under test: finite, no gain, a pass band somewhere.
        magnitudes = abs(network.s)
        assert (magnitudes == magnitudes).all(), network.s
        assert (magnitudes < 1.2).all(), magnitudes
        assert abs(network.s[:, 1, 0]).max() > 0.5, network.s[:, 1, 0]

        vna.close()
        rm.close()
        print("program peer: all checks passed")
        status = 0
    except AssertionError:
        print("program peer check failed:")
        traceback.print_exc()
        status = 1
    finally:
        # Ended as on a system shutdown: in order, with exit code 0.
        program.terminate()
        try:
            output, _ = program.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            program.kill()
            output, _ = program.communicate()
        if output:
            print(output[-6000:])
        ended_in_order = program.returncode == 0
        if not ended_in_order:
            print(f"the program ended with {program.returncode} on SIGTERM, not 0")
    return status if ended_in_order else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
