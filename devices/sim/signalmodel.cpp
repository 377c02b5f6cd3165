/*
 * Simulates the measuring side of a network analyzer and the network on its ports, one frequency
 * at a time. Two-port devices are built as ABCD matrices, cascaded by matrix product and turned
 * into S-parameters; the port errors come from closed formulas in frequency and port number.
 * connectedNetwork() starts from deviceUnderTest() and lays the configured terminations over it,
 * and solve() joins that matrix with the error boxes into the waves on both sides of each box.
 * twelveTerms() and receiverTerms() express the same boxes as error terms, so their formulas must
 * stay in step with those in solve().
 */
#include <dud/devices/sim/signalmodel.h>

#include <cmath>
#include <numbers>

namespace dud::devices::sim {
namespace {

constexpr double kZ0 = 50.0;

Complex phasor(double radians)
{
    return std::polar(1.0, radians);
}

using Abcd = std::array<Complex, 4>; // A, B, C, D

// Row-major 2x2 product. x is the network nearer to the first port, so swapping the arguments
// turns the cascade around.
Abcd multiply(const Abcd& x, const Abcd& y)
{
    return {x[0] * y[0] + x[1] * y[2], x[0] * y[1] + x[1] * y[3], x[2] * y[0] + x[3] * y[2],
            x[2] * y[1] + x[3] * y[3]};
}

Abcd shunt(Complex admittance)
{
    return {1.0, 0.0, admittance, 1.0};
}

Abcd series(Complex impedance)
{
    return {1.0, impedance, 0.0, 1.0};
}

// S11, S21, S12, S22 of an ABCD matrix in a 50-ohm system.
std::array<Complex, 4> toS(const Abcd& m)
{
    const Complex a = m[0], b = m[1], c = m[2], d = m[3];
    // An ideal through (A = D = 1, B = C = 0) gives den = 2 and so S21 = 1. S12 carries the
    // determinant AD - BC, which is 1 for a reciprocal network and makes it equal to S21.
    const Complex den = a + b / kZ0 + c * kZ0 + d;
    return {(a + b / kZ0 - c * kZ0 - d) / den, 2.0 / den, 2.0 * (a * d - b * c) / den,
            (-a + b / kZ0 - c * kZ0 + d) / den};
}

Abcd lineAbcd(double f, double zc, double delay, double lossAt1GHz)
{
    // Loss grows with the square root of frequency: 0.01 Np at 1 GHz becomes 0.03 Np at 9 GHz. At
    // 0 Hz both loss and phase vanish and the line is an ideal through.
    const double loss = lossAt1GHz * std::sqrt(std::abs(f) / 1e9); // nepers
    const Complex gl(loss, kTwoPi * f * delay);
    return {std::cosh(gl), zc * std::sinh(gl), std::sinh(gl) / zc, std::cosh(gl)};
}

Abcd lineAbcd(double f)
{
    // Mismatched against 50 ohms: |S11| about 0.1 at most.
    return lineAbcd(f, 60.0, 1e-9, 0.01);
}

Abcd filterAbcd(double f, double f0, double fbw)
{
    // 3-pole Butterworth band-pass: shunt resonator, series resonator, shunt resonator.
    const double w = kTwoPi * std::max(std::abs(f), 1.0);
    const double w0 = kTwoPi * f0;
    // Prototype values 1, 2, 1: the third element equals the first, so one shunt admittance serves
    // both ends.
    const double g1 = 1.0, g2 = 2.0;
    // Each L and C pair has the product 1 / w0^2, so both resonators tune to f0. f0 and fbw must
    // not be zero.
    const double cp = g1 / (kZ0 * w0 * fbw), lp = fbw * kZ0 / (w0 * g1);
    const double ls = g2 * kZ0 / (w0 * fbw), cs = fbw / (kZ0 * w0 * g2);
    // The small real parts are the losses. At f0 the reactances cancel, leaving y = 1e-4 S and z =
    // 0.5 ohm, which gives S21 of about 2 / 2.0201 = 0.99.
    const Complex y = 1e-4 + kJ * w * cp + 1.0 / (kJ * w * lp);
    const Complex z = 0.5 + kJ * w * ls + 1.0 / (kJ * w * cs);
    return multiply(multiply(shunt(y), series(z)), shunt(y));
}

} // namespace

std::array<Complex, 4> defaultLine(double frequency)
{
    return toS(lineAbcd(frequency));
}

std::array<Complex, 4> lossyLine(double frequency, double zc, double delay, double lossAt1GHz)
{
    return toS(lineAbcd(frequency, zc, delay, lossAt1GHz));
}

std::array<Complex, 4> defaultFilter(double frequency, double center, double fractionalBandwidth)
{
    return toS(filterAbcd(frequency, center, fractionalBandwidth));
}

SignalModel::SignalModel(int portCount, SimulationSettings settings)
    : m_portCount(std::max(portCount, 1)), m_settings(std::move(settings))
{
    // errorBoxes() indexes these constants by port, so there must be one for each of the
    // m_portCount ports, which the clamp above keeps at 1 or more.
    for (int k = 0; k < m_portCount; ++k) {
        m_portConstants.emplace_back(k);
    }
}

namespace {

// Quantities of the error boxes shared by every port at one frequency.
struct BoxBasis
{
    // Computes the parts that depend on frequency alone, so that a loop over the ports does no
    // further trigonometry. boxOf() joins them with the PortConstants through the angle sum
    // formulas.
    explicit BoxBasis(double f)
    {
        const double g = f / 1e9;
        sin07 = std::sin(0.7 * g);
        cos07 = std::cos(0.7 * g);
        sin05 = std::sin(0.5 * g);
        cos05 = std::cos(0.5 * g);
        sinG = std::sin(g);
        gain = 1.0 - 0.002 * g;
        // Square root because the path is passed twice: e10 * e01 then has the magnitude 0.9 -
        // 0.005 g, with a floor of 0.5 reached at 80 GHz.
        trackingRoot = std::sqrt(std::max(0.9 - 0.005 * g, 0.5));
        directivity = phasor(-kTwoPi * f * 0.15e-9);
        match = phasor(-kTwoPi * f * 0.3e-9);
        cable = phasor(-kTwoPi * f * 1e-9);
        cableStep = phasor(-kTwoPi * f * 0.6e-9);
        termination = phasor(-kTwoPi * f * 0.5e-9);
        reference = phasor(-kTwoPi * f * 0.05e-9);
        test = phasor(-kTwoPi * f * 0.07e-9);
    }

