"""Reads every reference Touchstone file with our reader and with scikit-rf and compares
frequencies and values. Files scikit-rf cannot read are checked by the C++ reference-file test.

usage: touchstone_read_peer.py <dump program>
"""
import os
import subprocess
import sys
import warnings

SKIP = 77


def main():
    dump = sys.argv[1]
    data_dir = os.path.join(os.environ.get("DUD_TESTDATA", ""), "touchstone")
    if not os.path.isdir(data_dir):
        print("reference files absent: skipped")
        return SKIP
    try:
        warnings.simplefilter("ignore")
        import numpy as np
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error}): skipped")
        return SKIP

    files = []
    for root, _, names in os.walk(data_dir):
        files += [os.path.join(root, name) for name in names if not name.endswith((".md", ".txt"))]
    failures = []
    compared = 0
    for path in sorted(files):
        name = os.path.relpath(path, data_dir)
        ours = subprocess.run([dump, path], capture_output=True, text=True, check=True).stdout.splitlines()
        try:
            peer = skrf.Network(path)
        except Exception as error:  # scikit-rf refuses it: the C++ test checks the file
            print(f"{name}: scikit-rf cannot read it ({type(error).__name__}); ours: {ours[0]}")
            continue
        head = ours[0].split()
        if len(peer.f) == 0:
            if head[0] != "ERROR" or head[1] != "17":
                failures.append(f"{name}: scikit-rf finds no point, ours: {ours[0]}")
            else:
                print(f"{name}: no data point in either reader")
            continue
        if head[0] != "OK":
            failures.append(f"{name}: scikit-rf reads {len(peer.f)} points, ours: {ours[0]}")
            continue
        ports, points = int(head[1]), int(head[2])
        if ports != peer.nports or points != len(peer.f):
            failures.append(f"{name}: ours {ports} ports {points} points, scikit-rf {peer.nports} ports "
                            f"{len(peer.f)} points")
            continue
        rows = np.array([[float(x) for x in line.split()] for line in ours[1:1 + points]])
        f = rows[:, 0]
        values = rows[:, 1::2] + 1j * rows[:, 2::2]
        s = values.reshape(points, ports, ports)
        if not np.allclose(f, peer.f, rtol=1e-12, atol=0):
            failures.append(f"{name}: frequencies differ, max {np.max(np.abs(f - peer.f))}")
            continue
        if not np.allclose(s, peer.s, rtol=1e-12, atol=1e-12):
            failures.append(f"{name}: values differ, max {np.max(np.abs(s - peer.s))}")
            continue
        reference = float(head[3])
        with open(path, "rb") as handle:
            text = handle.read().decode("utf-8", "replace")
        # scikit-rf also takes port impedances from exporters' comments and complex option
        # references; compare the reference only where the option line alone states it.
        if "Port Impedance" not in text and "j)" not in text:
            if not np.allclose(peer.z0, reference):
                failures.append(f"{name}: reference {reference}, scikit-rf {peer.z0[0]}")
                continue
        compared += 1
        print(f"{name}: {ports} ports, {points} points equal")
    for failure in failures:
        print("FAIL", failure)
    print(f"{compared} files compared with scikit-rf")
    return 1 if failures or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
