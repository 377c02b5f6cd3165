#!/usr/bin/env python3
"""Starts the built program offscreen, waits until it answers on its SCPI port, ends it with SIGTERM
and expects exit status 0. Run in the sanitizer build, the status is also the leak checker's verdict:
a leak report at exit makes it 1.

Usage: sigterm_exit.py <program>
Two starts: a plain one (no analyzer) and one with the simulated two-port analyzer.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from program_session import program_environment
from test_ports import free_port

# Instrumented code runs several times slower; the build's factor scales every wait.
SCALE = float(os.environ.get("DUD_TEST_WAIT_SCALE", "1"))


def ask(port, command, timeout):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(command.encode() + b"\n")
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
        return reply.decode(errors="replace").strip()


def run(program, extra, home):
    port = free_port()
    env = program_environment(home)
    # A leak checker for the program only (not for this interpreter), in a build without instrumentation.
    preload = env.pop("DUD_PROGRAM_PRELOAD", "")
    if preload:
        env["LD_PRELOAD"] = preload
    log = tempfile.TemporaryFile()
    process = subprocess.Popen([program, "--socket-server", "on", "--socket-port", str(port)] + extra,
                               env=env, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 120 * SCALE
    ready = False
    while time.monotonic() < deadline and process.poll() is None:
        try:
            if ask(port, "*IDN?", 10 * SCALE):
                ready = True
                break
        except OSError:
            time.sleep(0.2)
    if ready and extra:
        # With an analyzer: until it is connected, so that the sweeps run when the signal comes.
        # The first command after the identity waits for the window's content to be complete.
        while time.monotonic() < deadline and ask(port, "SYST:READ?", deadline - time.monotonic()) != "1":
            time.sleep(0.2)
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(timeout=120 * SCALE)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    log.seek(0)
    output = log.read().decode(errors="replace")
    return ready, status, output


def main():
    program = sys.argv[1]
    failures = 0
    for name, extra in (("plain start", []), ("simulated analyzer", ["--model-name", "hb6382", "--simulate"])):
        with tempfile.TemporaryDirectory() as home:
            ready, status, output = run(program, extra, home)
        verdict = "ok" if ready and status == 0 else "FAILED"
        print(f"{name}: answered {ready}, exit status {status}: {verdict}")
        if verdict != "ok":
            failures += 1
            print(output[-20000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
