// The Ravuvi request builders (J6382 and J9146, S2 and S4) over a hand-made plan and divider set: point and
// point-setup records byte by byte as the record tables give them, the IF-bandwidth codes, the register
// codes of the power module, and the settle rules.
#include "modelrecords.h"
#include "simanalyzer_fixture.h"
#include "streambytes.h"

#include <sdk/dacprofile.h>
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/powermodule.h>
#include <sdk/ravuvirequestbuilder.h>
#include <sdk/synthesizer6382.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using namespace sdk::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kTick = 1e-7;

// A word of 12 bytes: `first`, first + 1, ...
RavuviDivider word(std::uint8_t first)
{
    RavuviDivider w;
    for (std::size_t i = 0; i < 12; ++i)
        w.bytes[i] = static_cast<std::uint8_t>(first + i);
    return w;
}

// A plan of `points` points at 1 GHz and 1 kHz for `ports` ports, every port with its own divider set whose
// records are `source` and `lo` for every point, the power codes `codes` for every point and port.
struct HandPlan
{
    HandPlan(int ports, int points, RavuviDivider source, RavuviDivider lo, PowerCodes codes)
    {
        plan.portCount = ports;
        const auto n = static_cast<std::size_t>(points);
        const auto cells = n * static_cast<std::size_t>(ports);
        plan.frequency.assign(n, 1e9);
        plan.delay.assign(n, 0.0);
        plan.ifbw.assign(n, 1000.0);
        plan.portFrequency.assign(cells, 1e9);
        plan.portPower.assign(cells, 0.0);
        plan.powerCodes.assign(cells, codes);
        for (int p = 0; p < ports; ++p) {
            records.emplace_back(n, FixedDividers<24>::Record{});
            setAll(p, source, lo);
        }
        remake();
    }
    void setAll(int port, const RavuviDivider& source, const RavuviDivider& lo)
    {
        for (auto& r : records[static_cast<std::size_t>(port)]) {
            std::copy(source.bytes.begin(), source.bytes.end(), r.begin());
            std::copy(lo.bytes.begin(), lo.bytes.end(), r.begin() + 12);
        }
    }
    void set(int port, int point, const RavuviDivider& source, const RavuviDivider& lo)
    {
        auto& r = records[static_cast<std::size_t>(port)][static_cast<std::size_t>(point)];
        std::copy(source.bytes.begin(), source.bytes.end(), r.begin());
        std::copy(lo.bytes.begin(), lo.bytes.end(), r.begin() + 12);
    }
    void remake()
    {
        plan.portDividers.clear();
        for (const auto& r : records)
            plan.portDividers.push_back(std::make_shared<FixedDividers<24>>(r));
    }
    PointDescriptor at(int point, int source, int sourceSynthesis, int receiverSynthesis) const
    {
        return {point, source, sourceSynthesis, receiverSynthesis, &plan};
    }

    SweepPlan plan;
    std::vector<std::vector<FixedDividers<24>::Record>> records;
};

TEST(RavuviPointRecords, S2AndS4AreTheGoldenBytes)
{
    // LO DAC value 0x2C2B goes out complemented (0xD3D4), the planned DAC 16384 complemented (0xBFFF),
    // level step 60 of algorithm version 9 as 0x0302, the RF DAC value 0x1C1B unchanged.
    const HandPlan hand2(2, 301, word(0x11), word(0x21), {60, 16384});
    PowerModule<2> module2(&modelRecord("hb6382", 2));
    Synthesizer6382 synthesizer2(&modelRecord("hb6382", 2));
    J6382RequestBuilder<S2RavuviRequest> s2(&module2, &synthesizer2, kTick);
    EXPECT_EQ(requestBytes(s2.pointRequest(hand2.at(300, 1, 1, 0))),
              (Bytes{0x2C, 0x01, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0xD4, 0xD3, 0x11, 0x12,
                     0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0xFF, 0xBF, 0x02, 0x03, 0x1B, 0x1C, 0x01, 0x00}));
    // Point 256: low byte 0, offset 30 holds 1; receiver-frequency port in bits 12..15.
    const Bytes p256 = requestBytes(s2.pointRequest(hand2.at(256, 0, 0, 1)));
    EXPECT_EQ(p256[0], 0x00);
    EXPECT_EQ(p256[1], 0x10);
    EXPECT_EQ(p256[30], 0x01);

    const HandPlan hand4(4, 301, word(0x11), word(0x21), {60, 16384});
    PowerModule<4> module4(&modelRecord("hb3725", 2));
    Synthesizer6382 synthesizer4(&modelRecord("hb3725", 2));
    J6382RequestBuilder<S4RavuviRequest> s4(&module4, &synthesizer4, kTick);
    EXPECT_EQ(requestBytes(s4.pointRequest(hand4.at(300, 3, 3, 2))),
              (Bytes{0x2C, 0x01, 0x00, 0x23, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0xD4, 0xD3,
                     0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0xFF, 0xBF, 0x02, 0x03, 0x1B, 0x1C}));
}

