#!/usr/bin/python3
"""pyvisa-py, an independent VISA implementation, drives the simulated power sensor over its raw SCPI
socket; its answers must equal those our USB session got from the same instrument."""
import json
import subprocess
import sys

try:
    import pyvisa
except ImportError:
    print("pyvisa is not installed")
    sys.exit(77)


def main():
    server = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        first = json.loads(server.stdout.readline())
        manager = pyvisa.ResourceManager("@py")
        sensor = manager.open_resource(f"TCPIP::127.0.0.1::{first['port']}::SOCKET",
                                       read_termination="\n", write_termination="\n", timeout=5000)
        answers = [sensor.query("*IDN?")]
        sensor.write("FREQ 1000000000.000000")
        sensor.write("INIT")
        answers += [sensor.query("*OPC?"), sensor.query("FETC?"), sensor.query("SYST:SERR?")]
        sensor.close()
        manager.close()
        assert len(answers[0].split(",")) == 4, answers[0]
        assert float(answers[2]) == 1.000001e-3, answers[2]
        if answers != first["usb"]:
            print(f"pyvisa-py over the socket: {answers}\nour USB session: {first['usb']}")
            return 1
        print("pyvisa-py and the USB session agree:", answers)
        return 0
    finally:
        server.stdin.close()
        server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
