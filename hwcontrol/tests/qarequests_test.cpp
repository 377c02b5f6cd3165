// The Qa request records: the control records of the shared base, the Vi4817 point and point-setup records
// from hand-made divider records and power codes, golden bytes from the record tables.
#include <sdk/devicespec.h>
#include <sdk/familypowermodules.h>
#include <sdk/familysynthesizers.h>
#include <sdk/qarequestbuilder.h>
#include <sdk/vi4817registers.h>
#include <sdk/vi4817requestbuilder.h>

#include <gtest/gtest.h>

#include "streambytes.h"

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::requestBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 32-byte record: the given leading bytes, the rest zero.
Bytes qaRecord(std::initializer_list<std::uint8_t> lead, std::initializer_list<std::pair<int, std::uint8_t>> at = {})
{
    Bytes record(lead);
    record.resize(32, 0);
    for (auto [offset, value] : at)
        record[static_cast<std::size_t>(offset)] = value;
    return record;
}

TEST(QaRequestBase, ControlRecordsHoldTheirCodesAndArgumentsOnly)
{
    QaRequestBuilder builder;
    struct Case
    {
        std::string name;
        std::function<RequestSpan()> build;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {"stop", [&] { return builder.stopRequest(); }, qaRecord({0xFF, 0xFF})},
        {"start", [&] { return builder.startRequest(); }, qaRecord({0xFE, 0xFF})},
        {"mode", [&] { return builder.modeRequest(0x5A); }, qaRecord({0xF2, 0xFF, 0x5A})},
        {"marker", [&] { return builder.markerRequest(0x1234); }, qaRecord({0xFB, 0xFF, 0x34, 0x12})},
        {"option", [&] { return builder.optionRequest(0x07); }, qaRecord({0xF8, 0xFF, 0x07})},
        {"frequency adjustment", [&] { return builder.frequencyAdjustRequest(0x81); },
         qaRecord({0xF1, 0xFF, 0x81})},
        {"calibration mode", [&] { return builder.calibrationModeRequest(1, 3); },
         qaRecord({0xEE, 0xFF, 0x01, 0x03})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(requestBytes(c.build()), c.expected);
    }
}

TEST(QaRequestBase, FractionsHdrAndRfOutputAreAbsent)
{
    QaRequestBuilder builder;
    EXPECT_TRUE(builder.fractionsRequest(1, 0.1, 0.2, 0.3, 0.4).empty());
    EXPECT_TRUE(builder.hdrRequest(true, HdrThresholds{}).empty());
    EXPECT_TRUE(builder.beginRequest(std::nullopt, nullptr).empty());
    EXPECT_EQ(builder.rfOutControl(), nullptr);
}

TEST(QaRequestBase, RecordsKeepTheirOwnBytesUntilReset)
{
    QaRequestBuilder builder;
    builder.calibrationModeRequest(1, 3);
    // A second request of the kind rewrites only its code and arguments.
    EXPECT_EQ(requestBytes(builder.calibrationModeRequest(0, 3)), qaRecord({0xEE, 0xFF, 0x00, 0x03}));
    builder.modeRequest(9);
    EXPECT_EQ(requestBytes(builder.stopRequest()), qaRecord({0xFF, 0xFF}));
}

TEST(QaRequestBase, PointIndexSplitsAt65280)
{
    struct Case
    {
        std::uint32_t point;
        std::uint16_t head;
        std::uint16_t high;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{65279, 0xFEFF, 0}, Case{65280, 0, 1}, Case{130565, 5, 2}}) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(QaRequestBuilder::pointHead(c.point), c.head);
        EXPECT_EQ(QaRequestBuilder::pointIndexHigh(c.point), c.high);
    }
}