TEST(RavuviPointRecords, SourceAndLoComeFromTheirPortsSets)
{
    HandPlan hand(2, 3, word(0x11), word(0x21), {0, 0});
    hand.setAll(1, word(0x51), word(0x61));
    hand.remake();
    J6382RequestBuilder<S2RavuviRequest> builder(nullptr, nullptr, kTick);
    // Source word from the source-frequency port (0), LO word from the receiver-frequency port (1).
    const Bytes r = requestBytes(builder.pointRequest(hand.at(2, 1, 0, 1)));
    EXPECT_EQ(r[0], 0x02);
    EXPECT_EQ(r[1], 0x11); // source port 1, receiver-frequency port 1
    EXPECT_EQ(r[2], 0x61);
    EXPECT_EQ(r[14], 0x11);
}

TEST(RavuviSetupRecords, S2AndS4AreTheGoldenBytes)
{
    HandPlan hand2(2, 2, word(0x11), word(0x21), {0, 0});
    Synthesizer6382 synthesizer(&modelRecord("hb6382", 2));
    synthesizer.isJumpSettle = false;
    J6382RequestBuilder<S2RavuviRequest> s2(nullptr, &synthesizer, kTick);
    EXPECT_EQ(requestBytes(s2.configurationRequest(hand2.at(0, 1, 1, 0), std::nullopt)),
              requestRecord({0xFC, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x02}));
    synthesizer.setCalibrationMode(true);
    EXPECT_EQ(requestBytes(s2.configurationRequest(hand2.at(0, 1, 1, 0), std::nullopt)),
              requestRecord({0xFC, 0xFF, 0xF4, 0x01, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x02, 0xD0, 0x07}));
    synthesizer.setCalibrationMode(false);

    HandPlan hand4(4, 2, word(0x11), word(0x21), {0, 0});
    J6382RequestBuilder<S4RavuviRequest> s4(nullptr, &synthesizer, kTick);
    EXPECT_EQ(requestBytes(s4.configurationRequest(hand4.at(0, 3, 3, 0), std::nullopt)),
              requestRecord({0xFC, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x08, 0x03, 0x0A, 0x02}));
    J9146RequestBuilder<S4RavuviRequest> j4(nullptr, &synthesizer, kTick);
    EXPECT_EQ(j4.firstSynthesizer(), nullptr);
    EXPECT_EQ(j4.synthesizer(), &synthesizer);
    synthesizer.setCalibrationMode(true); // no extra settle in J9146 records
    EXPECT_EQ(requestBytes(j4.configurationRequest(hand4.at(0, 0, 0, 0), std::nullopt)),
              requestRecord({0xFC, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0x00, 0x00, 0x01, 0x03, 0x0A, 0x02}));
}

TEST(IfBandwidthCodes, MantissaAndSignedExponent)
{
    const std::vector<std::pair<double, std::uint16_t>> cases{
        {1.0, 0xFF0A},      {2.0, 0xFF14},     {5.0, 0xFF32},     {9.0, 0xFF46},     {10.0, 0x000A},
        {12.4, 0x000A},     {12.6, 0x000F},    {17.5, 0x0014},    {30.0, 0x001E},    {95.0, 0x0046},
        {100.0, 0x010A},    {1000.0, 0x020A},  {1500.0, 0x020F},  {70e3, 0x0346},    {300e3, 0x041E},
        {1e6, 0x050A},
    };
    for (const auto& [bandwidth, code] : cases) {
        SCOPED_TRACE(bandwidth);
        EXPECT_EQ(ifBandwidthCode(bandwidth), code);
    }
}