    double sin07, cos07, sin05, cos05, sinG, gain, trackingRoot;
    Complex directivity, match, cable, cableStep, termination, reference, test;
};

} // namespace

// The counterpart of BoxBasis: factors that depend on the port number alone. A phase written here
// as a product of phasors equals one phasor of the summed angles.
SignalModel::PortConstants::PortConstants(int k)
    : sinK(std::sin(static_cast<double>(k))), cosK(std::cos(static_cast<double>(k))),
      sin2K(std::sin(2.0 * k)), cos2K(std::cos(2.0 * k)), directivity(phasor(-0.5 * k)),
      match(phasor(-(1.0 + k))), termination(phasor(-static_cast<double>(k))), reference(phasor(0.3 * k)),
      test(phasor(-0.2 * k))
{}

namespace {

// Error box of port k from the shared quantities; cable delays of 1 to 2.8 ns, different per port, or
// none with short cables.
ErrorBox boxOf(const BoxBasis& b, const SignalModel::PortConstants& c, int k, Cables cables)
{
    ErrorBox box;
    // The bracket is sin(0.7 g + k) expanded, so the magnitude stays between 0.01 and 0.03. The
    // next line expands cos(0.5 g + 2 k) in the same way, for 0.06 to 0.14.
    box.e00 = (0.02 + 0.01 * (b.sin07 * c.cosK + b.cos07 * c.sinK)) * b.directivity * c.directivity;
    box.e11 = (0.1 + 0.04 * (b.cos05 * c.cos2K - b.sin05 * c.sin2K)) * b.match * c.match;
    Complex cable = b.trackingRoot;
    if (cables == Cables::Bench) {
        cable *= b.cable;
        // Ports 0 to 3 get 1, 1.6, 2.2 and 2.8 ns; the pattern then repeats, so port 4 has 1 ns
        // again. Multiplying by the step phasor avoids another sine and cosine.
        for (int i = 0; i < k % 4; ++i) {
            cable *= b.cableStep;
        }
    }
    // The factor 1.02 makes the two directions differ while the product e10 * e01, the reflection
    // tracking, stays as it was.
    box.e10 = cable * 1.02;
    box.e01 = cable / 1.02;
    box.termination = (0.05 + 0.025 * (k % 2) + 0.01 * b.sinG) * b.termination * c.termination;
    // The reference receivers of an analyzer with its ports at its couplers sample each port's incident wave
    // alike; the bench's cables give each port's reference path a phase of its own.
    box.referenceGain = 0.6 * b.reference;
    if (cables == Cables::Bench) {
        box.referenceGain *= c.reference;
    }
    box.testGain = 0.55 * b.gain * b.test * c.test;
    return box;
}

} // namespace

// Computes both sets of factors afresh, so k need not be below m_portCount. The matchedPorts
// override must be the same as in errorBoxes(), or the two would disagree.
ErrorBox SignalModel::errorBox(int k, double f, Cables cables) const
{
    ErrorBox box = boxOf(BoxBasis(f), PortConstants(k), k, cables);
    if (m_settings.matchedPorts) {
        box.e11 = 0.0;
        box.termination = 0.0;
    }
    return box;
}

void SignalModel::errorBoxes(double f, std::vector<ErrorBox>& out, Cables cables) const
{
    // The frequency part is computed once for the whole loop, and out keeps its storage between
    // calls.
    const BoxBasis basis(f);
    out.resize(static_cast<std::size_t>(m_portCount));
    for (int k = 0; k < m_portCount; ++k) {
        ErrorBox& box = out[static_cast<std::size_t>(k)];
        box = boxOf(basis, m_portConstants[static_cast<std::size_t>(k)], k, cables);
        if (m_settings.matchedPorts) {
            box.e11 = 0.0;
            box.termination = 0.0;
        }
    }
}

double SignalModel::sourcePowerError(int k, double f) const
{
    const double g = f / 1e9;
    return -0.8 - 0.05 * g + 0.05 * std::sin(3.0 * g + k);
}

TwelveTerms SignalModel::twelveTerms(int r, int s, double f, Cables cables) const
{
    return twelveTerms(errorBox(r, f, cables), errorBox(s, f, cables));
}

TwelveTerms SignalModel::twelveTerms(const ErrorBox& rcv, const ErrorBox& src)
{
    TwelveTerms t;
    t.directivity = src.e00;
    t.sourceMatch = src.e11;
    t.reflectionTracking = src.e10 * src.e01;
    // Sums the wave going back and forth between the receiving port's directivity and its
    // termination. solve() divides b0 of a receiving port by the same term.
    const Complex back = 1.0 - rcv.e00 * rcv.termination;
    t.transmissionTracking = src.e10 * rcv.e01 / back;
    // What the device sees looking into the receiving port, equal to rho of a port without the
    // source in solve().
    t.loadMatch = rcv.e11 + rcv.e10 * rcv.e01 * rcv.termination / back;
    t.isolation = 0.0;
    return t;
}

TwelveTerms SignalModel::receiverTerms(int r, int s, double f, Cables cables) const
{
    return receiverTerms(errorBox(r, f, cables), errorBox(s, f, cables));
}

TwelveTerms SignalModel::receiverTerms(const ErrorBox& rcv, const ErrorBox& src)
{
    TwelveTerms t = twelveTerms(rcv, src);
    // Raw ratios are test over reference receiver. Reflection uses both receivers of the source
    // port, transmission the test receiver of the receiving port; the match terms lie behind the
    // receivers and are left unscaled.
    const Complex own = src.testGain / src.referenceGain;
    t.directivity *= own;
    t.reflectionTracking *= own;
    t.transmissionTracking *= rcv.testGain / src.referenceGain;
    return t;
}

SMatrix SignalModel::deviceUnderTest(double f) const
{
    SMatrix s;
    deviceUnderTest(f, s);
    return s;
}

void SignalModel::deviceUnderTest(double f, SMatrix& s) const
{
    const int n = m_portCount;
    if (m_settings.customDut) {
        SMatrix custom = m_settings.customDut(f, n);
        // A custom matrix of another size is dropped and the built-in kind is used instead.
        if (custom.size() == n) {
            s = std::move(custom);
            return;
        }
    }
    s.reset(n);
    std::array<Complex, 4> pair{};
    switch (m_settings.dut) {
    case DutKind::FilterAndLine:
        // The filter faces the even port of the pair and the line the odd one.
        pair = toS(multiply(filterAbcd(f, m_settings.filterCenter, m_settings.filterBandwidth), lineAbcd(f)));
        break;
    case DutKind::Line:
        pair = toS(lineAbcd(f));
        break;
    case DutKind::Attenuator:
        // 10^-0.5 = 0.316 in amplitude is 10 dB of attenuation.
        pair = {0.0, std::pow(10.0, -0.5), std::pow(10.0, -0.5), 0.0};
        break;
    }
    const Complex crosstalk = 0.01 * phasor(-kTwoPi * f * 0.5e-9);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            // Ports pair up as 0-1, 2-3 and so on. With four ports, port 0 leaks into 2 and 3,
            // while its path to 1 is set below.
            if (r / 2 != c / 2) {
                s(r, c) = crosstalk;
            }
        }
    }
    for (int p = 0; p + 1 < n; p += 2) {
        s(p, p) = pair[0];
        s(p + 1, p) = pair[1];
        s(p, p + 1) = pair[2];
        s(p + 1, p + 1) = pair[3];
    }
    // The last port of an odd count has no partner and gets a weak reflection of its own.
    if (n % 2 == 1) {
        s(n - 1, n - 1) = 0.2 * phasor(-kTwoPi * f * 0.6e-9);
    }
}

