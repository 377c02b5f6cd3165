"""What the peer tests of the program share: a free port, waiting for a condition, and the
program started on the simulated two-port analyzer with a noise-free line on the bench and its
SCPI server listening."""
import json
import os
import socket
import subprocess
import time

from test_ports import free_port  # noqa: F401 (the peers take it from here)


def wait_scale():
    """How many times longer waits for the program may run: the sanitizer build sets
    DUD_TEST_WAIT_SCALE; 1 elsewhere."""
    try:
        scale = float(os.environ.get("DUD_TEST_WAIT_SCALE", "1"))
    except ValueError:
        return 1.0
    return scale if scale > 1.0 else 1.0


def wait_until(condition, timeout=30.0, what="condition"):
    end = time.time() + timeout
    while time.time() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def start_program(program, home, bench_extra=None, analyzer=None):
    """Starts the program on the simulated analyzer with a noise-free line as the device under test;
    bench_extra adds entries to the bench file (accessories, for example); analyzer, a model and
    serial number, starts it on that analyzer of the bench's simulated USB bus instead."""
    bench = os.path.join(home, "bench.json")
    with open(bench, "w", encoding="utf-8") as file:
        json.dump({"dut": "line", "noise": False, "speed": 0, **(bench_extra or {})}, file)
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
               QT_QPA_PLATFORM="offscreen", DUD_SCPI_BIND_ADDRESS="127.0.0.1", DUD_SIM_CONFIG=bench)
    port = free_port()
    selection = (["--model-name", analyzer[0], "--serial-number", str(analyzer[1])] if analyzer
                 else ["--model-name", "hb6382", "--simulate"])
    process = subprocess.Popen(
        [program, *selection, "--socket-server", "on", "--socket-port", str(port), "--state", "default"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def listening():
        assert process.poll() is None, process.stderr.read().decode()
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    wait_until(listening, 60, "the SCPI server")
    return process, port


def stop_program(process):
    """Ends the program as a system shutdown does (SIGTERM): it must save its default state, tear
    down and exit with 0; under the sanitizers a leak or undefined behaviour on the way is another
    exit code, with its report on the error output."""
    process.terminate()
    try:
        _, errors = process.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        process.kill()
        _, errors = process.communicate()
        raise AssertionError("the program did not end on SIGTERM:\n" + errors.decode(errors="replace")[-6000:])
    if process.returncode != 0:
        raise AssertionError(f"the program ended with {process.returncode} on SIGTERM, not 0:\n"
                             + errors.decode(errors="replace")[-6000:])