TEST(IfBandwidthCodes, TheSetupCarriesTheLimitedBandwidth)
{
    // hb6382 revision 2 (IF 15.45 MHz): at 16 MHz the bandwidth is limited to 700 kHz, at 1 MHz to f / 3.
    HandPlan hand(2, 2, word(0x11), word(0x21), {0, 0});
    hand.plan.ifbw.assign(2, 1e6);
    hand.plan.portFrequency = {16e6, 16e6, 1e6, 1e6};
    Synthesizer6382 synthesizer(&modelRecord("hb6382", 2));
    synthesizer.isJumpSettle = false;
    J6382RequestBuilder<S2RavuviRequest> builder(nullptr, &synthesizer, kTick);
    EXPECT_EQ(requestBytes(builder.configurationRequest(hand.at(0, 0, 0, 0), std::nullopt))[8], 0x46);
    EXPECT_EQ(requestBytes(builder.configurationRequest(hand.at(0, 0, 0, 0), std::nullopt))[9], 0x04);
    const Bytes low = requestBytes(builder.configurationRequest(hand.at(1, 0, 0, 0), std::nullopt));
    EXPECT_EQ(low[8] | low[9] << 8, 0x041E); // 333 kHz: 30 x 10^4
    // A planned bandwidth of zero never reaches the code: the narrowest code goes out.
    hand.plan.ifbw.assign(2, 0.0);
    const Bytes zero = requestBytes(builder.configurationRequest(hand.at(0, 0, 0, 0), std::nullopt));
    EXPECT_EQ(zero[8] | zero[9] << 8, 0xFF0A);
}

TEST(PowerRegisterCodes, LevelAndDacCodesOfThePowerModule)
{
    struct LevelCase
    {
        int version;
        int step;
        std::int32_t code;
    };
    for (const LevelCase& c : std::vector<LevelCase>{{4, 62, 0x3F1F},
                                                    {4, 10, 0x0505},
                                                    {9, 60, 0x0302},
                                                    {9, 40, 0x010B},
                                                    {9, 10, 0x000A},
                                                    {10, 30, 0x8000 | 1339},
                                                    {10, 24, 2420},
                                                    {10, -3, 0},
                                                    {7, 55, 0x0205},
                                                    {7, 29, 0x031D},
                                                    {3, 10, 0x2505},
                                                    {19, 40, 0x00A1},
                                                    {13, 40, 0}}) {
        SCOPED_TRACE(::testing::Message() << "version " << c.version << " step " << c.step);
        EXPECT_EQ(levelCodeFor(c.version, c.step), c.code);
    }

    const PowerModule<2> hb6382(&modelRecord("hb6382", 2));
    EXPECT_EQ(hb6382.algorithmVersion(), 9);
    EXPECT_EQ(hb6382.levelCode(60), 0x0302);
    EXPECT_EQ(hb6382.sourceCodes(0, 1e9, -10.0), (PowerCodes{10, 16384}));
    EXPECT_EQ(hb6382.dacCode(0x7FFF) & 0xFFFF, 0x8000); // the LO level of the words
    EXPECT_EQ(hb6382.dacCode(-3), -1);
    EXPECT_EQ(hb6382.dacCode(-5), -1);
    EXPECT_EQ(hb6382.dacCode(70000) & 0xFFFF, 0x0000);
    DeviceSpec small = modelRecord("hb6382", 2);
    small.auxLimit = 4095;
    const PowerModule<2> limited(&small);
    EXPECT_EQ(limited.dacCode(5000) & 0xFFFF, 0xF000);

    struct DefaultCase
    {
        const char* model;
        int revision;
        std::int32_t algorithm;
        std::int32_t dac;
    };
    for (const DefaultCase& c : std::vector<DefaultCase>{{"hb6382", 1, 9, 16384},
                                                        {"hb6382", 4, 9, 16384},
                                                        {"hb3725", 2, 9, 16384},
                                                        {"hb3725", 4, 3, 1024},
                                                        {"hb9146", 1, 7, 16384},
                                                        {"hb9146", 4, 3, 1024}}) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.revision);
        EXPECT_EQ(powerAlgorithmOf(modelRecord(c.model, c.revision)), c.algorithm);
        EXPECT_EQ(defaultDacCodeOf(modelRecord(c.model, c.revision)), c.dac);
    }
    EXPECT_EQ(defaultDacCode(10), 512);
    EXPECT_EQ(maximumDacCode(modelRecord("hb6382", 1)), 65535);
    EXPECT_EQ(upperDacLimit(9, modelRecord("hb6382", 1)), 65535 - 4000);
}

// The settle rules, one case per line: the builder line, the calibration mode and settle-time flag of the
// synthesizer, the words of the current and (where valid) the previous point, the previous point's level
// step, the point's delay, and the settle count and extra settle of the record.
struct SettleCase
{
    const char* name;
    bool j9146;
    bool calibration;
    bool jumpSettle;
    RavuviDivider source;
    RavuviDivider lo;
    std::optional<std::pair<RavuviDivider, RavuviDivider>> previous;
    std::int16_t previousStep;
    double delay;
    std::uint32_t settle;
    std::uint32_t extra;
};

