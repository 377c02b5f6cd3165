"""A local port for a program's SCPI server, reserved for the test process that asks while it runs.

Test processes run side by side: a port that one of them found free and let go may be found free by
another before the first program listens on it, and then both tests talk to the same program. A port
is therefore taken only under a lock file held until the process ends, in a folder that every test
process of the machine shares (the test programs written in C++ use the same folder), from below the
range the system gives outgoing connections, where no client's connection takes it meanwhile."""
import fcntl
import os
import random
import socket

_held_port_locks = []


def free_port():
    folder = "/tmp/dud-test-ports-%d" % os.getuid()
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            outgoing_from = max(1024, int(f.read().split()[0]))
    except (OSError, ValueError, IndexError):
        outgoing_from = 32768
    first, count = 10000, outgoing_from - 10000
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError:
        count = 0
    if count < 1000:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]
    start = random.randrange(count)
    for i in range(count):
        port = first + (start + i) % count
        try:
            fd = os.open(os.path.join(folder, str(port)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                os.close(fd)
                continue
        _held_port_locks.append(fd)
        return port
    raise RuntimeError("no free local port")
