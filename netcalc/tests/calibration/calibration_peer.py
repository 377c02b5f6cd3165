"""Gives the same measured standards and DUT to this library (through calibration_peer) and to
scikit-rf / scipy, and compares the corrected data, embeddings, renormalizations and chirp-Z
transforms.

usage: calibration_peer.py <path of calibration_peer>
"""
import json
import os
import subprocess
import sys
import tempfile
import warnings

try:
    import numpy as np
    import scipy.signal
    import skrf
    from skrf.calibration import OnePort, EnhancedResponse, TwelveTerm, UnknownThru
except ImportError as error:  # the peer is missing: skip
    print(f"skipped: {error}")
    sys.exit(77)

warnings.filterwarnings("ignore")
if not hasattr(np, "complex"):  # this scikit-rf still names numpy's removed alias
    np.complex = complex
PROGRAM = sys.argv[1]
TOLERANCE = 1e-9
J = 1j
failures = []


def enc(values):
    values = np.asarray(values, dtype=complex).ravel()
    return {"re": values.real.tolist(), "im": values.imag.tolist()}


def dec(value):
    return np.array(value["re"]) + 1j * np.array(value["im"])


def enc2(s):
    return {"s11": enc(s[:, 0, 0]), "s21": enc(s[:, 1, 0]), "s12": enc(s[:, 0, 1]), "s22": enc(s[:, 1, 1])}


def dec2(value):
    s = np.zeros((len(dec(value["s11"])), 2, 2), dtype=complex)
    s[:, 0, 0], s[:, 1, 0] = dec(value["s11"]), dec(value["s21"])
    s[:, 0, 1], s[:, 1, 1] = dec(value["s12"]), dec(value["s22"])
    return s


def ours(request):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.json")
        target = os.path.join(folder, "out.json")
        with open(source, "w") as f:
            json.dump(request, f)
        subprocess.run([PROGRAM, source, target], check=True)
        with open(target) as f:
            return json.load(f)


def compare(name, got, want, tolerance=TOLERANCE):
    got, want = np.asarray(got), np.asarray(want)
    error = np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want)))
    status = "ok" if error <= tolerance else "FAIL"
    print(f"{status:4} {name}: max relative difference {error:.3e}")
    if error > tolerance:
        failures.append(name)


def boxes(matched_port2=False):
    """Eight-term error boxes with switch terms, one dict per port."""
    result = []
    for p in (1, 2):
        x = F / 1e10
        box = {
            "e00": 0.05 * p * np.exp(J * (2 * x + 0.3 * p)) + (0.01 - 0.02j * x),
            "e11": 0.08 * np.exp(-J * (3 * x + 0.5 * p)) + (0.02 * p + 0.01j),
            "e10": (0.9 - 0.1 * x) * np.exp(-J * (4 * x * p + 0.2)),
            "e01": (0.8 + 0.05 * p) * np.exp(-J * (3 * x + 0.1 * p)),
            "gamma": 0.12 * np.exp(J * (5 * x + p)) + (0.03 + 0.02j * p),
        }
        if matched_port2 and p == 2:
            box["e11"] = np.zeros_like(F, dtype=complex)
            box["gamma"] = np.zeros_like(F, dtype=complex)
        result.append(box)
    return result


def reflect(box, gamma):
    return box["e00"] + box["e10"] * box["e01"] * gamma / (1 - box["e11"] * gamma)


def waves(bx, s):
    """Test (b) and reference (a) readings of a two-port s, column c = port c driven."""
    n = len(F)
    t = np.zeros((n, 2, 2), dtype=complex)
    r = np.zeros((n, 2, 2), dtype=complex)
    for i in range(n):
        e00 = np.diag([b["e00"][i] for b in bx])
        e11 = np.diag([b["e11"][i] for b in bx])
        e10 = np.diag([b["e10"][i] for b in bx])
        e01 = np.diag([b["e01"][i] for b in bx])
        g = e00 + e01 @ np.linalg.solve(np.eye(2) - s[i] @ e11, s[i] @ e10)
        for c in range(2):
            term = np.diag([0 if k == c else bx[k]["gamma"][i] for k in range(2)])
            a = np.linalg.solve(np.eye(2) - term @ g, np.eye(2)[:, c])
            t[i, :, c] = g @ a
            r[i, :, c] = a
    return t, r