// A Vi4817 divider record with a distinct value in every field.
Vi4817Div handMadeDiv()
{
    Vi4817Div div;
    div.lo.fraction = 0x11223344;
    div.lo.n = 0x55;
    div.lo.direct = 1;
    div.lo.referenceIndex = 6;
    div.lo.dividerCode = 0x0C;
    div.lo.core = 5;
    div.lo.highVco = 1;
    div.lo.tableByte = 0x66;
    div.lo.capCode = 0x1A5;
    div.lo.level = 0x2B;
    div.lo.control = 0x0FFF; // not sent
    div.lo.ddsWord = 0xDEADBEEF; // not sent
    div.rf.fraction = 0x8899AABB;
    div.rf.n = 0x31;
    div.rf.direct = 0;
    div.rf.referenceIndex = 3;
    div.rf.dividerCode = 0x02;
    div.rf.core = 3;
    div.rf.highVco = 0;
    div.rf.tableByte = 0x44;
    div.rf.capCode = 0x0F0;
    div.rf.level = 0x14;
    div.rf.control = 0x0014;
    div.rf.ddsWord = 0x80000000;
    div.ifCode = 2;
    return div;
}

struct Vi4817Plan
{
    SweepPlan plan;
    std::array<double, 4> ifbw{10, 100, 1000, 10000};
    DeviceSpec spec;

    explicit Vi4817Plan(int points, Vi4817Div div = handMadeDiv(), PowerCodes codes = {0x7E00, 0x1234})
    {
        spec.ifbwValues = ifbw;
        plan.portCount = 2;
        for (int i = 0; i < points; ++i) {
            plan.frequency.push_back(1e9);
            plan.delay.push_back(0.0);
            plan.ifbw.push_back(1000);
            for (int p = 0; p < 2; ++p) {
                plan.portFrequency.push_back(1e9);
                plan.portPower.push_back(0);
                plan.powerCodes.push_back(codes);
            }
        }
        std::array<std::uint8_t, sizeof(Vi4817Div)> bytes{};
        std::memcpy(bytes.data(), &div, sizeof div);
        auto dividers = std::make_shared<FixedDividers<sizeof(Vi4817Div)>>(
            std::vector<std::array<std::uint8_t, sizeof(Vi4817Div)>>(static_cast<std::size_t>(points), bytes));
        plan.portDividers = {dividers, dividers};
    }
    PointDescriptor at(int point, int source = 0, int receiver = 1) const
    {
        return PointDescriptor{point, source, source, receiver, &plan};
    }
};

struct Vi4817Modules
{
    Vi4817Synthesizer synthesizer;
    Vi4817PowerModule powerModule{synthesizer.ddsDetector().watcher()};
};

// Offsets 24..25 of the golden record by output mode: the control word 0x0014 with bits 1 and 2 set as the
// mode says, bits 0..8 only, ORed with the level word 0x7E00.
TEST(Vi4817RequestBuilder, PointRecordIsPackedFromTheDividerRecordAndPowerCode)
{
    struct Case
    {
        int outputControl;
        int mode;
        std::uint8_t controlLow;
    };
    // 0x14: mode 0 -> 0x12, mode 1 -> 0x14, mode 2 -> 0x10, mode 7 -> 0x14; outputControl 0 means mode 0.
    const std::vector<Case> cases = {{1, 0, 0x12}, {1, 1, 0x14}, {1, 2, 0x10}, {1, 7, 0x14}, {0, 2, 0x12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "control " << c.outputControl << " mode " << c.mode);
        Vi4817Modules modules;
        modules.powerModule.settings().setOutputControl(c.outputControl);
        modules.powerModule.settings().setOutputMode(c.mode);
        Vi4817Plan fixture(65282);
        Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
        const Bytes expected = {
            0x01, 0x00,             // head: 65281 mod 65280
            0x44, 0x33, 0x22, 0x11, // LO fraction
            0x55,                   // LO N
            0x99,                   // LO direct 1, reference 6, IF code 2
            0xDC,                   // LO divider 12, core 5, high VCO
            0x66,                   // LO table byte
            0xA5, 0xAD,             // LO capacitor 0x1A5, level 0x2B << 10
            0xBB, 0xAA, 0x99, 0x88, // RF fraction
            0x31,                   // RF N
            0x8C,                   // RF direct 0, reference 3, IF code 2
            0x32,                   // RF divider 2, core 3
            0x44,                   // RF table byte
            0xF0, 0x50,             // RF capacitor 0x0F0, level 0x14 << 10
            0x34, 0x12,             // DAC code
            c.controlLow, 0x7E,     // control word | level word
            0x00, 0x00, 0x00, 0x80, // DDS word
            0x01, 0x00,             // index high
        };
        EXPECT_EQ(requestBytes(builder.pointRequest(fixture.at(65281))), expected);
    }
}

