// The Pelvar request builders (OB93822, P5471, U7293) over a hand-made plan and divider records: point and
// point-setup records byte by byte as the record tables give them, the port and point checks, and the
// settle rules of each synthesizer.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/p5471synthesizer.h>
#include <sdk/pelvarrequestbuilders.h>
#include <sdk/powermodule.h>
#include <sdk/synthesizer93822.h>
#include <sdk/u7293synthesizer.h>

#include <gtest/gtest.h>

#include "modelrecords.h"
#include "streambytes.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::modelRecord;
using sdk::testing::requestBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 16-byte setting `first`, first + 1, ...
LegacyDivider counting(std::uint8_t first)
{
    LegacyDivider w;
    for (std::size_t i = 0; i < 16; ++i)
        w.bytes[i] = static_cast<std::uint8_t>(first + i);
    return w;
}

// A two-port plan of `points` points at 1 GHz and 1 kHz IF bandwidth; per port a divider set whose records
// hold `source` at 0 and `lo` at 16 for every point; power codes {level, dac} for every point and port.
struct PelvarPlan
{
    PelvarPlan(int points, LegacyDivider source, LegacyDivider lo, PowerCodes codes)
    {
        plan.portCount = 2;
        const auto n = static_cast<std::size_t>(points);
        plan.frequency.assign(n, 1e9);
        plan.delay.assign(n, 0.0);
        plan.ifbw.assign(n, 1000.0);
        plan.portFrequency.assign(2 * n, 1e9);
        plan.portPower.assign(2 * n, 0.0);
        plan.powerCodes.assign(2 * n, codes);
        records.assign(2, std::vector<FixedDividers<32>::Record>(n));
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < points; ++i)
                set(p, i, source, lo);
        remake();
    }
    void set(int port, int point, const LegacyDivider& source, const LegacyDivider& lo)
    {
        auto& r = records[static_cast<std::size_t>(port)][static_cast<std::size_t>(point)];
        std::copy(source.bytes.begin(), source.bytes.end(), r.begin());
        std::copy(lo.bytes.begin(), lo.bytes.end(), r.begin() + 16);
    }
    void remake()
    {
        plan.portDividers.clear();
        for (const auto& r : records)
            plan.portDividers.push_back(std::make_shared<FixedDividers<32>>(r));
    }
    PointDescriptor at(int point, int source, int sourceFrequencyPort, int receiverFrequencyPort) const
    {
        return {point, source, sourceFrequencyPort, receiverFrequencyPort, &plan};
    }

    SweepPlan plan;
    std::vector<std::vector<FixedDividers<32>::Record>> records;
};

// The three models with their builders, over a real power module.
struct PelvarRig
{
    explicit PelvarRig(const char* model, int revision)
        : spec(modelRecord(model, revision)), caps(spec), module(&spec, &caps)
    {
        if (spec.model == Model("hb9382")) {
            synthesizer = std::make_unique<Synthesizer93822>(&caps);
            builder = std::make_unique<OB93822RequestBuilder>(
                &module, static_cast<Synthesizer93822*>(synthesizer.get()), &caps);
        } else if (spec.model == Model("tyc5471")) {
            synthesizer = std::make_unique<P5471Synthesizer>(&caps);
            builder = std::make_unique<P5471RequestBuilder>(
                &module, static_cast<P5471Synthesizer*>(synthesizer.get()), &caps);
        } else {
            synthesizer = std::make_unique<U7293Synthesizer>(&caps);
            builder = std::make_unique<U7293RequestBuilder>(
                &module, static_cast<U7293Synthesizer*>(synthesizer.get()), &caps);
        }
    }
    const DeviceSpec& spec;
    DeviceCapabilities caps;
    PowerModule<2> module;
    std::unique_ptr<LegacySynthesizer> synthesizer;
    std::unique_ptr<PelvarRequestBuilder> builder;
};

void putLe16(Bytes& b, std::size_t at, std::int32_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

} // namespace