def ratio(t, r):
    return np.stack([t[:, :, 0] / r[:, 0:1, 0], t[:, :, 1] / r[:, 1:2, 1]], axis=2)


def network(s):
    return skrf.Network(frequency=skrf.Frequency.from_f(F, unit="hz"), s=s, z0=50)


def one_port_network(values):
    return network(np.asarray(values).reshape(-1, 1, 1))


def set_sweep(frequencies, thru_transmission=None):
    """Sets the sweep and, over it, realistic standards: offset short and open, a slightly
    mismatched load, a lossy line thru (or one of the given transmission) and the DUT."""
    global F, W, SHORT, OPEN, LOAD, THRU, DUT
    F = np.asarray(frequencies, dtype=float)
    W = 2 * np.pi * F
    SHORT = -np.exp(-2j * W * 31.8e-12) * np.exp(-2j * np.arctan(2 * np.pi * F * 2e-12 / 50))
    OPEN = np.exp(-2j * W * 29.2e-12) * np.exp(-2j * np.arctan(2 * np.pi * F * 50e-15 * 50))
    LOAD = 0.01 * np.exp(-2j * W * 5e-12) + 0.004j
    THRU = np.zeros((len(F), 2, 2), dtype=complex)
    THRU[:, 1, 0] = THRU[:, 0, 1] = (0.98 * np.exp(-1j * W * 48e-12) if thru_transmission is None
                                     else thru_transmission)
    THRU[:, 0, 0] = THRU[:, 1, 1] = 0.01 * np.exp(-1j * W * 20e-12)
    DUT = np.zeros((len(F), 2, 2), dtype=complex)
    DUT[:, 0, 0] = 0.2 * np.exp(1j * W * 1e-11)
    DUT[:, 1, 1] = 0.25 * np.exp(1j * (W * 2e-11 + 1))
    DUT[:, 1, 0] = 0.5 * np.exp(-1j * W * 120e-12)
    DUT[:, 0, 1] = 0.45 * np.exp(-1j * W * 120e-12 + 0.2j)


set_sweep(np.linspace(0.1e9, 8e9, 101))


def reflect_standards(bx, request, ports):
    for p in ports:
        for name, ideal in (("short", SHORT), ("open", OPEN), ("load", LOAD)):
            request[f"{name}{p + 1}"] = enc(reflect(bx[p], ideal))
            request[f"{name}{p + 1}_ideal"] = enc(ideal)


def two_port_reflects(bx):
    measured, ideals = [], []
    for ideal in (SHORT, OPEN, LOAD):
        m = np.zeros((len(F), 2, 2), dtype=complex)
        m[:, 0, 0], m[:, 1, 1] = reflect(bx[0], ideal), reflect(bx[1], ideal)
        i = np.zeros((len(F), 2, 2), dtype=complex)
        i[:, 0, 0] = i[:, 1, 1] = ideal
        measured.append(network(m))
        ideals.append(network(i))
    return measured, ideals


def peer_one_port():
    bx = boxes()
    dut = reflect(bx[0], DUT[:, 0, 0])
    request = {"op": "oneport", "frequencies": F.tolist(), "dut": enc(dut)}
    reflect_standards(bx, request, [0])
    got = dec(ours(request)["corrected"])
    cal = OnePort(measured=[one_port_network(reflect(bx[0], s)) for s in (SHORT, OPEN, LOAD)],
                  ideals=[one_port_network(s) for s in (SHORT, OPEN, LOAD)])
    cal.run()
    want = cal.apply_cal(one_port_network(dut)).s[:, 0, 0]
    compare("one-port vs OnePort", got, want)
    compare("one-port vs DUT", got, DUT[:, 0, 0])


