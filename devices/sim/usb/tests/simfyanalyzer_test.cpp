// The source of the emulated FY-type analyzers against point records typed from their request tables: the
// level step of a GOK record (byte 24) and of an Olp record (byte 28) and the Olp's discrete-attenuator flag
// (bit 2 of byte 5 of its RF block) give the level the served power table asks for, at the model's lowest
// frequency too.
#include <dud/devices/simusb/simfyanalyzer.h>

#include <sdk/devicespec.h>

#include <gtest/gtest.h>

#include "analyzer_bench.h"

#include <cstring>

using namespace dud::devices::simusb;

namespace {

using Bytes = test::Bytes;
using FyBench = test::AnalyzerBench<SimFyAnalyzer>;

} // namespace

// kesh7364 at its lowest frequency, 50 MHz: LO and RF settings of N 30 on reference 0 (80 MHz) through the
// divider of code 12 (96); the table's level 2 is its highest power (0 dBm), each level above it 0.5 dB less.
TEST(SimFyAnalyzer, GokLevelStepSetsTheSourceLevel)
{
    FyBench b("kesh7364");
    const struct
    {
        std::uint8_t level;
        double dbm;
    } cases[] = {{2, 0.0}, {3, -0.5}, {52, -25.0}, {0x80 | 12, -5.0}}; // bit 7: not part of the step
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.level));
        Bytes point(32, 0);
        point[6] = 30;    // LO N
        point[7] = 0x40;  // LO divider in use, reference 0
        point[8] = 0x0C;  // LO divider code 12
        point[16] = 30;   // RF N
        point[17] = 0x40; // RF divider in use, reference 0
        point[18] = 0x0C; // RF divider code 12
        point[21] = 10;   // the power code
        point[24] = c.level;
        b.write(point);
        EXPECT_NEAR(b.analyzer->lastFrequencies().first, 50e6, 1.0);
        EXPECT_NEAR(b.analyzer->lastLevel(), c.dbm, 1e-6);
    }
}

// olp7364 at 957.7 MHz: blocks of N 20 on reference 0 (95.769 MHz) halved by the divider of code 0; the table's
// level 6 is its highest power (+5 dBm); the discrete attenuator takes 40 dB more.
TEST(SimFyAnalyzer, OlpStepAttenuationAndDiscreteAttenuatorSetTheSourceLevel)
{
    FyBench b("olp7364");
    const struct
    {
        std::uint8_t step;
        bool discrete;
        double dbm;
    } cases[] = {{6, false, 5.0}, {26, false, -5.0}, {26, true, -45.0}, {0, true, -32.0}, {127, true, -95.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.step) << " " << c.discrete);
        Bytes point(32, 0);
        for (const std::size_t block : {2u, 14u}) {
            point[block + 4] = 20;                                             // N
            point[block + 5] = static_cast<std::uint8_t>(0x40 | (c.discrete ? 0x04 : 0)); // divider, flag
            point[block + 9] = 20;                                             // the power code
        }
        point[28] = c.step;
        b.write(point);
        EXPECT_NEAR(b.analyzer->lastFrequencies().first, 95769230.76923077 * 20 / 2, 1.0);
        EXPECT_NEAR(b.analyzer->lastLevel(), c.dbm, 1e-6);
    }
}