TEST(PelvarPointRecords, SixByteLayoutOfOB93822AndU7293)
{
    for (const auto& [model, revision] : {std::pair{"hb9382", 2}, std::pair{"tyc7293", 2}}) {
        SCOPED_TRACE(model);
        PelvarRig rig(model, revision);
        PelvarPlan hand(301, counting(0x10), counting(0x20), {5, 1000});
        hand.set(1, 300, counting(0x50), counting(0x60));
        hand.remake();
        // Point 300 from source port 1: RF from port 1 (source-frequency port), LO from port 0.
        Bytes expected{0x2C, 0x01,                                           // head: 300 mod 256, s = 1, g = 0
                       0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, // LO word and bytes 4..9
                       0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, // RF word and bytes 4..9
                       0x17, 0xFC,                                           // DAC 1000 complemented
                       0, 0,                                                 // level code, below
                       0, 0, 0, 0,
                       0x01, 0x00};                                          // 300 >> 8
        putLe16(expected, 24, rig.module.levelCode(5));
        EXPECT_EQ(requestBytes(rig.builder->pointRequest(hand.at(300, 1, 1, 0))), expected);
    }
}

TEST(PelvarPointRecords, SevenByteLayoutOfP5471)
{
    PelvarRig rig("tyc5471", 1);
    PelvarPlan hand(301, counting(0x10), counting(0x20), {5, 1000});
    hand.set(1, 300, counting(0x50), counting(0x60));
    hand.remake();
    Bytes expected{0x2C, 0x01,
                   0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, // LO word and bytes 4..10
                   0x00,
                   0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, // RF word and bytes 4..10
                   0x00,
                   0x17, 0xFC, // DAC
                   0x00,       // low byte of the level code, below
                   0x00,
                   0x01, 0x00};
    expected[28] = static_cast<std::uint8_t>(rig.module.levelCode(5) & 0xFF);
    EXPECT_EQ(requestBytes(rig.builder->pointRequest(hand.at(300, 1, 1, 0))), expected);
}

TEST(PelvarPointRecords, HeadOfPoint256AndTheReceiverPort)
{
    for (const auto& [model, revision] : {std::pair{"hb9382", 2}, std::pair{"tyc5471", 1}, std::pair{"tyc7293", 1}}) {
        SCOPED_TRACE(model);
        PelvarRig rig(model, revision);
        PelvarPlan hand(300, counting(0x10), counting(0x20), {0, 0});
        const Bytes r = requestBytes(rig.builder->pointRequest(hand.at(256, 0, 0, 1)));
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[1], 0x10);
        EXPECT_EQ(r[30], 0x01);
        EXPECT_EQ(r[31], 0x00);
    }
}

TEST(PelvarPointRecords, PortsAndPointsOutsideThePlanThrow)
{
    for (const auto& [model, revision] : {std::pair{"hb9382", 2}, std::pair{"tyc5471", 1}, std::pair{"tyc7293", 2}}) {
        SCOPED_TRACE(model);
        PelvarRig rig(model, revision);
        PelvarPlan hand(10, counting(0x10), counting(0x20), {0, 0});
        EXPECT_THROW(rig.builder->pointRequest(hand.at(0, 0, 0, 2)), std::out_of_range);
        EXPECT_THROW(rig.builder->pointRequest(hand.at(0, 0, 2, 0)), std::out_of_range);
        EXPECT_THROW(rig.builder->pointRequest(hand.at(10, 0, 0, 0)), std::out_of_range);
        EXPECT_THROW(rig.builder->pointRequest(hand.at(-1, 0, 0, 0)), std::out_of_range);
        EXPECT_THROW(rig.builder->configurationRequest(hand.at(10, 0, 0, 0), std::nullopt), std::out_of_range);
        EXPECT_NO_THROW(rig.builder->pointRequest(hand.at(9, 1, 1, 1)));
    }
}

TEST(PelvarSetupRecords, FrameOfThePointSetupRecord)
{
    PelvarRig rig("hb9382", 2);
    PelvarPlan hand(3, LegacyDivider{}, LegacyDivider{}, {0, 0});
    // First point, all flags clear: 2000 counts; IF code of 1 kHz; 10 ms of extra settle, 100000 counts.
    const Bytes expected{0xFC, 0xFF, 0xD0, 0x07, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x02, 0xA0, 0x86, 0x01, 0x00, 0, 0,
                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0};
    EXPECT_EQ(requestBytes(rig.builder->configurationRequest(hand.at(0, 1, 1, 1), std::nullopt)), expected);
}

