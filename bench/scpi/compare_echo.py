"""Runs the SCPI round-trip benchmark and prints the query/echo ratio against its goal (<= 1.3), and the
processor time per *IDN? query of the server against an echo server's (goal < 2).
Usage: compare_echo.py <path to bench_scpi_roundtrip>"""
import re
import subprocess
import sys


def main(binary):
    out = subprocess.run([binary, "--benchmark_filter=NONE"], capture_output=True, text=True, timeout=600).stdout
    query = float(re.search(r"SCPI query round trip: ([\d.]+) us", out).group(1))
    echo = float(re.search(r"TCP echo round trip:\s+([\d.]+) us", out).group(1))
    # The median of the per-round ratios: each round times both sides back to back, under the
    # same machine load.
    paired = re.search(r"ratio query/echo: ([\d.]+)", out)
    ratio = float(paired.group(1)) if paired else query / echo
    quartiles = re.search(r"quartiles ([\d.]+-[\d.]+)", out)
    spread = f", quartiles {quartiles.group(1)}" if quartiles else ""
    print(f"query {query:.2f} us, echo {echo:.2f} us, ratio {ratio:.2f}{spread} "
          f"({'within' if ratio <= 1.3 else 'over'} the goal of 1.3)")
    # Processor time of the servers' threads per query: both servers placed alike (each thread on a
    # processor of its own: the figure; all on one processor), then as the scheduler placed them.
    for label, prefix in (("", r"^"), ("on one processor: ", r"one processor: "),
                          ("placed by the scheduler: ", r"scheduler: ")):
        cpu = re.search(prefix + r"server CPU per \*IDN\? query: ([\d.]+) us", out, re.M)
        echo_cpu = re.search(prefix + r"echo server CPU per echo:\s+([\d.]+) us", out, re.M)
        cpu_ratio = re.search(prefix + r"ratio CPU \*IDN\?/echo: ([\d.]+).*?quartiles ([\d.]+-[\d.]+)", out, re.M)
        if cpu and echo_cpu and cpu_ratio:
            value = float(cpu_ratio.group(1))
            goal = f" ({'within' if value < 2 else 'over'} the goal of 2)" if not label else ""
            print(f"{label}server CPU per *IDN? {float(cpu.group(1)):.2f} us, echo server "
                  f"{float(echo_cpu.group(1)):.2f} us, ratio {value:.2f}, quartiles {cpu_ratio.group(2)}{goal}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
