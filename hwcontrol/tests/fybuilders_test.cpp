// The FY-type request builders (GOK two-port, TAV four-port) over a hand-made plan whose divider sets hold
// FY point records: point and setup records as golden bytes from the record tables, the clamps, the port
// checks, the mode bytes and the IF-bandwidth code.
#include <sdk/fy/fypllsetting.h>
#include <sdk/fy/fyrequestbuilders.h>
#include <sdk/fy/fysynthesizer.h>

#include <gtest/gtest.h>

#include "streambytes.h"

#include <memory>
#include <stdexcept>
#include <vector>

using namespace sdk;
using sdk::testing::requestBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;
using FyRecord = std::array<std::uint8_t, TAV8623Divider::kSize>;

FyRecord fyRecord(const FyPllSetting& rf, const FyPllSetting& lo, std::uint8_t ifIndex)
{
    FyRecord r{};
    const auto a = rf.toBytes();
    const auto b = lo.toBytes();
    std::copy(a.begin(), a.end(), r.begin());
    std::copy(b.begin(), b.end(), r.begin() + 10);
    r[20] = ifIndex;
    return r;
}

// The LO image of the golden point: multiplier 4, divider code 5 in use, band 3, capacitor code 200,
// high-frequency path.
FyPllSetting goldenLo()
{
    FyPllSetting s;
    s.n = 0x50;
    s.multiplier = 4;
    s.fraction = 0x11223344;
    s.doubler = 2;
    s.dividerCode = 5;
    s.dividerInUse = true;
    s.band = 3;
    s.capCode = 200;
    s.referenceIndex = 1;
    s.highFrequencyPath = true;
    return s;
}

FyPllSetting goldenRf()
{
    FyPllSetting s;
    s.n = 0x2A;
    s.multiplier = 2;
    s.fraction = 0xAABBCCDD;
    s.dividerCode = 2;
    s.band = 6;
    s.capCode = 100;
    s.referenceIndex = 1;
    return s;
}

// A plan of `points` points and `ports` ports. Port 0's set carries the golden LO image (IF index 1) and a
// filler RF image; every other port the golden RF image and a filler LO image (IF index 0), so that a record
// taken from the wrong set shows.
struct FyPlan
{
    SweepPlan plan;

    FyPlan(int ports, int points, PowerCodes codes)
    {
        plan.portCount = ports;
        plan.frequency.assign(static_cast<std::size_t>(points), 1e9);
        plan.delay.assign(static_cast<std::size_t>(points), 1e-3);
        plan.ifbw.assign(static_cast<std::size_t>(points), 10e3);
        plan.powerCodes.assign(static_cast<std::size_t>(points * ports), codes);
        FyPllSetting filler;
        filler.n = 0xEE;
        filler.fraction = 0xEEEEEEEE;
        filler.band = 0xEE;
        for (int port = 0; port < ports; ++port) {
            const FyRecord r = port == 0 ? fyRecord(filler, goldenLo(), 1) : fyRecord(goldenRf(), filler, 0);
            plan.portDividers.push_back(std::make_shared<FixedDividers<TAV8623Divider::kSize>>(
                std::vector<FyRecord>(static_cast<std::size_t>(points), r)));
        }
    }

    PointDescriptor point(int i, int source, int receiver) const
    {
        return PointDescriptor{.pointIndex = i, .sourcePort = source, .sourceSynthesisPort = source,
                               .receiverSynthesisPort = receiver, .plan = &plan};
    }
};

constexpr double kFyTick = 1e-7;

} // namespace

TEST(FyImages, SettingsSurviveTheirBytes)
{
    EXPECT_EQ(FyPllSetting::fromBytes(goldenLo().toBytes()), goldenLo());
    const Bytes lo{0x50, 0x04, 0x44, 0x33, 0x22, 0x11, 0x02 | (5 << 3) | 0x80, 0x03, 200, 0x09};
    const auto loBytes = goldenLo().toBytes();
    EXPECT_EQ(Bytes(loBytes.begin(), loBytes.end()), lo);

    OlpPllSetting olp;
    olp.n = 7;
    olp.fraction = 0x01020304;
    olp.dividerCode = 3;
    olp.dividerInUse = true;
    olp.band = 6;
    olp.capCode = 90;
    olp.referenceIndex = 2;
    olp.frequencyRange = 1;
    olp.prescalerA = 2;
    olp.dividerB = 4000;
    const Bytes expected{7, 0x04, 0x03, 0x02, 0x01, 1, 3, 1, 6, 90, 2, 1, 2, 0xA0, 0x0F};
    const auto bytes = olp.toBytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(OlpPllSetting::fromBytes(bytes), olp);
}