SMatrix SignalModel::connectedNetwork(double f) const
{
    SMatrix s;
    connectedNetwork(f, s);
    return s;
}

void SignalModel::connectedNetwork(double f, SMatrix& s) const
{
    deviceUnderTest(f, s);
    const int n = m_portCount;
    // Clears row and column, which also removes the crosstalk, so the port couples only to what is
    // written afterwards.
    const auto isolate = [&](int k) {
        for (int i = 0; i < n; ++i) {
            s(k, i) = 0.0;
            s(i, k) = 0.0;
        }
    };
    for (const auto& [port, termination] : m_settings.terminations) {
        if (port < 0 || port >= n || termination.kind == PortTermination::Kind::Dut) {
            continue;
        }
        using Kind = PortTermination::Kind;
        const int partner = termination.partner;
        // A thru without a valid partner drops to the one-port branch below and, unless it has a
        // reflection function, reflects fully like an open.
        if (termination.kind == Kind::Thru && partner >= 0 && partner < n && partner != port) {
            isolate(port);
            isolate(partner);
            const auto t =
                termination.thru ? termination.thru(f) : std::array<Complex, 4>{0.0, 1.0, 1.0, 0.0};
            s(port, port) = t[0];
            s(partner, port) = t[1];
            s(port, partner) = t[2];
            s(partner, partner) = t[3];
            continue;
        }
        isolate(port);
        Complex gamma = 1.0;
        switch (termination.kind) {
        case Kind::Short:
            gamma = -1.0;
            break;
        case Kind::Load:
            gamma = 0.0;
            break;
        default:
            gamma = 1.0;
            break;
        }
        // A supplied function replaces the ideal value, except for Nothing, which stays at full
        // reflection.
        if (termination.reflection && termination.kind != Kind::Nothing) {
            gamma = termination.reflection(f);
        }
        s(port, port) = gamma;
    }
}

