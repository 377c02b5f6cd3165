"""Compares the coaxial open, short and load models of every predefined calibration kit with
scikit-rf: each standard is rebuilt from the same definition (offset delay, loss and impedance,
capacitance or inductance polynomial) as a lossy line of scikit-rf's DefinedGammaZ0 medium with
the standard's termination, at 1, 5 and 10 GHz and at the kit's top frequency.

usage: kits_peer.py <kit tool>
"""
import json
import subprocess
import sys

SKIP = 77


def offset_line(skrf, np, frequency, delay, loss, z0):
    """The offset line of the definition (1 m long, so that its propagation constant is the
    whole line's): lossy characteristic impedance and propagation as the definition gives them."""
    f = frequency.f
    omega = 2 * np.pi * f
    g = np.sqrt(f / 1e9)
    alpha_l = loss * delay / (2 * z0) * g
    beta_l = omega * delay + alpha_l
    zc = z0 + loss / (2 * omega) * g * (1 - 1j)
    gamma = alpha_l + 1j * beta_l
    # The line in its own (complex) impedance, then referred to the 50-ohm port by pseudo-waves,
    # as the offset model of the definition refers it.
    try:
        medium = skrf.media.DefinedGammaZ0(frequency, z0_port=zc, z0=zc, gamma=gamma)
    except TypeError:
        medium = skrf.media.DefinedGammaZ0(frequency, z0=zc, Z0=zc, gamma=gamma)
    line = medium.line(1, unit="m")
    line.renormalize(50, s_def="pseudo")
    return line


def model(skrf, np, entry, f):
    frequency = skrf.Frequency.from_f(np.array([f]), unit="hz")
    omega = 2 * np.pi * f
    if entry["type"] == "load":
        return 0.0 + 0.0j
    c = entry["coefficients"]
    poly = c[0] + c[1] * f + c[2] * f ** 2 + c[3] * f ** 3
    delay, loss, z0 = entry["tract"]
    if entry["type"] == "open":
        zt = 1 / (1j * omega * poly) if poly != 0 else np.inf
    else:
        zt = 1j * omega * poly
    if delay == 0 and loss == 0:
        if np.isinf(zt):
            return 1.0 + 0j
        return complex((zt - 50) / (zt + 50))
    line = offset_line(skrf, np, frequency, delay, loss, z0)
    termination = skrf.media.DefinedGammaZ0(frequency, z0=50).load(
        1.0 if np.isinf(zt) else (zt - 50) / (zt + 50))
    return complex((line ** termination).s[0, 0, 0])


# The published definitions of the kit "85033D/E" (C0..C3 or L0..L3, offset delay, loss, Z0),
# typed here apart from the kit file: the kit must hold exactly these.
PUBLISHED = {
    "Open -M-": ("open", [49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45], [29.243e-12, 2.2e9, 50]),
    "Open -F-": ("open", [49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45], [29.243e-12, 2.3e9, 50]),
    "Short -M-": ("short", [2.0765e-12, -108.54e-24, 2.1705e-33, -0.01e-42], [31.785e-12, 2.36e9, 50]),
    "Short -F-": ("short", [2.0765e-12, -108.54e-24, 2.1705e-33, -0.01e-42], [31.785e-12, 2.36e9, 50]),
}


def published_differences(standards):
    """Names of the 85033D/E standards whose definition differs from the published one."""
    found = {s["standard"]: s for s in standards if s["kit"] == "85033D/E"}
    wrong = []
    for name, (kind, coefficients, tract) in PUBLISHED.items():
        entry = found.get(name)
        if (entry is None or entry["type"] != kind
                or any(abs(a - b) > 1e-9 * abs(b) for a, b in zip(entry["coefficients"], coefficients))
                or any(abs(a - b) > 1e-9 * abs(b) for a, b in zip(entry["tract"], tract))):
            wrong.append(name)
    return wrong


def main():
    standards = json.loads(subprocess.run([sys.argv[1], "models"], check=True, capture_output=True,
                                          text=True).stdout)
    wrong = published_differences(standards)
    if wrong:
        print(f"85033D/E differs from its published definitions: {', '.join(wrong)}")
        return 1
    try:
        import numpy as np
        if not hasattr(np, "complex"):
            np.complex = complex
        import skrf
    except ImportError as error:
        print(f"scikit-rf missing ({error}): skipped")
        return SKIP
    kits = sorted({s["kit"] for s in standards})
    print(f"{len(standards)} coaxial one-port standards of {len(kits)} kits: {', '.join(kits)}")
    failures = 0
    for entry in standards:
        worst = 0.0
        for f, re, im in entry["points"]:
            ours = complex(re, im)
            peer = model(skrf, np, entry, f)
            worst = max(worst, abs(ours - peer))
        ok = worst < 1e-9
        failures += 0 if ok else 1
        print(f"{entry['kit']} {entry['standard']} ({entry['type']}): largest difference {worst:.3g}"
              f"{'' if ok else '  <-- differs'}")
    if not standards:
        print("no standards")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