// Point 0x1234 from source-frequency port 1 to receiver-frequency port 0: RF from port 1's set, LO and IF
// index from port 0's set; capacitor 200 -> 183, DAC 40 -> 31, level 0xC5 -> 0x45.
TEST(FyRequestBuilders, GokPointRecordIsTheGoldenRecord)
{
    FySynthesizer synthesizer(kFyTick, 2);
    GOKRequestBuilder builder(&synthesizer, {});
    FyPlan hand(2, 0x1235, PowerCodes{.level = 0xC5, .dac = 40});
    const Bytes expected{0x34, 0x01, 0x44, 0x33, 0x22, 0x11, 0x50, 0xC9, 0x85, 0x03, 0xB7, 0x19, 0xDD, 0xCC, 0xBB, 0xAA,
                         0x2A, 0x08, 0x82, 0x06, 0x64, 0x1F, 0x00, 0x00, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00};
    EXPECT_EQ(requestBytes(builder.pointRequest(hand.point(0x1234, 1, 0))), expected);
}

TEST(FyRequestBuilders, TavReadsThePowerCodeOfPortZeroAndTakesFourPorts)
{
    FySynthesizer synthesizer(kFyTick, 0);
    TAVRequestBuilder builder(&synthesizer);
    FyPlan hand(4, 3, PowerCodes{.level = 0x12, .dac = 7});
    hand.plan.powerCodes[hand.plan.at(2, 3)] = PowerCodes{.level = 0x55, .dac = 0x55};
    const Bytes record = requestBytes(builder.pointRequest(hand.point(2, 3, 0)));
    EXPECT_EQ(record[0], 0x02);
    EXPECT_EQ(record[1], 0x03);
    EXPECT_EQ(record[21], 7);
    EXPECT_EQ(record[24], 0x12);
    EXPECT_EQ(record[16], 0x2A);
    EXPECT_EQ(record[6], 0x50);
}

