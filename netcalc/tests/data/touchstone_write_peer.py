"""Writes Touchstone files of 1 to 5 ports in RI, MA and DB with space and tab separators,
reads them with scikit-rf and compares with the values they were written from (to the
printed precision of 12 significant digits).

usage: touchstone_write_peer.py <sample writer program>
"""
import glob
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77


def main():
    writer = sys.argv[1]
    try:
        warnings.simplefilter("ignore")
        import numpy as np
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error}): skipped")
        return SKIP
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([writer, folder], check=True)
        for ports in range(1, 6):
            rows = np.loadtxt(os.path.join(folder, f"p{ports}_values.txt"), ndmin=2)
            f = rows[:, 0]
            s = (rows[:, 1::2] + 1j * rows[:, 2::2]).reshape(len(f), ports, ports)
            files = sorted(glob.glob(os.path.join(folder, f"p{ports}_*.s{ports}p")))
            if len(files) != 6:
                failures.append(f"{ports} ports: {len(files)} files written")
            for path in files:
                name = os.path.basename(path)
                with open(path) as handle:
                    head = handle.readline()
                if head != "# Hz S " + name.split("_")[1] + " R 50\n":
                    failures.append(f"{name}: option line {head!r}")
                try:
                    peer = skrf.Network(path)
                except Exception as error:
                    failures.append(f"{name}: scikit-rf cannot read it: {error}")
                    continue
                if peer.nports != ports or len(peer.f) != len(f):
                    failures.append(f"{name}: scikit-rf reads {peer.nports} ports, {len(peer.f)} points")
                    continue
                if not np.allclose(peer.f, f, rtol=1e-11, atol=0):
                    failures.append(f"{name}: frequencies differ by {np.max(np.abs(peer.f - f))}")
                    continue
                if not np.allclose(peer.s, s, rtol=1e-10, atol=1e-10):
                    failures.append(f"{name}: values differ by {np.max(np.abs(peer.s - s))}")
                    continue
                if not np.allclose(peer.z0, 50):
                    failures.append(f"{name}: reference {peer.z0[0]}")
                    continue
                checked += 1
                print(f"{name}: equal")
    for failure in failures:
        print("FAIL", failure)
    print(f"{checked} files read back by scikit-rf")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
