"""Saves the simulated analyzer's channel as a Touchstone file through the Touchstone manager
(the test program's TouchstoneSave case), then reads the file with scikit-rf and finds the
channel's measured S-parameters in it.

usage: touchstone_peer.py <core_files_tests program>
"""
import os
import subprocess
import sys
import tempfile
import warnings

SKIP = 77


def main():
    program = sys.argv[1]
    try:
        warnings.simplefilter("ignore")
        import numpy as np
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error}): skipped")
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, DUD_FILES_PEER_DIR=folder)
        subprocess.run([program, "--gtest_filter=TouchstoneSave.SimulatedChannelInTheBackground"],
                       check=True, env=env)
        network = skrf.Network(os.path.join(folder, "channel.s2p"))
        rows = np.loadtxt(os.path.join(folder, "measured.txt"), ndmin=2)
    f = rows[:, 0]
    measured = (rows[:, 1::2] + 1j * rows[:, 2::2]).reshape(len(f), 2, 2)
    failures = []
    if network.nports != 2 or len(network.f) != len(f):
        failures.append(f"scikit-rf reads {network.nports} ports and {len(network.f)} points")
    elif not np.allclose(network.f, f, rtol=1e-11, atol=0):
        failures.append(f"frequencies differ by {np.max(np.abs(network.f - f))}")
    elif not np.allclose(network.s, measured, rtol=1e-9, atol=1e-12):
        failures.append(f"S-parameters differ by {np.max(np.abs(network.s - measured))}")
    elif not np.allclose(network.z0, 50):
        failures.append(f"reference impedance {network.z0[0]}")
    elif np.min(np.abs(network.s[:, 1, 0])) == 0 or np.min(np.abs(network.s[:, 0, 0])) == 0:
        failures.append("a measured parameter reads as zeros")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"scikit-rf finds the channel's {len(f)} points of S11, S21, S12, S22 in the file")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
