#!/usr/bin/env python3
"""The program on an emulated USB analyzer of the bench keeps its memory while it sweeps, and ends at
once on SIGTERM while it sweeps.

For each model named: the program is started offscreen on the bench's simulated USB bus with that
analyzer (speed 0, noise on), connected, and swept through its SCPI server, one bus-triggered sweep
after the other (TRIG:SING, *OPC?) in its default state (one trace of 201 points). After a warm-up,
its resident memory may not grow by more than GROWTH_LIMIT over the following sweeps. Then the
analyzer sweeps continuously (the internal trigger), and while a sweep measures the program is sent SIGTERM: it must end
with status 0 well within EXIT_LIMIT seconds.

Why these figures: the program's memory settles within its first sweeps (the window's caches, the
heap's arenas); from then on it moves by at most a few hundred KiB over hundreds of sweeps (one-time
steps of the heap). Each sweep reaches the emulated instrument as some 200 to 800 request records of
32 bytes: anything the road keeps of each record, or of each point it measures, adds 6 KiB or more a
sweep, 2.5 MiB or more over the sweeps counted (a log of every record took 22 to 50 KiB a sweep:
9 to 20 MiB).

Usage: usb_sweep_memory.py <program> <model>...
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from program_session import Client, await_usb_analyzer, program_environment, resident_memory
from test_ports import free_port

# Instrumented code runs several times slower; the build's factor scales every wait.
SCALE = float(os.environ.get("DUD_TEST_WAIT_SCALE", "1"))
SERIAL = 4321
WARM_UP_SWEEPS = 100
COUNTED_SWEEPS = 400
SAMPLE_EVERY = 50
GROWTH_LIMIT = 2 << 20
EXIT_LIMIT = 10.0
MIB = 1 << 20


def sweep(vna):
    vna.write("TRIG:SING")
    reply = vna.query("*OPC?")
    if reply != "1":
        raise RuntimeError(f"*OPC? after a sweep answered {reply!r}")


def check(model, program_path, home):
    """The failures of one model's run (empty when it passed)."""
    failures = []
    bench = os.path.join(home, "bench.json")
    with open(bench, "w") as f:
        json.dump({"usb": [{"model": model, "serial": SERIAL}], "speed": 0}, f)
    env = program_environment(home, DUD_SIM_CONFIG=bench)
    port = free_port()
    log = tempfile.TemporaryFile()
    program = subprocess.Popen(
        [program_path, "--model-name", model, "--serial-number", str(SERIAL), "--socket-server", "on",
         "--socket-port", str(port)], env=env, stdout=log, stderr=subprocess.STDOUT)
    vna = None
    try:
        vna = Client(port, program, deadline=120 * SCALE, timeout=60 * SCALE)
        # Connected: its sweeps run through the SDK on the emulated instrument.
        await_usb_analyzer(vna, model, SERIAL, deadline=120 * SCALE)
        vna.write("TRIG:SOUR BUS")
        vna.query("*OPC?")
        for _ in range(WARM_UP_SWEEPS):
            sweep(vna)
        samples = [resident_memory(program.pid)]
        for done in range(1, COUNTED_SWEEPS + 1):
            sweep(vna)
            if done % SAMPLE_EVERY == 0:
                samples.append(resident_memory(program.pid))
        error = vna.query("SYST:ERR?")
        if not error.startswith("0"):
            failures.append(f"the sweeps left an error: {error}")
        growth = samples[-1] - samples[0]
        shown = " ".join(f"{(s - samples[0]) / MIB:+.2f}" for s in samples)
        print(f"{model}: {samples[0] / MIB:.0f} MiB after {WARM_UP_SWEEPS} sweeps, then every {SAMPLE_EVERY} "
              f"sweeps (MiB): {shown}")
        if growth > GROWTH_LIMIT:
            failures.append(f"{COUNTED_SWEEPS} sweeps grew the program by {growth / MIB:.2f} MiB "
                            f"(at most {GROWTH_LIMIT / MIB:.0f} MiB)")

        # Sweeping continuously: sweeps end one after the other, and the next one is measuring.
        vna.write("TRIG:SOUR INT")
        for _ in range(3):
            vna.write("TRIG:WAIT ENDM")
            vna.query("*OPC?")
        vna.write("TRIG:WAIT MEAS")
        vna.query("*OPC?")
        vna.close()
        vna = None
        sent = time.monotonic()
        program.send_signal(signal.SIGTERM)
        try:
            status = program.wait(timeout=EXIT_LIMIT * SCALE)
            took = time.monotonic() - sent
            print(f"{model}: SIGTERM while sweeping: exit status {status} after {took:.2f} s")
            if status != 0:
                failures.append(f"SIGTERM while sweeping ended the program with status {status}")
        except subprocess.TimeoutExpired:
            failures.append(f"the program did not end within {EXIT_LIMIT * SCALE:.0f} s of SIGTERM while sweeping")
    except (RuntimeError, OSError) as e:
        failures.append(str(e))
    finally:
        if vna:
            vna.close()
        if program.poll() is None:
            program.kill()
            program.wait()
        if failures:
            log.seek(0)
            print(log.read().decode(errors="replace")[-20000:])
        log.close()
    return failures


def main():
    program = sys.argv[1]
    failed = False
    for model in sys.argv[2:]:
        with tempfile.TemporaryDirectory() as home:
            started = time.monotonic()
            failures = check(model, program, home)
        for failure in failures:
            print(f"{model}: FAILED: {failure}")
        print(f"{model}: {'FAILED' if failures else 'ok'} ({time.monotonic() - started:.1f} s)")
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
