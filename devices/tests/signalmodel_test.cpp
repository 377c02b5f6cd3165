/*
 * Checks the simulated analyzer's signal path against arithmetic written out separately in the
 * tests. A SignalModel supplies error boxes, error terms and the network at the ports, and a
 * SweepSimulator turns it into chunks of receiver values. The helpers take the gains out of those
 * chunks and compute the expected ratios from the same model, so the two must agree almost to
 * rounding wherever noise is off. The last test loads JSON into a SimBench and checks both the
 * settings it yields and the input it refuses.
 */
#include <dud/devices/sim/signalmodel.h>
#include <dud/devices/sim/sweepsimulator.h>

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace dud::devices::sim;

// Raw ratio b0[r] / a0[s] from the receivers, the gains taken out.
Complex rawRatio(const SignalModel& model, const ChunkBuffers& chunk, int j, int receiver, int source,
                 double f)
{
    // Chunks store one port after another, each with count points: at count 101, receiver 1 at
    // point 5 is element 1 * 101 + 5 = 106.
    const auto n = static_cast<std::size_t>(chunk.count);
    const Complex t = chunk.test[static_cast<std::size_t>(receiver) * n + static_cast<std::size_t>(j)];
    const Complex r = chunk.reference[static_cast<std::size_t>(source) * n + static_cast<std::size_t>(j)];
    // The test gain belongs to the receiving port and the reference gain to the driving port, so
    // each is divided out with its own error box. For a transmission those are two different
    // boxes.
    return (t / model.errorBox(receiver, f).testGain) / (r / model.errorBox(source, f).referenceGain);
}

// The published twelve-term model of a two-port measurement, written out directly.
std::array<Complex, 4> twelveTermModel(const SignalModel& model, const SMatrix& s, double f)
{
    const Complex det = s(0, 0) * s(1, 1) - s(1, 0) * s(0, 1);
    // The arguments are receiver, then source. The forward set has port 0 driving, so its source
    // match pairs with s(0, 0) and its load match with s(1, 1); the reverse set swaps those roles.
    const TwelveTerms fwd = model.twelveTerms(1, 0, f);
    const TwelveTerms rev = model.twelveTerms(0, 1, f);
    // The denominator sums the reflections between the device and the analyzer's two matches. For
    // a flush thru (s(0, 0) = s(1, 1) = 0, both transmissions 1) det is -1, which leaves 1 -
    // sourceMatch * loadMatch.
    const Complex denF =
        1.0 - fwd.sourceMatch * s(0, 0) - fwd.loadMatch * s(1, 1) + fwd.sourceMatch * fwd.loadMatch * det;
    const Complex denR =
        1.0 - rev.sourceMatch * s(1, 1) - rev.loadMatch * s(0, 0) + rev.sourceMatch * rev.loadMatch * det;
    // The order is S11, S21, S12, S22, as receiver and source: (0, 0), (1, 0), (0, 1), (1, 1).
    // Callers build their measured values in this order and compare by index.
    return {
        fwd.directivity + fwd.reflectionTracking * (s(0, 0) - fwd.loadMatch * det) / denF,
        fwd.isolation + fwd.transmissionTracking * s(1, 0) / denF,
        rev.isolation + rev.transmissionTracking * s(0, 1) / denR,
        rev.directivity + rev.reflectionTracking * (s(1, 1) - rev.loadMatch * det) / denR,
    };
}

// The IF bandwidth is the same for every sweep made here, and the noise limits further down hold
// for this value only.
sdk::LinearStimulus stimulus(int points, double start, double stop, double power = 0.0)
{
    sdk::LinearStimulus::Params params;
    params.points = points;
    params.start = start;
    params.stop = stop;
    params.power = power;
    params.ifbw = 1000;
    return sdk::LinearStimulus(params);
}

TEST(SignalModel, ErrorBoxesAreSmoothAndInTheirRanges)
{
    const SignalModel model(4);
    for (const double f : {1e5, 1e9, 4.5e9, 9e9}) {
        for (int k = 0; k < 4; ++k) {
            const ErrorBox e = model.errorBox(k, f);
            EXPECT_GE(std::abs(e.e00), 0.01);
            EXPECT_LE(std::abs(e.e00), 0.04);
            EXPECT_GE(std::abs(e.e11), 0.05);
            EXPECT_LE(std::abs(e.e11), 0.15);
            // The limits allow 0.84 to 0.96 for the product of both directions, a loss of roughly
            // 0.4 to 1.5 dB for the round trip.
            EXPECT_NEAR(std::abs(e.e10 * e.e01), 0.9, 0.06);
            EXPECT_GE(std::abs(e.termination), 0.03);
            EXPECT_LE(std::abs(e.termination), 0.1);
        }
    }
    // Ports differ.
    EXPECT_NE(model.errorBox(0, 1e9).e10, model.errorBox(1, 1e9).e10);
}