TEST(Vi4817RequestBuilder, ControlWordKeepsBitsZeroToEightOfTheSetting)
{
    Vi4817Modules modules;
    Vi4817Div div = handMadeDiv();
    div.rf.control = 0xFFFF;
    Vi4817Plan fixture(1, div, PowerCodes{static_cast<std::int16_t>(0x8200), 0});
    Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
    const Bytes record = requestBytes(builder.pointRequest(fixture.at(0)));
    // Mode 0: bit 1 set, bit 2 clear; bits 9..15 from the level word only.
    EXPECT_EQ(record[24], 0xFB);
    EXPECT_EQ(record[25], 0x83);
}

TEST(Vi4817RequestBuilder, LoComesFromTheReceiverPortAndRfFromTheSourcePort)
{
    Vi4817Modules modules;
    Vi4817Plan fixture(1);
    Vi4817Div other = handMadeDiv();
    other.lo.n = 0x77;
    other.rf.n = 0x78;
    other.ifCode = 1;
    std::array<std::uint8_t, sizeof(Vi4817Div)> bytes{};
    std::memcpy(bytes.data(), &other, sizeof other);
    fixture.plan.portDividers[1] = std::make_shared<FixedDividers<sizeof(Vi4817Div)>>(
        std::vector<std::array<std::uint8_t, sizeof(Vi4817Div)>>{bytes});
    Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
    const Bytes record = requestBytes(builder.pointRequest(fixture.at(0, 0, 1)));
    EXPECT_EQ(record[6], 0x77);
    EXPECT_EQ(record[16], 0x31);
    // The IF code is the source record's.
    EXPECT_EQ(record[7] >> 6, 2);
    EXPECT_EQ(record[17] >> 6, 2);
}