def peer_two_port(op, matched_port2=False, guess_transmission=None, label_suffix=""):
    bx = boxes(matched_port2)
    t, r = waves(bx, THRU)
    thru_raw = ratio(t, r)
    dt, dr = waves(bx, DUT)
    dut_raw = ratio(dt, dr)
    request = {"op": op, "frequencies": F.tolist(), "dut": enc2(dut_raw)}
    reflect_standards(bx, request, [0, 1])
    measured, ideals = two_port_reflects(bx)
    if op in ("unknownthru", "multiport"):
        request["thru"] = {"t": enc2(t), "r": enc2(r), "s": enc2(thru_raw)}
        gamma_f = network((r[:, 1, 0] / t[:, 1, 0]).reshape(-1, 1, 1))
        gamma_r = network((r[:, 0, 1] / t[:, 0, 1]).reshape(-1, 1, 1))
        guess = np.zeros_like(THRU)
        guess[:, 1, 0] = guess[:, 0, 1] = (np.exp(-1j * W * 40e-12) if guess_transmission is None
                                           else guess_transmission)
        cal = UnknownThru(measured=measured + [network(thru_raw)], ideals=ideals + [network(guess)],
                          switch_terms=(gamma_f, gamma_r))
    else:
        request["thru"] = enc2(thru_raw)
        request["thru_ideal"] = enc2(THRU)
        kind = EnhancedResponse if op == "enhanced" else TwelveTerm
        cal = kind(measured=measured + [network(thru_raw)], ideals=ideals + [network(THRU)], n_thrus=1)
    cal.run()
    got = dec2(ours(request)["corrected"])
    want = cal.apply_cal(network(dut_raw)).s
    label = {"enhanced": "EnhancedResponse", "twelve": "TwelveTerm", "unknownthru": "UnknownThru",
             "multiport": "UnknownThru"}[op]
    if op == "enhanced":
        for (a, b), name in (((0, 0), "S11"), ((1, 0), "S21")):
            compare(f"{op} {name} vs {label}", got[:, a, b], want[:, a, b])
            compare(f"{op} {name} vs DUT", got[:, a, b], DUT[:, a, b])
    else:
        compare(f"{op}{label_suffix} vs {label}", got, want)
        compare(f"{op}{label_suffix} vs DUT", got, DUT)


def peer_waveguide_unknown_thru():
    """A waveguide thru in its band (cutoff 6.557 GHz, 8.2 to 12.4 GHz) of 60 to 400 ps, solved as
    an unknown thru by SOLR and by the multiport solver; scikit-rf is given a waveguide line of
    the right length as its estimate."""
    cutoff = 6.557e9
    for delay in (60e-12, 100e-12, 150e-12, 250e-12, 400e-12):
        set_sweep(np.linspace(8.2e9, 12.4e9, 201))
        line = np.exp(-1j * W * delay * np.sqrt(1 - (cutoff / F) ** 2))
        set_sweep(F, 0.97 * line)
        for op in ("unknownthru", "multiport"):
            peer_two_port(op, guess_transmission=line, label_suffix=f" waveguide {delay * 1e12:.0f} ps")
    set_sweep(np.linspace(0.1e9, 8e9, 101))


def fixture(seed):
    x = np.zeros((len(F), 2, 2), dtype=complex)
    x[:, 0, 0] = 0.05 * seed * np.exp(-1j * W * 10e-12)
    x[:, 1, 1] = 0.03 * np.exp(-1j * W * 14e-12 + 0.3j * seed)
    x[:, 1, 0] = 0.9 * np.exp(-1j * W * 60e-12 * seed)
    x[:, 0, 1] = 0.88 * np.exp(-1j * W * 60e-12 * seed + 0.05j)
    return x


def peer_embedding():
    x, y = network(fixture(1)), network(fixture(2))
    d = network(DUT)
    embedded = x ** d ** y.flipped()
    measured = embedded.s.copy()
    deembedded = x.inv ** network(measured) ** y.flipped().inv
    result = ours({"op": "embed", "dut": enc2(DUT), "measured": enc2(measured), "x": enc2(x.s), "y": enc2(y.s)})
    compare("embedding vs cascade", dec2(result["embedded"]), embedded.s)
    compare("de-embedding vs inv cascade", dec2(result["deembedded"]), deembedded.s)