TEST(SignalModel, RawRatiosFollowTheTwelveTermModel)
{
    SimulationSettings settings;
    settings.noiseEnabled = false;
    const SignalModel model(2, settings);
    const auto stim = stimulus(101, 1e6, 9e9);
    const std::array<int, 2> sources{0, 1};
    SweepSimulator simulator(model, stim, sources);
    // Stops here if the simulator did not precompute, so that the comparison below is known to
    // cover that path.
    ASSERT_TRUE(simulator.precomputed());
    ChunkBuffers forward;
    ChunkBuffers reverse;
    simulator.generate(0, 0, 101, forward);
    simulator.generate(1, 0, 101, reverse);
    // Steps of 5 over 101 points give 21 checks and include both ends, 0 and 100.
    for (int j = 0; j < 101; j += 5) {
        SCOPED_TRACE(j);
        const double f = stim.frequency(j);
        const auto expected = twelveTermModel(model, model.connectedNetwork(f), f);
        const Complex measured[] = {
            rawRatio(model, forward, j, 0, 0, f), rawRatio(model, forward, j, 1, 0, f),
            rawRatio(model, reverse, j, 0, 1, f), rawRatio(model, reverse, j, 1, 1, f)};
        for (int p = 0; p < 4; ++p) {
            // The limit is absolute for expected values up to 1 and relative above: 1e-12 at 0.5,
            // but 3e-12 at 3.
            EXPECT_NEAR(std::abs(measured[p] - expected[p]), 0.0,
                        1e-12 * std::max(1.0, std::abs(expected[p])));
        }
    }
}

TEST(SignalModel, TerminationsChangeWhatThePortsSee)
{
    SimulationSettings settings;
    settings.noiseEnabled = false;
    // Ports 2 and 3 of a 4-port analyzer terminated: ports 0 and 1 see the DUT pair alone.
    settings.terminations[2] = {PortTermination::Kind::Load, -1, {}, {}};
    // The partner is -1 because only a thru has one. With the last two fields left empty the
    // standards are ideal: the load reflects 0 and the short -1, as checked below.
    settings.terminations[3] = {PortTermination::Kind::Short, -1, {}, {}};
    const SignalModel model(4, settings);
    const double f = 2.1e9;
    const SMatrix network = model.connectedNetwork(f);
    EXPECT_EQ(network(2, 2), Complex(0.0));
    EXPECT_EQ(network(3, 3), Complex(-1.0));
    EXPECT_EQ(network(0, 2), Complex(0.0));
    const SMatrix dut = model.deviceUnderTest(f);
    EXPECT_EQ(network(1, 0), dut(1, 0));

    // The waves from solve() are compared without dividing by receiver gains, unlike the chunk
    // values that go through rawRatio().
    const auto forward = model.solve(0, f);
    const auto reverse = model.solve(1, f);
    const auto expected = twelveTermModel(model, network, f);
    EXPECT_NEAR(std::abs(forward.b0[0] / forward.a0[0] - expected[0]), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(forward.b0[1] / forward.a0[0] - expected[1]), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(reverse.b0[0] / reverse.a0[1] - expected[2]), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(reverse.b0[1] / reverse.a0[1] - expected[3]), 0.0, 1e-12);

    // A flush thru between ports 0 and 1 transmits fully.
    SimulationSettings thru;
    // Only port 0 is given the thru. Naming port 1 as its partner is enough for the model to join
    // both ends.
    thru.terminations[0] = {PortTermination::Kind::Thru, 1, {}, {}};
    const SMatrix t = SignalModel(2, thru).connectedNetwork(f);
    EXPECT_EQ(t(1, 0), Complex(1.0));
    EXPECT_EQ(t(0, 0), Complex(0.0));
}

