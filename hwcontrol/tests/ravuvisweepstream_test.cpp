// The request stream of whole Ravuvi sweeps as the engine makes it: the planner (synthesis of the ports'
// frequency lists, power codes from a calibrated power module) and the J6382 builders (point-setup record
// where it changed, point records of every path). The bytes are pinned to the stream these objects produced
// when the test was written, so a change of the planner, the synthesizer or the power module that alters a
// single bit fails here; the records are also decoded by the record tables, independently of the builders.
#include "ravuvi_power_calibration.h"
#include "streambytes.h"

#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/powermodule.h>
#include <sdk/ravuvirequestbuilder.h>
#include <sdk/stimulus.h>
#include <sdk/sweepplan.h>
#include <sdk/synthesizer6382.h>
#include <sdk/vnaproperties.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

using namespace sdk;
using sdk::testing::littleEndianAt;
using sdk::testing::streamHash;

namespace {

using StreamBytes = std::vector<std::uint8_t>;

const DeviceSpec& streamSpec(const char* model)
{
    const DeviceSpec* s = deviceSpecRegistry().findByModelAndRevision(Model(model), 2);
    if (!s)
        throw std::runtime_error(std::string("no record of ") + model);
    return *s;
}

// A factory calibration of every port: `steps` level steps 1 dB apart with a small slope over the plan, two
// calibrated DAC steps (0 and 16) with their P1, P2 and P3 rows varying over the plan.
template <int N> void calibrate(PowerModule<N>& module, const DeviceSpec& spec, int algorithm, int ports)
{
    PowerModuleConfiguration<N> c = module.configuration();
    dud::test::setRavuviCalibrationPlan(c, spec, algorithm);
    const std::size_t n = c.powerFreqPlan.size();
    for (int p = 0; p < ports; ++p) {
        PowerModulePortData port = PowerModulePortData::make(c.numDAC, c.numSteps);
        port.powerValid = true;
        port.x01 = 900 + 50 * p;
        port.x1 = 1000;
        port.x02 = 1900;
        port.x2 = 2000 + 25 * p;
        for (int s = 0; s < c.numSteps; ++s) {
            port.stepPower[static_cast<std::size_t>(s)].resize(n);
            for (std::size_t k = 0; k < n; ++k)
                port.stepPower[static_cast<std::size_t>(s)][k] = -29.0 + s - 0.002 * double(k) - 0.1 * p;
        }
        for (int a = 0; a < c.numDAC; ++a) {
            auto& p1 = port.P1[static_cast<std::size_t>(a)];
            auto& p2 = port.P2[static_cast<std::size_t>(a)];
            auto& p3 = port.P3[static_cast<std::size_t>(a)];
            p1.resize(n);
            p2.resize(n);
            p3.resize(n);
            for (std::size_t k = 0; k < n; ++k) {
                p1[k] = 0.41 + 0.001 * double(k % 17) + 0.05 * a;
                p2[k] = 1.46 - 0.002 * double(k % 13);
                p3[k] = -12.0 + 0.01 * double(k % 7) - a;
            }
        }
        c.ports.push_back(std::move(port));
    }
    module.setConfiguration(std::move(c));
}

struct StreamCase
{
    const char* name;
    const char* model; // hb6382 (S2) or hb3725 (S4)
    int ports;
    int algorithm;
    int points;
    double start;
    double stop; // 0: the model's maximum
    double power;
    double slope;
    double ifbw;
    std::size_t bytes;
    std::uint64_t hash;
};

// The request bytes of one sweep (every port a source path (s, s, s)), with the plan it was built from.
template <int N, typename Request> StreamBytes sweepStream(const StreamCase& c, SweepPlan& planOut)
{
    const DeviceSpec& spec = streamSpec(c.model);
    const Synthesizer6382 synthesizer(&spec);
    PowerModule<N> module(&spec);
    calibrate(module, spec, c.algorithm, c.ports);
    LinearStimulus::Params params;
    params.points = c.points;
    params.start = c.start;
    params.stop = c.stop > 0 ? c.stop : spec.maxFrequency;
    params.power = c.power;
    params.ifbw = c.ifbw;
    params.slope = c.slope;
    params.slopeEnabled = c.slope != 0;
    const LinearStimulus stimulus(params);
    VnaProperties properties;
    properties.minPower = -30;
    properties.maxPower = 10;
    const Fom fom(c.ports, spec.minFrequency, spec.maxFrequency);
    // Port p's power moves over the sweep by a pattern of whole and fractional dB, so the points use many
    // level steps and both sides of the DAC steps.
    std::vector<std::vector<double>> offsets(static_cast<std::size_t>(c.ports));
    for (int p = 0; p < c.ports; ++p)
        for (int i = 0; i < c.points; ++i)
            offsets[static_cast<std::size_t>(p)].push_back(double((i * 7 + p * 3) % 31) * 0.75 - 11.0);
    planOut = buildSweepPlan(c.ports, stimulus, fom, &synthesizer, &module, properties, offsets);
    J6382RequestBuilder<Request> builder(&module, &synthesizer, spec.delayResolution);
    std::set<MeasurePath> paths;
    for (int p = 0; p < c.ports; ++p)
        paths.insert({p, p, p});
    StreamBytes out;
    for (const SweepStep& step : buildSweepSteps(planOut, paths, builder, {}))
        if (const auto* write = std::get_if<WriteStep>(&step))
            out.insert(out.end(), write->bytes.begin(), write->bytes.end());
    return out;
}

StreamBytes sweepStreamOf(const StreamCase& c, SweepPlan& plan)
{
    if (c.ports == 2)
        return sweepStream<2, S2RavuviRequest>(c, plan);
    return sweepStream<4, S4RavuviRequest>(c, plan);
}

// The frequency at the output of a source word by the record table: tuning word x 340 MHz / 2^48 x
// multiplier, divided by 2^(bits 5-6 of byte 7), doubled by bit 6 of byte 8, less the mixing frequency of
// byte 9 bit 7 when bit 2 of byte 9 is set.
double sourceWordFrequency(const StreamBytes& w, std::size_t at)
{
    std::uint64_t t = 0;
    for (std::size_t i = 0; i < 6; ++i)
        t |= std::uint64_t(w[at + i]) << (8 * i);
    double f = double(t) * 340e6 / 281474976710656.0 * w[at + 6] / double(1 << ((w[at + 7] >> 5) & 3));
    if (w[at + 8] & 0x40)
        f *= 2;
    if (w[at + 9] & 0x04)
        f -= (w[at + 9] & 0x80) ? 1'794'444'444.4444447 : 1'792'727'272.7272727;
    return f;
}

const StreamCase kStreamCases[] = {
    // The whole range: the mixing band, the three divider bands, the fundamental band and the doubler.
    {"S2WholeRange", "hb6382", 2, 9, 401, 100e3, 0, -10.3, 0.0, 1000, 26336, 0xa67f9fb46a37e1f4ull},
    // Low frequencies: the 6.8 MHz and 50 MHz flags and both mixing choices, a sloped power, wide IF.
    {"S2LowBand", "hb6382", 2, 9, 157, 100e3, 60e6, -4.0, 0.3, 100e3, 10208, 0xed365504e8c9808cull},
    // Algorithm version 4: codes from the two calibration points, from the bottom above the last DAC step.
    {"S2Version4", "hb6382", 2, 4, 201, 300e6, 6e9, -20.0, -0.2, 30, 13536, 0xf3e076a07890e8d9ull},
    // Four ports: 32-bit codes and heads, the second source table's code B.
    {"S4WholeRange", "hb3725", 4, 9, 203, 100e3, 0, -7.5, 0.1, 1000, 27296, 0xc1ec1b08fa46c4d3ull},
};

class RavuviSweepStream : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(RavuviSweepStream, BytesAreThePinnedStream)
{
    const StreamCase& c = GetParam();
    SweepPlan plan;
    const StreamBytes bytes = sweepStreamOf(c, plan);
    EXPECT_EQ(bytes.size(), c.bytes);
    EXPECT_EQ(streamHash(bytes), c.hash) << std::hex << streamHash(bytes) << std::dec << " " << bytes.size();
}

TEST_P(RavuviSweepStream, RecordsReadByTheRecordTables)
{
    const StreamCase& c = GetParam();
    SweepPlan plan;
    const StreamBytes bytes = sweepStreamOf(c, plan);
    const bool s4 = c.ports == 4;
    const std::size_t codeWidth = s4 ? 4 : 2;
    ASSERT_EQ(bytes.size() % 32, 0u);
    const double step = 340e6 / 281474976710656.0 * 64; // the tuning step at the largest multiplier, at least
    int sourcePort = -1;
    int expectedPoint = 0;
    int expectedPort = 0;
    std::size_t points = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 32) {
        SCOPED_TRACE(at);
        const std::uint32_t code = littleEndianAt(bytes, at, static_cast<int>(codeWidth));
        const std::uint32_t control = s4 ? 0xFFFFFF00u : 0xFF00u;
        if ((code & control) == control && (code & 0xFF) >= 0xE0) {
            const std::uint8_t op = static_cast<std::uint8_t>(code & 0xFF);
            if (op == 0xFF) {
                EXPECT_EQ(at + 32, bytes.size()); // stop closes the stream
                continue;
            }
            ASSERT_EQ(op, 0xFC) << "only point-setup records inside a sweep";
            // Source port (S2 byte 6; S4 a mask at 8 with 3 at 9), then the IF code.
            if (s4) {
                EXPECT_EQ(bytes[at + 9], 3);
                ASSERT_NE(bytes[at + 8], 0);
                sourcePort = std::countr_zero(bytes[at + 8]);
                EXPECT_EQ(bytes[at + 8], 1u << sourcePort);
            } else {
                sourcePort = bytes[at + 6];
            }
            const std::uint32_t ifCode = littleEndianAt(bytes, at + (s4 ? 10 : 8), 2);
            if (c.ifbw == 1000) {
                EXPECT_EQ(ifCode, 0x020Au);
            } else if (c.ifbw == 30) {
                EXPECT_EQ(ifCode, 0x001Eu);
            }
            EXPECT_EQ(littleEndianAt(bytes, at + (s4 ? 12 : 10), 4), 0u); // no extra settle outside calibration mode
            continue;
        }
        // A point record: head, LO word and DAC, RF word, DAC and level codes, RF DAC.
        const std::uint32_t point = s4 ? (code & 0xFFFFFF) : ((code & 0xFF) | littleEndianAt(bytes, at + 30, 2) << 8);
        const int port = static_cast<int>((code >> (s4 ? 24 : 8)) & 0xF);
        const int receiverPort = static_cast<int>((code >> (s4 ? 28 : 12)) & 0xF);
        EXPECT_EQ(int(point), expectedPoint);
        EXPECT_EQ(port, expectedPort);
        EXPECT_EQ(port, sourcePort);
        EXPECT_EQ(receiverPort, port);
        const std::size_t at32 = at + codeWidth;
        const std::size_t cell = plan.at(expectedPoint, port);
        // The DAC and level registers are active low: the DAC code goes out complemented.
        EXPECT_EQ(littleEndianAt(bytes, at32 + 22, 2),
                  (~std::uint32_t(std::uint16_t(plan.powerCodes[cell].dac))) & 0xFFFF);
        // The source frequency of the RF word lies within the search window of the planned frequency.
        const double f = plan.portFrequency[cell];
        EXPECT_NEAR(sourceWordFrequency(bytes, at32 + 12), f, 1000 * 0.001 + step) << f;
        // The LO word of hb6382 carries level 0x8000 complemented as the LO DAC (bytes 10-11 of the word).
        EXPECT_EQ(littleEndianAt(bytes, at32 + 10, 2), 0x8000u);
        ++points;
        if (++expectedPoint == c.points) {
            expectedPoint = 0;
            ++expectedPort;
        }
    }
    EXPECT_EQ(points, std::size_t(c.points) * std::size_t(c.ports));
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RavuviSweepStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