def peer_renormalization():
    z_old = np.array([50.0 + 0j, 45.0 + 8j])
    z_new = np.array([75.0 - 5j, 30.0 + 20j])
    for definition, peer in (("power", "power"), ("travelling", "pseudo")):
        result = ours({"op": "renorm", "definition": definition, "s": enc2(DUT), "z_old": enc(z_old),
                       "z_new": enc(z_new)})
        want = skrf.network.renormalize_s(DUT, np.tile(z_old, (len(F), 1)), np.tile(z_new, (len(F), 1)), peer)
        compare(f"renormalization {definition} vs renormalize_s('{peer}')", dec2(result["s"]), want)


def peer_czt():
    rng = np.random.default_rng(5)
    x = rng.normal(size=50) + 1j * rng.normal(size=50)
    for m, a, w in ((64, 0.99 * np.exp(0.2j), 1.001 * np.exp(-2j * np.pi / 100)), (50, 1.0, np.exp(-2j * np.pi / 50)),
                    (17, np.exp(-0.7j), np.exp(0.01j))):
        result = dec(ours({"op": "czt", "x": enc(x), "m": m, "a": enc([a]), "w": enc([w]), "offset": 0.0})["X"])
        # Here X[k] = sum x[n] a^n w^(-kn); scipy evaluates sum x[n] (A W^-k)^-n: A = 1/a, W = 1/w.
        want = scipy.signal.czt(x, m=m, w=1 / w, a=1 / a)
        compare(f"chirp-Z vs scipy.signal.czt (m={m})", result, want, 1e-9 * np.max(np.abs(want)))


def peer_lossy_offset():
    """The coaxial offset model against a line of known loss: series impedance R(1 + j) + jwL with
    the skin-effect resistance R growing with the square root of frequency, shunt jwC, L and C
    from the offset's Z0 and delay, solved exactly (telegrapher's equations: the input impedance
    of the loaded line and the transmission from its chain matrix). The model is this line to
    first order in R / wL, so the two agree to (R / wL)^2; a wrong sign or factor in its loss
    terms is far larger."""
    f = np.linspace(1e9, 20e9, 96)
    w = 2 * np.pi * f
    z = 50.0
    for loss, delay, z0 in ((10e9, 1e-9, 50.0), (2.2e9, 60e-12, 50.0), (25e9, 400e-12, 75.0)):
        r = loss * delay * np.sqrt(f / 1e9)   # ohm over the offset
        series = r * (1 + 1j) + 1j * w * z0 * delay
        shunt = 1j * w * delay / z0
        gamma = np.sqrt(series * shunt)        # over the offset's length
        zc = np.sqrt(series / shunt)
        loads = 0.7 * np.exp(1j * (0.3 + f / 4e9))
        z_load = z * (1 + loads) / (1 - loads)
        t = np.tanh(gamma)
        z_in = zc * (z_load + zc * t) / (zc + z_load * t)
        want_reflection = (z_in - z) / (z_in + z)
        a = d = np.cosh(gamma)
        b = zc * np.sinh(gamma)
        c = np.sinh(gamma) / zc
        want_transmission = 2 / (a + b / z + c * z + d)
        result = ours({"op": "offset", "loss": loss, "delay": delay, "z0": z0, "z": z, "f": f.tolist(),
                       "load": enc(loads)})
        bound = 4 * np.max((r / (w * z0 * delay)) ** 2) + 1e-9
        name = f"lossy offset {loss / 1e9:g} Gohm/s {delay * 1e12:g} ps {z0:g} ohm"
        compare(f"{name} reflection vs line of known loss", dec(result["reflection"]), want_reflection, bound)
        compare(f"{name} transmission vs line of known loss", dec(result["transmission"]), want_transmission,
                bound)
        # The loss itself is seen: the same line without loss differs by far more than the bound.
        zc0 = z0
        t0 = np.tanh(1j * w * delay)
        z_in0 = zc0 * (z_load + zc0 * t0) / (zc0 + z_load * t0)
        if np.max(np.abs((z_in0 - z) / (z_in0 + z) - want_reflection)) < 10 * bound:
            failures.append(f"{name}: loss too small to tell")

peer_one_port()
peer_two_port("enhanced", matched_port2=True)
peer_two_port("twelve")
peer_two_port("unknownthru")
peer_waveguide_unknown_thru()
peer_embedding()
peer_renormalization()
peer_czt()
peer_lossy_offset()
if failures:
    print("failed:", ", ".join(failures))
    sys.exit(1)
print("all peer comparisons agree")
