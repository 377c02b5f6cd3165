// The simulated measurement: a synthetic device under test seen through synthetic,
// frequency-dependent error boxes, solved as the wave equations of an N-port analyzer.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <vector>

namespace dud::devices::sim {

using Complex = std::complex<double>;

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr Complex kJ{0.0, 1.0};

// A square complex matrix, row-major.
class SMatrix
{
public:
    explicit SMatrix(int size = 0) : m_size(size), m_values(static_cast<std::size_t>(size * size)) {}

    int size() const { return m_size; }
    // Resizes and zeroes, keeping the storage when it is large enough.
    void reset(int size)
    {
        m_size = size;
        m_values.assign(static_cast<std::size_t>(size * size), Complex());
    }
    Complex& operator()(int row, int column)
    {
        return m_values[static_cast<std::size_t>(row * m_size + column)];
    }
    const Complex& operator()(int row, int column) const
    {
        return m_values[static_cast<std::size_t>(row * m_size + column)];
    }

private:
    int m_size = 0;
    std::vector<Complex> m_values;
};

// Error box of one port between the receiver plane (a0, b0) and the DUT plane (a1, b1):
// b0 = e00 a0 + e01 b1, a1 = e10 a0 + e11 b1. The port's switch terminates it with
// `termination` when another port drives; the receivers read gR a0 and gT b0.
struct ErrorBox
{
    Complex e00;
    Complex e01;
    Complex e10;
    Complex e11;
    Complex termination;
    Complex referenceGain;
    Complex testGain;
};

// The twelve-term view of one (receiver, source) pair for the raw ratio b0[receiver] / a0[source].
struct TwelveTerms
{
    Complex directivity;          // Ed of the source port
    Complex sourceMatch;          // Es of the source port
    Complex reflectionTracking;   // Er of the source port
    Complex transmissionTracking; // Et (receiver, source)
    Complex loadMatch;            // El of the receiver port
    Complex isolation;            // Ex, zero in the simulation
};

// What the default device under test is.
enum class DutKind
{
    FilterAndLine, // per port pair: a 3-pole band-pass filter followed by a mismatched lossy line
    Line,          // per port pair: the mismatched lossy line alone
    Attenuator,    // per port pair: a matched 10 dB attenuator
};

using ReflectionModel = std::function<Complex(double frequency)>;
// S11, S21, S12, S22 of a two-port standard at a frequency.
using TwoPortModel = std::function<std::array<Complex, 4>(double frequency)>;
using NetworkModel = std::function<SMatrix(double frequency, int portCount)>;

// What is connected at the DUT plane of a port.
struct PortTermination
{
    enum class Kind
    {
        Dut,
        Open,
        Short,
        Load,
        Reflection, // any one-port given by `reflection`
        Thru,       // a two-port to `partner`
        Nothing,    // an open cable
    };

    Kind kind = Kind::Dut;
    int partner = -1;           // for Thru
    ReflectionModel reflection; // optional model of Open, Short, Load or Reflection; ideal when empty
    TwoPortModel thru;          // optional model of Thru (port order: this port, partner); flush when empty
};

struct SimulationSettings
{
    DutKind dut = DutKind::FilterAndLine;
    NetworkModel customDut;                      // replaces the default DUT when set
    std::map<int, PortTermination> terminations; // ports not listed see the DUT
    bool noiseEnabled = true;
    bool matchedPorts = false; // source and load matches of every port zero (exact power checks)
    std::uint64_t seed = 0x5eed2026;
    double filterCenter = 2e9;    // Hz
    double filterBandwidth = 0.5; // fractional
};

// The test cables between an analyzer's couplers and its ports: the bench's (1 to 2.8 ns, different per port), or
// none to speak of (an analyzer with its ports at its couplers, whose error boxes vary slowly with frequency).
enum class Cables
{
    Bench,
    Short,
};

class SignalModel
{
public:
    SignalModel(int portCount, SimulationSettings settings = {});

    int portCount() const { return m_portCount; }
    const SimulationSettings& settings() const { return m_settings; }

    ErrorBox errorBox(int port, double frequency, Cables cables = Cables::Bench) const;
    // The boxes of every port at once (the same values, computed sharing what ports have in common).
    void errorBoxes(double frequency, std::vector<ErrorBox>& out, Cables cables = Cables::Bench) const;
    TwelveTerms twelveTerms(int receiverPort, int sourcePort, double frequency, Cables cables = Cables::Bench) const;
    // The same terms for the ratio the receivers read, testGain b0[receiver] / (referenceGain a0[source]):
    // directivity and the trackings carry the receiver gains; the matches are those of the waves.
    TwelveTerms receiverTerms(int receiverPort, int sourcePort, double frequency,
                              Cables cables = Cables::Bench) const;
    // The same two sets of terms from the error boxes of the two ports at one frequency (as errorBoxes gives
    // them): the same values, for callers that take the terms of many port pairs at each point.
    static TwelveTerms twelveTerms(const ErrorBox& receiver, const ErrorBox& source);
    static TwelveTerms receiverTerms(const ErrorBox& receiver, const ErrorBox& source);
    // Source-power error of a port in dB (added to the requested power).
    double sourcePowerError(int port, double frequency) const;

    // The device under test alone, at every port.
    SMatrix deviceUnderTest(double frequency) const;
    void deviceUnderTest(double frequency, SMatrix& out) const;
    // What the DUT plane sees under the current terminations.
    SMatrix connectedNetwork(double frequency) const;
    void connectedNetwork(double frequency, SMatrix& out) const;

    // Waves at one point for generator amplitude 1 at the source port (a0[source] = 1).
    struct Waves
    {
        std::vector<Complex> a0, b0, a1, b1;
    };
    Waves solve(int sourcePort, double frequency) const;
    // The same into caller-provided storage (size portCount each); allocation-free after the first call.
    void solve(int sourcePort, const std::vector<ErrorBox>& boxes, const SMatrix& network, Waves& out,
               std::vector<Complex>& scratch) const;

    // Per-port constants of the error boxes, computed once.
    struct PortConstants
    {
        explicit PortConstants(int port);
        double sinK, cosK, sin2K, cos2K;
        Complex directivity, match, termination, reference, test;
    };

private:
    int m_portCount = 0;
    SimulationSettings m_settings;
    std::vector<PortConstants> m_portConstants;
};

// The 2-port S-matrix of the default line (for tests that cascade it themselves).
std::array<Complex, 4> defaultLine(double frequency);
// S11, S21, S12, S22 of a coaxial line of characteristic impedance zc (ohms) in a 50-ohm system,
// with its delay (s) and a skin-effect loss of lossAt1GHz nepers at 1 GHz (growing with sqrt(f)).
std::array<Complex, 4> lossyLine(double frequency, double zc, double delay, double lossAt1GHz);
std::array<Complex, 4> defaultFilter(double frequency, double center, double fractionalBandwidth);

} // namespace dud::devices::sim
