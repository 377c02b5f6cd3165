"""Runs the SCPI round-trip benchmark and prints the query/echo ratio against its goal (<= 1.3).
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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