// The settle rules as one table: model, settings of this and the previous point, delay, expected counts.
struct SettleCase
{
    const char* name;
    const char* model;
    int revision;
    std::uint8_t rfByte6;
    bool first;
    std::uint8_t previousRfByte6;
    double delay;
    std::uint32_t settle;
    std::uint32_t extra;
};

class PelvarSettle : public ::testing::TestWithParam<SettleCase>
{
};

TEST_P(PelvarSettle, CountsOfThePoint)
{
    const SettleCase& c = GetParam();
    PelvarRig rig(c.model, c.revision);
    LegacyDivider rf;
    rf.bytes[6] = c.rfByte6;
    LegacyDivider rfq;
    rfq.bytes[6] = c.previousRfByte6;
    PelvarPlan hand(2, rfq, LegacyDivider{}, {0, 0});
    hand.set(0, 1, rf, LegacyDivider{});
    hand.remake();
    hand.plan.delay[1] = c.delay;
    std::optional<PointDescriptor> previous;
    if (!c.first)
        previous = hand.at(0, 0, 0, 0);
    EXPECT_EQ(rig.builder->settleCount(hand.at(1, 0, 0, 0), previous), c.settle);
    EXPECT_EQ(rig.builder->extraSettle(), c.extra);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PelvarSettle,
    ::testing::Values(
        // OB93822: the largest of 20, 10, 200 and 20 us on a first point; 10 ms of extra settle.
        SettleCase{"OB93822FirstPoint", "hb9382", 2, 0x00, true, 0x00, 0, 2000, 100000},
        SettleCase{"OB93822LowSourceFirst", "hb9382", 2, 0x10, true, 0x00, 0, 3000, 100000},
        SettleCase{"OB93822Unchanged", "hb9382", 2, 0x00, false, 0x00, 0, 0, 100000},
        SettleCase{"OB93822DelayToTheNearest", "hb9382", 2, 0x00, false, 0x00, 1.25e-6, 13, 100000},
        SettleCase{"OB93822MixSelectChange", "hb9382", 2, 0x40, false, 0x00, 0, 100, 100000},
        SettleCase{"OB93822MixChange", "hb9382", 2, 0x80, false, 0x00, 0, 2000, 100000},
        SettleCase{"OB93822LowFrequency", "hb9382", 2, 0x20, false, 0x20, 0, 500, 100000},
        // P5471: entering low source costs 1000 us; 10 ms of extra settle.
        SettleCase{"P5471LowSourceFirst", "tyc5471", 1, 0x10, true, 0x00, 0, 10000, 100000},
        SettleCase{"P5471FirstPoint", "tyc5471", 1, 0x00, true, 0x00, 0, 2000, 100000},
        SettleCase{"P5471StayingLowSource", "tyc5471", 1, 0x10, false, 0x10, 0, 3000, 100000},
        SettleCase{"P5471DividerChange", "tyc5471", 1, 0x01, false, 0x00, 0, 1000, 100000},
        SettleCase{"P5471DelayTruncated", "tyc5471", 1, 0x00, false, 0x00, 1.25e-6, 12, 100000},
        // U7293 revision 1: 1000 ns and 20000 ns apply, the 15000, 50000 and 1000000 ns terms are 0.
        SettleCase{"U7293FirstRevisionFirstPoint", "tyc7293", 1, 0x00, true, 0x00, 0, 200, 2000},
        SettleCase{"U7293FirstRevisionUnchanged", "tyc7293", 1, 0x00, false, 0x00, 0, 10, 2000},
        SettleCase{"U7293LaterRevisionFirstPoint", "tyc7293", 2, 0x00, true, 0x00, 0, 10000, 2000},
        SettleCase{"U7293LowSource", "tyc7293", 2, 0x10, false, 0x10, 0, 1000, 2000},
        SettleCase{"U7293LowFrequency", "tyc7293", 2, 0x20, false, 0x20, 0, 200, 2000},
        SettleCase{"U7293DoublerChange", "tyc7293", 2, 0x08, false, 0x00, 0, 200, 2000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PelvarSettle, LockTimeCountsOfEachModel)
{
    PelvarRig ob("hb9382", 2);
    const auto& b93822 = static_cast<const OB93822RequestBuilder&>(*ob.builder);
    EXPECT_EQ(b93822.counts(Synthesizer93822::lowSourceLockTime), 3000u);
    EXPECT_EQ(b93822.counts(Synthesizer93822::lowFrequencyLockTime), 500u);
    EXPECT_EQ(b93822.counts(Synthesizer93822::dividerChangeLockTime), 200u);
    EXPECT_EQ(b93822.counts(Synthesizer93822::mixSelectChangeLockTime), 100u);
    EXPECT_EQ(b93822.counts(Synthesizer93822::mixChangeLockTime), 2000u);
    EXPECT_EQ(b93822.counts(1.0), 100000u); // held at 100000
    PelvarRig p("tyc5471", 1);
    const auto& b5471 = static_cast<const P5471RequestBuilder&>(*p.builder);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::lowSourceLockTime), 3000u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::lowFrequencyLockTime), 500u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::lowSourceEntryLockTime), 10000u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::doublerChangeLockTime), 2000u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::dividerChangeLockTime), 1000u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::levelChangeLockTime), 10000u);
    EXPECT_EQ(b5471.counts(P5471Synthesizer::pointLockTime), 100000u);
    EXPECT_EQ(b5471.counts(1e7), 100000u);
    PelvarRig u("tyc7293", 2);
    const auto& b7293 = static_cast<const U7293RequestBuilder&>(*u.builder);
    EXPECT_EQ(b7293.counts(1000000), 10000u);
    EXPECT_EQ(b7293.counts(1e9), 10000000u); // no clamp
}

