"""Compares our Bessel function I0 and Kaiser windows with scipy's.

usage: kaiser_peer.py <dump program>
"""
import subprocess
import sys

SKIP = 77


def main():
    try:
        from scipy.signal import windows
        from scipy.special import i0
    except ImportError as error:
        print(f"scipy missing ({error}): skipped")
        return SKIP
    lines = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout.splitlines()
    failures = []
    for line in lines:
        fields = line.split()
        if fields[0] == "i0":
            x, ours = float(fields[1]), float(fields[2])
            peer = float(i0(x))
            if abs(ours - peer) > 1e-13 * abs(peer):
                failures.append(f"I0({x}): ours {ours!r}, scipy {peer!r}")
        else:
            length, beta = int(fields[1]), float(fields[2])
            ours = [float(v) for v in fields[3:]]
            peer = windows.kaiser(length, beta, sym=True)
            worst = max(abs(a - b) for a, b in zip(ours, peer))
            if len(ours) != len(peer) or worst > 1e-13:
                failures.append(f"Kaiser({length}, {beta}): largest difference {worst}")
    for failure in failures:
        print(failure)
    print(f"{len(lines)} rows compared, {len(failures)} differ")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
