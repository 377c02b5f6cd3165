"""The built program run by a script in a folder of its own, and a client of its SCPI server (for the
program-level tests and the benchmarks that start it)."""
import os
import socket
import time


def program_environment(home, **extra):
    """The environment of a program run in a folder of its own: HOME and the XDG folders in home, the
    SCPI server on the loopback interface, offscreen unless extra says otherwise (None removes a
    variable)."""
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "offscreen",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DUD_SCPI_BIND_ADDRESS": "127.0.0.1",
    })
    for name, value in extra.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


class Client:
    """One connection to the program's SCPI server, made within `deadline` seconds while the program
    runs; each line goes out at once, as instrument clients send them."""

    def __init__(self, port, program, deadline=60.0, poll=0.2, timeout=30):
        start = time.monotonic()
        while True:
            if program.poll() is not None:
                raise RuntimeError(f"the program ended with {program.returncode}")
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
                break
            except OSError:
                if time.monotonic() - start > deadline:
                    raise RuntimeError("the SCPI server did not start listening")
                time.sleep(poll)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buffer = b""

    def write(self, line):
        self.sock.sendall(line.encode() + b"\n")

    def query(self, line):
        self.write(line)
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError("connection lost")
            self.buffer += chunk
        reply, self.buffer = self.buffer.split(b"\n", 1)
        return reply.decode().strip()

    def close(self):
        self.sock.close()


def await_usb_analyzer(vna, model, serial, deadline=120.0):
    """Waits until the program, started on the bench's emulated USB analyzer of that model and serial
    number, has it connected; raises when it is on another analyzer or does not connect in time."""
    identity = vna.query("*IDN?")
    if model not in identity or f"{serial:08d}" not in identity:
        raise RuntimeError(f"the program is not on the USB analyzer: *IDN? answered {identity!r}")
    until = time.monotonic() + deadline
    while vna.query("SYST:READ?") != "1":
        if time.monotonic() > until:
            raise RuntimeError("the analyzer did not connect")
        time.sleep(0.2)


def resident_memory(pid):
    """The process's resident memory in bytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("the program's resident memory could not be read")