// A receiver-frequency port of 2 on GOK or 4 on TAV, or a point beyond the plan, throws and leaves the
// previous record as it was.
TEST(FyRequestBuilders, PortsAndPointsOutsideThePlanThrowAndWriteNothing)
{
    FySynthesizer synthesizer(kFyTick, 0);
    GOKRequestBuilder gok(&synthesizer, {});
    TAVRequestBuilder tav(&synthesizer);
    FyPlan two(2, 4, PowerCodes{.level = 1, .dac = 1});
    FyPlan four(4, 4, PowerCodes{.level = 1, .dac = 1});
    const Bytes gokBefore = requestBytes(gok.pointRequest(two.point(1, 1, 0)));
    const Bytes tavBefore = requestBytes(tav.pointRequest(four.point(1, 1, 0)));
    struct Case
    {
        const char* name;
        FYRequestBuilder<2>* gokBuilder;
        FYRequestBuilder<4>* tavBuilder;
        PointDescriptor point;
    };
    const Case cases[] = {
        {"GOK receiver port 2", &gok, nullptr, two.point(0, 0, 2)},
        {"GOK source port 2", &gok, nullptr, two.point(0, 2, 0)},
        {"GOK point 4 of 4", &gok, nullptr, two.point(4, 0, 0)},
        {"TAV receiver port 4", nullptr, &tav, four.point(0, 0, 4)},
        {"TAV negative point", nullptr, &tav, four.point(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gokBuilder) {
            const RequestSpan kept = gok.pointRequest(two.point(1, 1, 0));
            EXPECT_THROW(c.gokBuilder->pointRequest(c.point), std::out_of_range);
            EXPECT_EQ(requestBytes(kept), gokBefore);
        } else {
            const RequestSpan kept = tav.pointRequest(four.point(1, 1, 0));
            EXPECT_THROW(c.tavBuilder->pointRequest(c.point), std::out_of_range);
            EXPECT_EQ(requestBytes(kept), tavBefore);
        }
    }
    EXPECT_THROW(gok.configurationRequest(two.point(9, 0, 0), std::nullopt), std::out_of_range);
}

// D = 1 ms, S = 2 us, X = 0, U = 1e-7 s, B = 10 kHz: FC FF, 10020, 0x030A, 0; F0 FF and the mode byte.
TEST(FyRequestBuilders, SetupBlockIsTheGoldenBlock)
{
    FySynthesizer synthesizer(kFyTick, 2);
    GOKRequestBuilder builder(&synthesizer, {});
    FyPlan hand(2, 2, PowerCodes{});
    Bytes expected(64, 0);
    const Bytes head{0xFC, 0xFF, 0x24, 0x27, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x03, 0x00, 0x00};
    std::copy(head.begin(), head.end(), expected.begin());
    expected[32] = 0xF0;
    expected[33] = 0xFF;
    expected[34] = 0x21;
    EXPECT_EQ(requestBytes(builder.configurationRequest(hand.point(1, 0, 1), std::nullopt)), expected);

    // The extra settle goes to offset 10 in settle counts.
    synthesizer.setExtraSettleMicroseconds(5);
    const Bytes withExtra = requestBytes(builder.configurationRequest(hand.point(1, 0, 1), std::nullopt));
    EXPECT_EQ(withExtra[10], 50);
    EXPECT_EQ(withExtra[11], 0);
}

// A settle time beyond 16 bits stays at 65535 rather than wrapping to a short one.
TEST(FyRequestBuilders, SettleCountsSaturate)
{
    EXPECT_EQ(fySettleCount(2, 1e-3, kFyTick), 10020);
    EXPECT_EQ(fySettleCount(0, 6.5535e-3, kFyTick), 65535);
    EXPECT_EQ(fySettleCount(2, 7e-3, kFyTick), 65535);
    EXPECT_EQ(fySettleCount(0, 1.0, kFyTick), 65535);

    FySynthesizer synthesizer(kFyTick, 2);
    GOKRequestBuilder builder(&synthesizer, {});
    FyPlan hand(2, 1, PowerCodes{});
    hand.plan.delay[0] = 10e-3;
    const Bytes setup = requestBytes(builder.configurationRequest(hand.point(0, 0, 0), std::nullopt));
    EXPECT_EQ(setup[2], 0xFF);
    EXPECT_EQ(setup[3], 0xFF);
}

TEST(FyRequestBuilders, ModeBytes)
{
    FySynthesizer synthesizer(kFyTick, 0);
    struct Case
    {
        GOKRequestBuilder::Config config;
        std::uint8_t mode;
    };
    for (const Case& c : {Case{{1, 0, 0, 2}, 0x21}, Case{{1, 1, 1, 2}, 0x2D}, Case{{0, 0, 0, 0}, 0x00}}) {
        SCOPED_TRACE(int(c.mode));
        GOKRequestBuilder builder(&synthesizer, c.config);
        EXPECT_EQ(builder.modeByte(), c.mode);
        FyPlan hand(2, 1, PowerCodes{});
        EXPECT_EQ(builder.configurationRequest(hand.point(0, 0, 0), std::nullopt)[34], c.mode);
    }
    GOKRequestBuilder changed(&synthesizer, {});
    changed.setConfig({1, 1, 1, 2});
    EXPECT_EQ(changed.modeByte(), 0x2D);
    EXPECT_EQ(TAVRequestBuilder(&synthesizer).modeByte(), 0x03);
}

TEST(FyRequestBuilders, DecimalCodes)
{
    struct Case
    {
        double value;
        std::uint16_t code;
    };
    for (const Case& c : {Case{10, 0x000A}, Case{300, 0x011E}, Case{10000, 0x030A}, Case{1.5e6, 0x050F},
                          Case{99.6, 0x0064}, Case{1000, 0x020A}, Case{15, 0x000F}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(encodeDecimalCode(c.value), c.code);
    }
}

// The control requests come from the Qa base: marker, calibration mode, and none of fractions.
TEST(FyRequestBuilders, QaControlRequests)
{
    FySynthesizer synthesizer(kFyTick, 0);
    GOKRequestBuilder builder(&synthesizer, {});
    auto head = [](RequestSpan s, std::size_t n) { return Bytes(s.begin(), s.begin() + static_cast<long>(n)); };
    EXPECT_EQ(head(builder.markerRequest(0x1234), 4), (Bytes{0xFB, 0xFF, 0x34, 0x12}));
    EXPECT_EQ(head(builder.calibrationModeRequest(1, 0), 4), (Bytes{0xEE, 0xFF, 0x01, 0x00}));
    EXPECT_EQ(head(builder.modeRequest(0), 3), (Bytes{0xF2, 0xFF, 0x00}));
    EXPECT_EQ(head(builder.optionRequest(0), 3), (Bytes{0xF8, 0xFF, 0x00}));
    EXPECT_EQ(head(builder.stopRequest(), 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(head(builder.startRequest(), 2), (Bytes{0xFE, 0xFF}));
    EXPECT_TRUE(builder.fractionsRequest(1, 0.1, 0.2, 0.3, 0.4).empty());
    EXPECT_EQ(builder.rfOutControl(), nullptr);
}