TEST(Vi4817RequestBuilder, PortOrPointOutsideThePlanThrowsAndWritesNothing)
{
    Vi4817Modules modules;
    Vi4817Plan fixture(3);
    Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
    const Bytes before = requestBytes(builder.pointRequest(fixture.at(1)));
    struct Case
    {
        std::string name;
        PointDescriptor point;
    };
    const std::vector<Case> cases = {{"source port 2", fixture.at(0, 2, 1)},
                                     {"receiver port 2", fixture.at(0, 0, 2)},
                                     {"negative port", fixture.at(0, -1, 1)},
                                     {"point at the count", fixture.at(3)},
                                     {"negative point", fixture.at(-1)},
                                     {"no plan", PointDescriptor{0, 0, 0, 1, nullptr}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(builder.pointRequest(c.point), std::out_of_range);
        EXPECT_THROW(builder.configurationRequest(c.point, std::nullopt), std::out_of_range);
    }
    EXPECT_EQ(requestBytes(builder.pointRequest(fixture.at(1))), before);
}

TEST(Vi4817RequestBuilder, IfBandwidthIsLimitedByAThirdOfThePortFrequency)
{
    const std::array<double, 4> list{10, 100, 1000, 10000};
    struct Case
    {
        double portFrequency;
        double requested;
        double chosen;
    };
    const std::vector<Case> cases = {
        {3000, 1000, 1000},    // exactly three times: kept
        {2999, 1000, 100},     // largest listed under a third
        {301, 1000, 100},      // 301 > 300
        {300, 1000, 10},       // 300 is not above 3 x 100
        {20, 1000, 10},        // none under a third: the first entry
        {1e9, 10000, 10000},   // far above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.portFrequency << " Hz, " << c.requested << " Hz");
        EXPECT_EQ(Vi4817RequestBuilder::chooseIfBandwidth(list, c.portFrequency, c.requested), c.chosen);
    }
    EXPECT_EQ(Vi4817RequestBuilder::chooseIfBandwidth({}, 20, 1000), 1000);
}

TEST(Vi4817RequestBuilder, SetupRecordHoldsTheBandwidthIndexAndSettleTime)
{
    Vi4817Modules modules;
    Vi4817Plan fixture(2);
    Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
    fixture.plan.delay = {0.001, 0.0};
    fixture.plan.ifbw = {1000, 1000};
    // 1 ms plus the 20 us synthesis settle time; bandwidth 1000 Hz is entry 2.
    EXPECT_EQ(requestBytes(builder.configurationRequest(fixture.at(0), std::nullopt)),
              qaRecord({0xFC, 0xFF, 0x02, 0x00, 0xFC, 0x03}));
    // 5000 Hz is not listed: the index stays 2.
    fixture.plan.ifbw[1] = 5000;
    EXPECT_EQ(requestBytes(builder.configurationRequest(fixture.at(1), fixture.at(0))),
              qaRecord({0xFC, 0xFF, 0x02, 0x00, 0x14, 0x00}));
}

TEST(Vi4817RequestBuilder, SettleTimeSaturatesInsteadOfWrapping)
{
    Vi4817Modules modules;
    Vi4817Plan fixture(1);
    Vi4817RequestBuilder builder(&fixture.spec, &modules.powerModule, &modules.synthesizer);
    struct Case
    {
        double delay;
        std::uint16_t settle;
    };
    for (const Case& c : {Case{0.0655, 65520}, Case{0.07, 65535}, Case{0.1, 65535}, Case{1e6, 65535},
                          Case{-1.0, 20}}) {
        SCOPED_TRACE(c.delay);
        fixture.plan.delay[0] = c.delay;
        const Bytes record = requestBytes(builder.configurationRequest(fixture.at(0), std::nullopt));
        EXPECT_EQ(record[4] | (record[5] << 8), c.settle);
    }
}

TEST(Vi4817Registers, FieldFunctionsPackTheControlAndAttenuatorWords)
{
    EXPECT_EQ(vi4817::attenuatorBits(31.5), 0x7E00);
    EXPECT_EQ(vi4817::attenuatorBits(32.0), 0);
    EXPECT_EQ(vi4817::attenuatorBits(-0.5), 0);
    EXPECT_EQ(vi4817::attenuatorBits(20.0), 0x2200);
    EXPECT_EQ(vi4817::attenuatorBitsFromCode(40), 0x2200);
    EXPECT_EQ(vi4817::attenuatorBitsFromCode(64), 0);
    EXPECT_EQ(vi4817::dbToCode(-1.0), 0);
    EXPECT_EQ(vi4817::dbToCode(10.25), 21);

    struct FilterCase
    {
        int filter;
        std::uint32_t before;
        std::uint32_t after;
    };
    for (const FilterCase& c : {FilterCase{3, 0x18, 0x01}, FilterCase{0, 0x09, 0x10}, FilterCase{1, 0x11, 0x08},
                                FilterCase{2, 0x19, 0x00}, FilterCase{4, 0x19, 0x19}, FilterCase{-1, 0x08, 0x08}}) {
        SCOPED_TRACE(c.filter);
        std::uint32_t word = c.before;
        vi4817::setRfFilterBits(word, c.filter);
        EXPECT_EQ(word, c.after);
    }
    std::uint32_t word = 0xFFFF;
    vi4817::setHighBits(word, 0x8200);
    EXPECT_EQ(word, 0x83FFu);
    std::uint32_t capacitor = 0;
    vi4817::setCapacitorBit(capacitor, 0, false);
    vi4817::setCapacitorBit(capacitor, 1, false);
    vi4817::setCapacitorBit(capacitor, 2, false);
    EXPECT_EQ(capacitor, 0x61u);
    vi4817::setCapacitorBit(capacitor, 1, true);
    EXPECT_EQ(capacitor, 0x21u);
    std::uint16_t flag = 0x0200;
    vi4817::setBit15(flag, true);
    EXPECT_EQ(flag, 0x8200);
    std::uint32_t bit8 = 0x14;
    vi4817::setBit8(bit8, true);
    EXPECT_EQ(vi4817::lowWord(bit8), 0x114);
}

} // namespace