// A reading is e00 + t * G / (1 - e11 * G), where G is the true reflection and t the tracking.
// Load, open and short (G = 0, 1, -1) give three equations for the three unknowns, and the
// correction must then return the DUT's own reflection.
TEST(SignalModel, OnePortCalibrationRecoversTheDut)
{
    const double f = 3.3e9;
    // Each call builds a new model from the same settings apart from port 0, so the error box is
    // identical in all four readings. The calibration depends on that.
    const auto measure = [f](PortTermination::Kind kind) {
        SimulationSettings settings;
        settings.noiseEnabled = false;
        if (kind != PortTermination::Kind::Dut) {
            settings.terminations[0] = {kind, -1, {}, {}};
        }
        const auto waves = SignalModel(1, settings).solve(0, f);
        return waves.b0[0] / waves.a0[0];
    };
    const Complex load = measure(PortTermination::Kind::Load);
    const Complex a = measure(PortTermination::Kind::Open) - load;
    const Complex b = measure(PortTermination::Kind::Short) - load;
    // With the load reading removed, open gives a = t / (1 - e11) and short gives b = -t / (1 +
    // e11), so their sum over their difference leaves e11. For t = 0.9 and e11 = 0.1, a is 1 and b
    // about -0.818, giving 0.182 / 1.818 = 0.1.
    const Complex e11 = (a + b) / (a - b);
    const Complex tracking = a * (1.0 - e11);
    const Complex m = measure(PortTermination::Kind::Dut) - load;
    // Solves the reading for G. In the example above an open has m = 1, and 1 / (0.9 + 0.1 * 1)
    // returns 1.
    const Complex corrected = m / (tracking + e11 * m);
    const Complex dut = SignalModel(1).deviceUnderTest(f)(0, 0);
    EXPECT_NEAR(std::abs(corrected - dut), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(dut), 0.2, 1e-12);
}

TEST(SignalModel, DefaultDutIsAFilterBehindAMismatchedLine)
{
    const SignalModel model(2);
    const double passband = std::abs(model.deviceUnderTest(2e9)(1, 0));
    const double stopband = std::abs(model.deviceUnderTest(100e6)(1, 0));
    EXPECT_GT(passband, 0.9);
    EXPECT_LT(stopband, 0.01);
    // Passive and reciprocal.
    for (const double f : {1e8, 1e9, 2e9, 5e9}) {
        const SMatrix s = model.deviceUnderTest(f);
        EXPECT_NEAR(std::abs(s(1, 0) - s(0, 1)), 0.0, 1e-10);
        // Reflected plus transmitted power may not exceed the incident power; the margin only
        // covers rounding.
        EXPECT_LE(std::norm(s(0, 0)) + std::norm(s(1, 0)), 1.0 + 1e-12);
    }
    EXPECT_GT(std::abs(defaultLine(0.25e9)[0]), 0.1); // the line is mismatched (a quarter wave here)
}

TEST(SweepSimulator, NoiseIsSmallSeededAndReproducible)
{
    SimulationSettings quiet;
    quiet.noiseEnabled = false;
    SimulationSettings noisy;
    const auto stim = stimulus(51, 1e8, 3e9, 0.0);
    const std::array<int, 1> sources{0};
    SweepSimulator exact(SignalModel(2, quiet), stim, sources);
    // Two simulators with equal settings, and so equal seeds, must give identical values when
    // asked for the same chunks in the same order.
    SweepSimulator a(SignalModel(2, noisy), stim, sources);
    SweepSimulator b(SignalModel(2, noisy), stim, sources);
    ChunkBuffers e, x, y;
    exact.generate(0, 0, 51, e);
    a.generate(0, 0, 51, x);
    b.generate(0, 0, 51, y);
    EXPECT_EQ(x.test, y.test);
    EXPECT_NE(x.test, e.test);
    // Driven port: trace noise of 0.001 dB; elsewhere the noise floor (-110 dBm at 1 kHz) dominates.
    for (std::size_t i = 0; i < 51; ++i) {
        // The first 51 elements are port 0, the driven one. The limit of 1e-3 is about 0.009 dB,
        // well above the trace noise.
        EXPECT_LT(std::abs(x.reference[i] - e.reference[i]), 1e-3 * std::abs(e.reference[i]));
    }
    // This loop also covers the undriven port, where the exact value can be close to zero and a
    // purely relative limit could not hold. The added 1e-6 makes room for the noise floor there.
    for (std::size_t i = 0; i < e.reference.size(); ++i) {
        EXPECT_LT(std::abs(x.reference[i] - e.reference[i]), 1e-3 * std::abs(e.reference[i]) + 1e-6);
    }
    a.reseed(7);
    a.generate(0, 0, 51, x);
    EXPECT_NE(x.test, y.test);

    // The incident power at the DUT plane follows the stimulus power.
    SimulationSettings matched = quiet;
    matched.dut = DutKind::Attenuator;
    const SignalModel matchedModel(2, matched);
    SweepSimulator loud(matchedModel, stimulus(3, 1e9, 1e9, 10.0), sources);
    ChunkBuffers p;
    loud.generate(0, 0, 3, p);
    // The set power, the source's own error and the loss through the error box add up in dB. The
    // simulator reports watts, hence the factor 1000 below: 0.01 W is 10 mW, or 10 dBm.
    const double expectedDbm = 10.0 + matchedModel.sourcePowerError(0, 1e9) +
                               10.0 * std::log10(std::norm(matchedModel.errorBox(0, 1e9).e10));
    EXPECT_NEAR(10.0 * std::log10(p.power[0].real() * 1000.0), expectedDbm, 0.02);

    // Out-of-range requests are clipped.
    loud.generate(0, 2, 50, p);
    EXPECT_EQ(p.count, 1);
    loud.generate(5, 0, 3, p); // a port that is not a source gives zeros
    EXPECT_EQ(p.reference[0], Complex(0.0));
}

} // namespace