SignalModel::Waves SignalModel::solve(int sourcePort, double f) const
{
    std::vector<ErrorBox> boxes;
    boxes.reserve(static_cast<std::size_t>(m_portCount));
    for (int k = 0; k < m_portCount; ++k) {
        boxes.push_back(errorBox(k, f));
    }
    Waves waves;
    std::vector<Complex> scratch;
    solve(sourcePort, boxes, connectedNetwork(f), waves, scratch);
    return waves;
}

// boxes and network must cover m_portCount ports at the same frequency. The receiver gains are not
// applied here: the result holds the waves themselves for a unit source at port a.
void SignalModel::solve(int a, const std::vector<ErrorBox>& boxes, const SMatrix& network, Waves& out,
                        std::vector<Complex>& scratch) const
{
    const int n = m_portCount;
    const auto un = static_cast<std::size_t>(n);
    out.a0.resize(un);
    out.b0.resize(un);
    out.a1.resize(un);
    out.b1.resize(un);
    // Holds the n x n matrix followed by the right-hand side. The pointers are taken after the
    // resize because it may move the storage.
    scratch.resize(un * un + un);
    Complex* m = scratch.data();
    Complex* x = scratch.data() + un * un;

    // a1 = D b1 + c with D the reflection seen back into each port; b1 = S a1.
    for (int r = 0; r < n; ++r) {
        const ErrorBox& e = boxes[static_cast<std::size_t>(r)];
        // The source port shows its bare match; at the others the wave also passes the box,
        // reflects at the termination and returns.
        const Complex rho =
            r == a ? e.e11 : e.e11 + e.e10 * e.e01 * e.termination / (1.0 - e.e00 * e.termination);
        for (int c = 0; c < n; ++c) {
            m[r * n + c] = (r == c ? 1.0 : 0.0) - rho * network(r, c);
        }
        x[r] = r == a ? e.e10 : 0.0;
    }
    // Gaussian elimination with partial pivoting: (I - D S) a1 = c.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r) {
            if (std::norm(m[r * n + col]) > std::norm(m[pivot * n + col])) {
                pivot = r;
            }
        }
        if (pivot != col) {
            for (int c = 0; c < n; ++c) {
                std::swap(m[col * n + c], m[pivot * n + c]);
            }
            std::swap(x[col], x[pivot]);
        }
        const Complex inv = 1.0 / m[col * n + col];
        for (int r = col + 1; r < n; ++r) {
            const Complex factor = m[r * n + col] * inv;
            // Common with isolated ports, whose rows are mostly zero.
            if (factor == 0.0) {
                continue;
            }
            for (int c = col; c < n; ++c) {
                m[r * n + c] -= factor * m[col * n + c];
            }
            x[r] -= factor * x[col];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        Complex sum = x[r];
        for (int c = r + 1; c < n; ++c) {
            sum -= m[r * n + c] * out.a1[static_cast<std::size_t>(c)];
        }
        out.a1[static_cast<std::size_t>(r)] = sum / m[r * n + r];
    }
    for (int r = 0; r < n; ++r) {
        Complex sum = 0.0;
        for (int c = 0; c < n; ++c) {
            // Uses the network again, since elimination has overwritten m.
            sum += network(r, c) * out.a1[static_cast<std::size_t>(c)];
        }
        out.b1[static_cast<std::size_t>(r)] = sum;
    }
    for (int k = 0; k < n; ++k) {
        const ErrorBox& e = boxes[static_cast<std::size_t>(k)];
        const auto uk = static_cast<std::size_t>(k);
        if (k == a) {
            out.a0[uk] = 1.0;
            out.b0[uk] = e.e00 + e.e01 * out.b1[uk];
        } else {
            // Solves b0 = e01 b1 + e00 a0 with a0 = termination * b0. b0 must come first because
            // a0 follows from it.
            out.b0[uk] = e.e01 * out.b1[uk] / (1.0 - e.e00 * e.termination);
            out.a0[uk] = e.termination * out.b0[uk];
        }
    }
}

} // namespace dud::devices::sim
