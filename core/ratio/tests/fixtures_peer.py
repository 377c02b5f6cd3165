"""Compares the fixture corrections of a ratio measurement on the simulated analyzer with
scikit-rf: de-embedding and embedding of a Touchstone fixture at both ports, port extension by a
delay per port, and the conversion to other port impedances by power waves.

usage: fixtures_peer.py <dump program>
"""
import subprocess
import sys
import tempfile

SKIP = 77


def main():
    try:
        import numpy as np
        # Debian's scikit-rf still names the alias that newer numpy removed.
        if not hasattr(np, "complex"):
            np.complex = complex
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error}): skipped")
        return SKIP
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.argv[1], folder], check=True)
        raw = skrf.Network(f"{folder}/raw.s2p")
        fixture = skrf.Network(f"{folder}/fixture.s2p")
        ours = {name: skrf.Network(f"{folder}/{name}.s2p").s
                for name in ("deembedded", "embedded", "extended", "converted")}

    # The fixture's port 1 faces the analyzer, its port 2 the device; at analyzer port 2 the
    # fixture is turned around.
    peer = {
        "deembedded": (fixture.inv ** raw ** fixture.flipped().inv).s,
        "embedded": (fixture ** raw ** fixture.flipped()).s,
    }
    f = raw.f
    delays = np.array([1e-10, 2.5e-10])
    # Ideal matched lines of those delays (this scikit-rf's media lines in seconds give NaN).
    lines = []
    for d in delays:
        thru = np.exp(-2j * np.pi * f * d)
        zero = np.zeros_like(thru)
        lines.append(skrf.Network(frequency=raw.frequency,
                                  s=np.stack([np.stack([zero, thru], -1), np.stack([thru, zero], -1)], -2)))
    peer["extended"] = (lines[0].inv ** raw ** lines[1].inv).s
    converted = raw.copy()
    converted.renormalize([75, 60 + 10j], s_def="power")
    peer["converted"] = converted.s

    failures = 0
    for name, ours_s in ours.items():
        worst = float(np.max(np.abs(ours_s - peer[name])))
        ok = worst < 1e-9
        failures += 0 if ok else 1
        print(f"{name}: largest difference from scikit-rf {worst:.3g} over {len(f)} points"
              f"{'' if ok else '  <-- differs'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