RavuviDivider flagged(std::size_t byte, std::uint8_t bits)
{
    RavuviDivider w;
    w.bytes[byte] = bits;
    return w;
}

// The first-point settle at 1 kHz: settle table at 2.4 GHz (25 us), 3 us fixed, IF delay of 1 kHz.
const std::uint32_t kFirstPointAt1kHz = 309;

class RavuviSettle : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P(RavuviSettle, CountOfTheSetupRecord)
{
    const SettleCase& c = GetParam();
    HandPlan hand(2, 2, c.source, c.lo, {0, 0});
    if (c.previous)
        hand.set(0, 0, c.previous->first, c.previous->second);
    hand.remake();
    hand.plan.powerCodes[hand.plan.at(0, 0)].level = c.previousStep;
    hand.plan.delay[1] = c.delay;
    Synthesizer6382 synthesizer(&modelRecord("hb6382", 2));
    synthesizer.setCalibrationMode(c.calibration);
    synthesizer.isJumpSettle = c.jumpSettle;
    std::unique_ptr<IStreamRequestBuilder> builder;
    if (c.j9146)
        builder = std::make_unique<J9146RequestBuilder<S2RavuviRequest>>(nullptr, &synthesizer, kTick);
    else
        builder = std::make_unique<J6382RequestBuilder<S2RavuviRequest>>(nullptr, &synthesizer, kTick);
    const std::optional<PointDescriptor> previous =
        c.previous ? std::optional(hand.at(0, 0, 0, 0)) : std::nullopt;
    const Bytes setup = requestBytes(builder->configurationRequest(hand.at(1, 0, 0, 0), previous));
    EXPECT_EQ(std::uint32_t(setup[2]) | std::uint32_t(setup[3]) << 8 | std::uint32_t(setup[4]) << 16 |
                  std::uint32_t(setup[5]) << 24,
              c.settle);
    EXPECT_EQ(std::uint32_t(setup[10]) | std::uint32_t(setup[11]) << 8, c.extra);
}

const RavuviDivider kZero;
const auto kSame = std::optional(std::pair{RavuviDivider{}, RavuviDivider{}});