#include <dud/devices/sim/simbench.h>

namespace {

TEST(SimBench, JsonConfiguration)
{
    SimBench bench;
    // An empty string means the configuration was accepted; otherwise the string holds the reason.
    EXPECT_EQ(bench.loadConfiguration(R"({"speed": 0, "seed": 7, "noise": false, "dut": "line",
                                          "proceed_timeout_ms": 100, "source_gap": [2.5e9, 2.6e9],
                                          "ports": {"0": "open", "1": "thru:2", "3": "nothing"}})"),
              QString());
    EXPECT_EQ(bench.speedFactor(), 0.0);
    EXPECT_EQ(bench.sourceGap(), std::optional(std::pair(2.5e9, 2.6e9)));
    EXPECT_EQ(bench.proceedTimeoutMs(), 100);
    const SimulationSettings settings = bench.settings();
    EXPECT_EQ(settings.seed, 7u);
    EXPECT_FALSE(settings.noiseEnabled);
    EXPECT_EQ(settings.dut, DutKind::Line);
    // Port 1 is joined to port 2 although port 2 has no entry of its own. Port 3 with "nothing"
    // reflects fully, just like the open at port 0.
    const SMatrix network = bench.signalModel(4).connectedNetwork(1e9);
    EXPECT_EQ(network(0, 0), Complex(1.0));
    EXPECT_EQ(network(2, 1), Complex(1.0));
    EXPECT_EQ(network(3, 3), Complex(1.0));

    // Besides malformed JSON and wrong types, these cover a port joined to itself, a port number
    // out of range, and a gap that is reversed, incomplete or negative.
    const char* bad[] = {
        "not json",
        "[1, 2]",
        R"({"speed": -1})",
        R"({"speed": "fast"})",
        R"({"noise": 1})",
        R"({"dut": "resonator"})",
        R"({"ports": {"16": "open"}})",
        R"({"ports": {"x": "open"}})",
        R"({"ports": {"0": "thru:0"}})",
        R"({"ports": {"0": "banana"}})",
        R"({"seed": -3})",
        R"({"source_gap": [2.6e9, 2.5e9]})",
        R"({"source_gap": [2.5e9]})",
        R"({"source_gap": "2.5 GHz"})",
        R"({"source_gap": [-1, 2.5e9]})",
    };
    // The same bench takes all the bad texts in turn, so the gap checked afterwards has survived
    // each refused one.
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(bench.loadConfiguration(text).isEmpty());
    }
    // A refused gap leaves the one before it.
    EXPECT_EQ(bench.sourceGap(), std::optional(std::pair(2.5e9, 2.6e9)));
    bench.clearSourceGap();
    EXPECT_FALSE(bench.sourceGap());
    // A port without an entry in terminations sees the DUT, so connecting it everywhere means
    // emptying the map.
    bench.connectDutEverywhere();
    EXPECT_TRUE(bench.settings().terminations.empty());
}

} // namespace
