"""A long segment table in the default state: the program on the simulated hb6382, offscreen, takes a
segment table of N rows over SCPI (default 250,000, the longest the analyzer sweeps at one point a
row); then the times of the exit that writes it into the default state, of the next start until the
SCPI server answers with the table recalled, and of an exit with the table unchanged (goal: each at
most a few seconds, 5 s). The recalled table is checked against the one sent.
Usage: segment_table_state.py <path to zadudo> [--rows N]"""
import argparse
import subprocess
import sys
import tempfile
import time

from window_load import Client, free_port, program_environment

GOAL_SECONDS = 5.0


def start(program_path, env, port, log):
    started = time.monotonic()
    program = subprocess.Popen(
        [program_path, "--model-name", "hb6382", "--simulate", "--socket-server", "on",
         "--socket-port", str(port)],
        env=env, stdout=subprocess.DEVNULL, stderr=log)
    return program, started


def timed_exit(program):
    """Ends the program as the system's shutdown does and returns the seconds until it has ended."""
    started = time.monotonic()
    program.terminate()
    try:
        program.wait(timeout=600)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        raise RuntimeError("the program did not end within 600 s")
    return time.monotonic() - started


def table_command(rows):
    values = ["5", "0", "0", "0", "0", "0", str(rows)]
    for row in range(rows):
        start = 1_000_000 + row * 20_000
        values += [str(start), str(start + 10_000), "1"]
    return "SENS1:SEGM:DATA " + ",".join(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--rows", type=int, default=250_000)
    parser.add_argument("--log", default="/dev/null", help="file for the program's messages")
    args = parser.parse_args()
    figures = []
    with tempfile.TemporaryDirectory() as home, open(args.log, "w") as log:
        env = program_environment(home)
        port = free_port()
        program, _ = start(args.program, env, port, log)
        vna = Client(port, program, timeout=600)
        vna.write("SENS1:SWE:TYPE SEGM")
        vna.write(table_command(args.rows))
        if vna.query("*OPC?") != "1" or vna.query("SYST:ERR?").split(",")[0] != "0":
            raise RuntimeError("the table was not taken")
        sent = vna.query("SENS1:SEGM:DATA?")
        vna.sock.close()
        figures.append(("exit writing the table", timed_exit(program)))

        program, started = start(args.program, env, port, log)
        vna = Client(port, program, deadline=600, poll=0.01, timeout=600)
        if vna.query("SENS1:SWE:TYPE?") != "SEGM":
            raise RuntimeError("the segment sweep was not recalled")
        figures.append(("start recalling the table", time.monotonic() - started))
        recalled = vna.query("SENS1:SEGM:DATA?")
        if recalled != sent:
            raise RuntimeError(f"the recalled table differs from the one sent: {recalled[:200]} "
                               f"against {sent[:200]}; seconds so far {figures}")
        vna.sock.close()
        figures.append(("exit with the table unchanged", timed_exit(program)))

    print(f"segment table of {args.rows} rows in the default state:")
    over = False
    for name, seconds in figures:
        verdict = "within" if seconds <= GOAL_SECONDS else "over"
        over |= seconds > GOAL_SECONDS
        print(f"  {name}: {seconds:.2f} s ({verdict} the goal of {GOAL_SECONDS:.0f} s)")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