INSTANTIATE_TEST_SUITE_P(
    Rules, RavuviSettle,
    ::testing::Values(
        SettleCase{"J6382FirstPointPlain", false, false, false, kZero, kZero, std::nullopt, 0, 0.0, 0, 0},
        SettleCase{"J9146FirstPointPlain", true, false, false, kZero, kZero, std::nullopt, 0, 0.0, 10, 0},
        SettleCase{"J6382FirstPointInCalibration", false, true, false, kZero, kZero, std::nullopt, 0, 0.0, 500,
                   2000},
        SettleCase{"J6382CalibrationBit15Only", false, true, false, flagged(8, 0x80), kZero, kSame, 0, 0.0, 500,
                   2000},
        SettleCase{"J6382CalibrationMaskedState", false, true, false, flagged(9, 0x01), kZero, kSame, 0, 0.0, 70,
                   2000},
        SettleCase{"J6382CalibrationUnchanged", false, true, false, kZero, kZero, kSame, 0, 0.0, 0, 2000},
        SettleCase{"J6382CalibrationBelow6p8MHz", false, true, false, flagged(9, 0x20),
                   flagged(9, 0x20), std::optional(std::pair{flagged(9, 0x20), flagged(9, 0x20)}), 0, 0.0, 700,
                   2000},
        SettleCase{"J6382CalibrationBelow50MHzLo", false, true, false, kZero, flagged(9, 0x10),
                   std::optional(std::pair{RavuviDivider{}, flagged(9, 0x10)}), 0, 0.0, 70, 2000},
        SettleCase{"J9146CalibrationRfBit5", true, true, false, flagged(9, 0x20), kZero,
                   std::optional(std::pair{flagged(9, 0x20), RavuviDivider{}}), 0, 0.0, 1000, 0},
        SettleCase{"J9146CalibrationByte9Change", true, true, false, flagged(9, 0x10), kZero, kSame, 0, 0.0, 500,
                   0},
        SettleCase{"J9146CalibrationMaskedState", true, true, false, flagged(9, 0x01), kZero, kSame, 0, 0.0, 1000,
                   0},
        SettleCase{"J9146CalibrationFirstPoint", true, true, false, kZero, kZero, std::nullopt, 0, 0.0, 1000, 0},
        SettleCase{"J9146LevelBitsChange", true, false, false, kZero, kZero, kSame, 0x100, 0.0, 10, 0},
        SettleCase{"J9146LevelBitsSame", true, false, false, kZero, kZero, kSame, 0x0FF, 0.0, 0, 0},
        SettleCase{"J6382JumpSettleFirstPoint", false, false, true, kZero, kZero, std::nullopt, 0, 0.0,
                   kFirstPointAt1kHz, 0},
        SettleCase{"J6382JumpSettleIdenticalWords", false, false, true, kZero, kZero, kSame, 0, 0.0, 0, 0},
        SettleCase{"J6382DelayAddsCounts", false, false, false, kZero, kZero, kSame, 0, 1e-5, 100, 0},
        SettleCase{"J9146DelayBeforeTheLevelRule", true, false, false, kZero, kZero, std::nullopt, 0, 5e-7, 10, 0},
        SettleCase{"J9146DelayAboveTheLevelRule", true, false, false, kZero, kZero, std::nullopt, 0, 2e-6, 20, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RavuviSettle, PointSettleFollowsTheLargestVcoJump)
{
    const Synthesizer6382 synthesizer(&modelRecord("hb6382", 2));
    const RavuviDivider a = synthesizer.word(0, 3e9, 3e9);
    const RavuviDivider b = synthesizer.word(0, 3.3e9, 3.3e9);
    const RavuviDivider lo = synthesizer.word(1, 3e9, 3e9);
    EXPECT_EQ(synthesizer.pointSettle(1000, a, lo, a, lo), 0.0);
    // A 300 MHz jump of the source VCO: 3.9 us from the settle table, 3 us fixed, the IF delay of 1 kHz.
    const double expected = 3.9e-6 + 3e-6 + std::log(1000 / 1.322e9) * -2.05e-7;
    EXPECT_NEAR(synthesizer.pointSettle(1000, b, lo, a, lo), expected, 2e-8);
}

// The records reach the emulated instrument, which decodes them with the record tables and keeps what it
// received.
class RecordsOnTheWire : public SimAnalyzerTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(RecordsOnTheWire, TheInstrumentKeepsWhatItReceived)
{
    attach(SimAnalyzer::create(GetParam(), 7));
    const bool s2 = analyzer->isS2();
    std::unique_ptr<IStreamRequestBuilder> builder;
    if (s2)
        builder = std::make_unique<BaseStreamRequestBuilder<S2RavuviRequest>>();
    else
        builder = std::make_unique<BaseStreamRequestBuilder<S4RavuviRequest>>();
    const auto send = [this](RequestSpan span) {
        const std::vector<std::uint8_t> bytes(span.begin(), span.end());
        ASSERT_FALSE(analyzerThread.run(io->write(bytes)).error);
    };
    send(builder->modeRequest(0));
    send(builder->optionRequest(5));
    send(builder->frequencyAdjustRequest(0xFD));
    send(builder->calibrationModeRequest(1, 2));
    send(builder->fractionsRequest(1, 0.0, 0.5, 1.0, 0.25));
    HandPlan hand(s2 ? 2 : 4, 2, word(0x11), word(0x21), {0, 0});
    hand.plan.delay[0] = 1e-5;
    Synthesizer6382 synthesizer(&analyzer->spec());
    synthesizer.isJumpSettle = false;
    std::unique_ptr<IStreamRequestBuilder> points;
    if (s2)
        points = std::make_unique<J6382RequestBuilder<S2RavuviRequest>>(nullptr, &synthesizer, kTick);
    else
        points = std::make_unique<J6382RequestBuilder<S4RavuviRequest>>(nullptr, &synthesizer, kTick);
    send(points->configurationRequest(hand.at(0, 1, 1, 1), std::nullopt));
    bus.sync();
    const auto r = analyzer->received();
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.option, 5);
    EXPECT_EQ(r.frequencyAdjust, 0xFD);
    EXPECT_TRUE(r.calibrationMode);
    EXPECT_EQ(r.calibrationSelector, 2);
    EXPECT_EQ(r.fractionsValue, 1);
    EXPECT_EQ(r.fractionWords, (std::array<std::uint32_t, 4>{0xFFFFFFFF, 0x3FFFFFFF, 0, 0x7FFFFFFF}));
    EXPECT_EQ(r.settleCount, 100u);
    EXPECT_EQ(r.ifCode, 0x020A);
    EXPECT_EQ(r.setupPort, s2 ? 1 : 2);
    EXPECT_EQ(r.setupRecords, 1u);
    EXPECT_EQ(analyzer->ignoredRecords(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, RecordsOnTheWire, ::testing::Values("hb6382", "hb3725"));

} // namespace
