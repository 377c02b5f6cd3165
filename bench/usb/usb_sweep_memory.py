"""The program's resident memory while it sweeps an emulated USB analyzer continuously, a program for
each family of the simulated USB bus, all side by side: each is started offscreen on a bench with that
analyzer alone (speed 0 unless --speed says otherwise, noise on), left sweeping in its default state
(one trace of 201 points, continuous) for --minutes (default 10), and then ended with SIGTERM while it
sweeps. Printed for each: its resident memory after the first minute (its warm-up), at the end and at
most, the growth from the first minute to the end (also per hour), and how long SIGTERM took to end it.
Goal: no program grows by more than GROWTH_GOAL from its first minute to its end, and each ends within
5 s of SIGTERM with status 0 (exit code 1 otherwise).

Usage: usb_sweep_memory.py <path to zadudo> [--minutes M] [--speed S] [--jobs N] [--reader] [model...]
(the models default to one or two of each family; --jobs runs at most N programs at a time; --reader has a
client read the trace's data, CALC:DATA:FDAT?, every 0.2 s meanwhile)."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mainwindow"))
from program_session import Client, await_usb_analyzer, program_environment, resident_memory  # noqa: E402
from window_load import free_port  # noqa: E402

MIB = 1 << 20
GROWTH_GOAL = 4 * MIB
EXIT_GOAL = 5.0
SERIAL = 4321
# Ravuvi S2 and S4, Pelvar, ZE3146, UX, the reflectometers (H29, H625, H703, Wd73), VU371, Vi4817,
# QA2857 and the FY-type models (FY, GOK, Olp records).
MODELS = ["hb6382", "hb3725", "hb9382", "tyc7293", "lof3146_4", "lof3804", "zek29", "zek625", "zek703",
          "zuvi2", "zuvi371", "vi4817", "qa2857", "tav8623", "kesh7364", "olp7364"]


def run(program_path, model, seconds, speed, reader, result):
    """One program on the model's analyzer; fills `result` with its figures or its error."""
    with tempfile.TemporaryDirectory() as home:
        bench = os.path.join(home, "bench.json")
        with open(bench, "w") as f:
            json.dump({"usb": [{"model": model, "serial": SERIAL}], "speed": speed}, f)
        env = program_environment(home, DUD_SIM_CONFIG=bench)
        port = free_port()
        program = subprocess.Popen(
            [program_path, "--model-name", model, "--serial-number", str(SERIAL), "--socket-server", "on",
             "--socket-port", str(port)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            vna = Client(port, program, deadline=120.0, timeout=120)
            await_usb_analyzer(vna, model, SERIAL)
            # Sweeping in its default state: a sweep ends.
            vna.write("TRIG:WAIT ENDM")
            vna.query("*OPC?")
            start = time.monotonic()
            warm_up = min(60.0, seconds / 10)
            samples = []
            while (elapsed := time.monotonic() - start) < seconds:
                samples.append((elapsed, resident_memory(program.pid)))
                # Every 5 s a sample; meanwhile, with `reader`, the trace's data read every 0.2 s.
                until = min(start + seconds, time.monotonic() + 5.0)
                while (left := until - time.monotonic()) > 0:
                    if reader:
                        vna.query("CALC:DATA:FDAT?")
                    time.sleep(min(0.2 if reader else 5.0, max(left, 0)))
            samples.append((time.monotonic() - start, resident_memory(program.pid)))
            after_warm_up = next(r for t, r in samples if t >= warm_up)
            # SIGTERM while a sweep measures.
            vna.write("TRIG:WAIT MEAS")
            vna.query("*OPC?")
            sent = time.monotonic()
            program.send_signal(signal.SIGTERM)
            try:
                status = program.wait(timeout=60)
            except subprocess.TimeoutExpired:
                status = None
            result.update(warm=after_warm_up, end=samples[-1][1], peak=max(r for _, r in samples),
                          hours=(samples[-1][0] - warm_up) / 3600, status=status, exit=time.monotonic() - sent)
        except (RuntimeError, OSError) as e:
            result["error"] = str(e)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("models", nargs="*", default=MODELS)
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--speed", type=float, default=0.0)
    parser.add_argument("--jobs", type=int, default=0)
    parser.add_argument("--reader", action="store_true")
    args = parser.parse_intermixed_args()
    seconds = args.minutes * 60
    results = {model: {} for model in args.models}
    jobs = args.jobs if args.jobs > 0 else len(args.models)
    print(f"{len(args.models)} programs, {jobs} at a time, each sweeping for {args.minutes:g} minutes "
          f"(bench speed {args.speed:g}{', a client reading the trace every 0.2 s' if args.reader else ''})", flush=True)
    pending = list(args.models)
    running = []
    while pending or running:
        while pending and len(running) < jobs:
            model = pending.pop(0)
            thread = threading.Thread(target=run, args=(args.program, model, seconds, args.speed, args.reader, results[model]))
            thread.start()
            running.append(thread)
        running[0].join()
        running = [t for t in running if t.is_alive()]
    missed = False
    print(f"{'model':<10} {'warm MiB':>9} {'end MiB':>8} {'peak MiB':>9} {'growth MiB':>11} {'MiB/hour':>9} "
          f"{'SIGTERM':>8}")
    for model in args.models:
        r = results[model]
        if "error" in r:
            print(f"{model:<10} FAILED: {r['error']}")
            missed = True
            continue
        growth = r["end"] - r["warm"]
        exit_text = f"{r['exit']:.2f} s" if r["status"] == 0 else f"status {r['status']}"
        late = r["status"] != 0 or r["exit"] > EXIT_GOAL
        verdict = " (goal missed)" if growth > GROWTH_GOAL or late else ""
        missed = missed or bool(verdict)
        print(f"{model:<10} {r['warm'] / MIB:9.1f} {r['end'] / MIB:8.1f} {r['peak'] / MIB:9.1f} "
              f"{growth / MIB:+11.2f} {growth / MIB / r['hours'] if r['hours'] > 0 else 0:+9.2f} "
              f"{exit_text:>8}{verdict}")
    print(f"goal: at most {GROWTH_GOAL // MIB} MiB of growth after the first minute, SIGTERM within {EXIT_GOAL:g} s")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