TEST(PelvarSettle, LevelRangeChangeOfOB93822AndLevelChangeOfP5471)
{
    // OB93822: a change of bit 7 of the level code costs at least 20 us after the delay.
    PelvarRig ob("hb9382", 2);
    PelvarPlan hand(2, LegacyDivider{}, LegacyDivider{}, {0, 0});
    int high = -1;
    for (int step = 0; step < 64 && high < 0; ++step)
        if ((ob.module.levelCode(step) & 0x80) != (ob.module.levelCode(0) & 0x80))
            high = step;
    if (high >= 0) {
        hand.plan.powerCodes[hand.plan.at(1, 0)].level = static_cast<std::int16_t>(high);
        EXPECT_EQ(ob.builder->settleCount(hand.at(1, 0, 0, 0), hand.at(0, 0, 0, 0)), 200u);
    }
    // P5471: staying in low source with another level code of the receiver-frequency port: 1000 us.
    PelvarRig p("tyc5471", 1);
    LegacyDivider low;
    low.bytes[6] = 0x10;
    PelvarPlan lowPlan(2, low, LegacyDivider{}, {0, 0});
    int other = 1;
    while (other < 64 && p.module.levelCode(other) == p.module.levelCode(0))
        ++other;
    ASSERT_LT(other, 64);
    lowPlan.plan.powerCodes[lowPlan.plan.at(1, 1)].level = static_cast<std::int16_t>(other);
    EXPECT_EQ(p.builder->settleCount(lowPlan.at(1, 0, 0, 1), lowPlan.at(0, 0, 0, 1)), 10000u);
    EXPECT_EQ(p.builder->settleCount(lowPlan.at(1, 0, 0, 0), lowPlan.at(0, 0, 0, 0)), 3000u);
}

TEST(PelvarSetupRecords, IfBandwidthCodeFollowsTheSynthesizerRule)
{
    PelvarRig p("tyc5471", 1);
    PelvarPlan hand(1, LegacyDivider{}, LegacyDivider{}, {0, 0});
    hand.plan.ifbw[0] = 100e3;
    hand.plan.portFrequency[hand.plan.at(0, 1)] = 1.3e6; // rule P: 30 kHz
    const Bytes r = requestBytes(p.builder->configurationRequest(hand.at(0, 0, 0, 1), std::nullopt));
    EXPECT_EQ(r[8], 0x1E);
    EXPECT_EQ(r[9], 0x03);
    EXPECT_EQ(r[6], 0x00);
}
