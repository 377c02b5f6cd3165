// The ZE3146 request builders over a hand-made plan: point and setup records byte by byte, the band table
// and IF limits of the IF code, the level byte, the lock counts, the coefficient request, the sample
// positions of the N-port power calibration, and the module assembly by port count.
#include <sdk/devicespec.h>
#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/familypowermodules.h>
#include <sdk/familysynthesizers.h>
#include <sdk/vnausbdeviceravuvi.h>
#include <sdk/vnausbdeviceze3146.h>
#include <sdk/ze3146connectors.h>
#include <sdk/ze3146requestbuilder.h>

#include <asio/system_executor.hpp>
#include <gtest/gtest.h>

#include "streambytes.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::requestBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Ends the test with an exception naming the model when the registry has no such record, so
// callers can use the reference without a null check.
const DeviceSpec& zeModel(const char* model, int revision)
{
    const DeviceSpec* s =
        deviceSpecRegistry().findByModelAndRevision(Model(model), static_cast<std::uint8_t>(revision));
    if (!s)
        throw std::runtime_error(std::string("no record of ") + model);
    return *s;
}

// A plan of N ports and `points` points at `frequency`; per port a divider set of 24-byte records (source
// register record at 0, LO at 12), every byte `port x 16 + offset` so that each byte names its origin.
struct ZePlan
{
    ZePlan(int ports, int points, double frequency = 1e9)
    {
        plan.portCount = ports;
        const auto n = static_cast<std::size_t>(points);
        // Per-point vectors get n entries, per-port ones n x ports: 70001 points on 16 ports make
        // 1,120,016 cells.
        const auto cells = n * static_cast<std::size_t>(ports);
        plan.frequency.assign(n, frequency);
        plan.delay.assign(n, 0.0);
        plan.ifbw.assign(n, 1000.0);
        plan.portFrequency.assign(cells, frequency);
        plan.portPower.assign(cells, 0.0);
        plan.powerCodes.assign(cells, PowerCodes{});
        records.resize(static_cast<std::size_t>(ports));
        for (int p = 0; p < ports; ++p) {
            FixedDividers<24>::Record r{};
            // Port 5's LO record, for example, starts with 5 x 16 + 12 = 92, which is the first LO
            // byte the point record test expects.
            for (std::size_t b = 0; b < 24; ++b)
                r[b] = static_cast<std::uint8_t>(p * 16 + b);
            records[static_cast<std::size_t>(p)].assign(n, r);
        }
        remake();
    }
    // Rebuilds the divider sets from `records`; a test that edits `records` calls it afterwards.
    // Clearing first keeps one set per port, in port order.
    void remake()
    {
        plan.portDividers.clear();
        for (const auto& r : records)
            plan.portDividers.push_back(std::make_shared<FixedDividers<24>>(r));
    }
    // The descriptor carries the address of this object's plan, so the ZePlan has to stay alive
    // and in place while the descriptor is used. Nothing is range-checked here, which lets the
    // tests ask for a port or point just past the end.
    PointDescriptor at(int point, int source, int sourceFrequencyPort, int receiverFrequencyPort) const
    {
        return {point, source, sourceFrequencyPort, receiverFrequencyPort, &plan};
    }
    SweepPlan plan;
    std::vector<std::vector<FixedDividers<24>::Record>> records;
};

// Members are built in declaration order, and each later one needs the earlier: caps reads spec,
// and module takes the addresses of both. Keep that order. spec is a copy, so a test may change a
// field of it without touching the registry record.
struct ZeRig
{
    explicit ZeRig(const char* model) : spec(zeModel(model, 2)), caps(spec), module(&spec, &caps) {}
    DeviceSpec spec;
    DeviceCapabilities caps;
    ZE3146PowerModule<16> module;
};

} // namespace

// The source port (3), source frequency port (4) and receiver frequency port (5) all differ, so a
// builder that takes a record or power code from the wrong port gives other bytes. The whole
// request is 4 + 12 + 12 + 4 = 32 bytes.
TEST(ZE3146PointRecords, HeadRegisterRecordsDacAndLevel)
{
    ZeRig rig("lof3146_16");
    ZE3146RequestBuilder<16> builder(&rig.module, nullptr, &rig.caps);
    // The last index, 70000, is 0x011170 and so needs a third byte: the request begins 0x70, 0x11,
    // 0x01, low byte first.
    ZePlan hand(16, 70001);
    // Only the cell of source port 3 gets codes. The other cells stay at their defaults, so
    // reading the power from port 4 or 5 would show up in the last four bytes.
    hand.plan.powerCodes[hand.plan.at(70000, 3)] = PowerCodes{30, 1000};
    const Bytes r = requestBytes(builder.pointRequest(hand.at(70000, 3, 4, 5)));
    Bytes expected{0x70, 0x11, 0x01, 0x53};
    for (std::uint8_t b = 12; b < 24; ++b) // LO record of port 5
        expected.push_back(static_cast<std::uint8_t>(5 * 16 + b));
    for (std::uint8_t b = 0; b < 12; ++b) // source record of port 4
        expected.push_back(static_cast<std::uint8_t>(4 * 16 + b));
    // The expected value comes from the same module the builder uses. This checks that the code is
    // passed on low byte first, not that the conversion itself gives a particular number.
    const std::int32_t dac = rig.module.dacCode(1000);
    expected.push_back(static_cast<std::uint8_t>(dac & 0xFF));
    expected.push_back(static_cast<std::uint8_t>((dac >> 8) & 0xFF));
    expected.push_back(0x98); // level index 30
    expected.push_back(0x00);
    EXPECT_EQ(r, expected);
    // The plan holds ports 0 to 15 and points 0 to 70000, so 16 and 70001 are the first values out
    // of range.
    EXPECT_THROW(builder.pointRequest(hand.at(0, 16, 0, 0)), std::out_of_range);
    EXPECT_THROW(builder.pointRequest(hand.at(70001, 0, 0, 0)), std::out_of_range);
}

// Pins the conversion from time to counts as a truncation after two divisions: rounding to nearest
// would send 14 instead of 13. The IF code 0x020A also goes out low byte first, as 0x0A, 0x02.
TEST(ZE3146SetupRecords, FirstPointAtAFiveMicrosecondTick)
{
    ZeRig rig("lof3146_4");
    rig.spec.delayResolution = 5e-6;
    ZE3146RequestBuilder<4> builder(nullptr, nullptr, &rig.caps);
    ZePlan hand(4, 2);
    // 70 us / 1000000 / 0.000005 evaluates just below 14: 13 counts; 200 us: 40 counts; IF code of 1 kHz.
    const Bytes expected{0xFC, 0xFF, 0xFF, 0xFF, 13, 0, 0, 0, 2, 0, 0x0A, 0x02, 40, 0, 0, 0,
                         0,    0,    0,    0,    0,  0, 0, 0, 0, 0, 0,    0,    0,  0, 0, 0};
    // Without a previous point the full 70 us lock time applies, which is 700 counts at the 100 ns
    // tick and 13 at this one.
    EXPECT_EQ(requestBytes(builder.configurationRequest(hand.at(0, 2, 2, 2), std::nullopt)), expected);
}

// Checks which changed divider byte asks for which wait between two points. At 100 ns per count,
// 100 counts are 10 us and 700 are 70 us.
TEST(ZE3146SetupRecords, LockCountRules)
{
    ZeRig rig("lof3146_4");
    ZE3146RequestBuilder<4> builder(nullptr, nullptr, &rig.caps); // 100 ns tick
    struct Change
    {
        const char* name;
        // LO bytes are named by their place in the LO half: offset 22 is LO byte 10, 17 is LO byte
        // 5 and 19 is LO byte 7.
        std::size_t byte; // within the 24-byte record: source 0..11, LO 12..23
        std::uint8_t before;
        std::uint8_t after;
        double frequency;
        std::uint32_t counts;
    };
    // Byte 10 asks for 700 counts and byte 7 for 300. Byte 5 asks for 500 only when it goes to or
    // from zero, so 3 to 7 stays at 100. Byte 6 asks for 200 below 350 MHz, with 350 MHz itself
    // already outside. Byte 11 adds nothing to the base of 100.
    const Change cases[] = {
        {"NothingChanged", 0, 0, 0, 1e9, 100},
        {"SourceByte10Set", 10, 0, 1, 1e9, 700},
        {"LoByte10Set", 22, 0, 1, 1e9, 700},
        {"SourceByte5FromZero", 5, 0, 3, 1e9, 500},
        {"SourceByte5ThreeToSeven", 5, 3, 7, 1e9, 100},
        {"LoByte5ToZero", 17, 4, 0, 1e9, 500},
        {"SourceByte6Below350MHz", 6, 1, 2, 349e6, 200},
        {"SourceByte6At350MHz", 6, 1, 2, 350e6, 100},
        {"LoByte7", 19, 1, 2, 1e9, 300},
        {"SourceByte11", 11, 1, 2, 1e9, 100},
    };
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        ZePlan hand(4, 3, c.frequency);
        // With every record zeroed, the one byte set below is the only difference between points 1
        // and 2.
        for (auto& set : hand.records)
            for (auto& r : set)
                r.fill(0);
        // Only port 1 changes, and the descriptors name it as receiver frequency port while the
        // source frequency port is 0. The source half of port 1's record is therefore expected to
        // count as well.
        hand.records[1][1][c.byte] = c.before;
        hand.records[1][2][c.byte] = c.after;
        hand.remake();
        EXPECT_EQ(builder.lockCount(hand.at(2, 0, 0, 1), hand.at(1, 0, 0, 1)), c.counts);
    }
    ZePlan hand(4, 3);
    // The untouched plan has the same record at every point, so 700 comes from the missing
    // previous point here, and from being point 0 in the next check, not from a changed byte.
    EXPECT_EQ(builder.lockCount(hand.at(0, 0, 0, 1), std::nullopt), 700u);
    EXPECT_EQ(builder.lockCount(hand.at(0, 0, 0, 1), hand.at(2, 0, 0, 1)), 700u); // point 0 always
}

TEST(ZE3146IfCode, BandTableAndLimits)
{
    using namespace ze3146;
    EXPECT_DOUBLE_EQ(clampByBandTable(451.5e3, 1000), 1000);   // ceiling 300 kHz
    EXPECT_DOUBLE_EQ(clampByBandTable(451.5e3, 500e3), 300e3);
    EXPECT_DOUBLE_EQ(clampByBandTable(450e3, 10e3), 1000);     // ceiling 1 kHz
    EXPECT_DOUBLE_EQ(clampByBandTable(299e3, 10e3), 10e3);     // below the table
    EXPECT_DOUBLE_EQ(clampByBandTable(744.9e6, 1e6), 300e3);   // the last entry, end inclusive
    EXPECT_DOUBLE_EQ(clampByBandTable(745e6, 1e6), 1e6);
    EXPECT_DOUBLE_EQ(clampByBandTable(5e6, 10e3), 10e3);       // in no range
    // The rows kept as given: 552-554 kHz among the 350 kHz rows, and 2833-2843 kHz behind 2820-2880 kHz.
    EXPECT_DOUBLE_EQ(clampByBandTable(553e3, 10e3), 1000);
    EXPECT_DOUBLE_EQ(clampByBandTable(2.835e6, 1e6), 100e3);
    // At 500 kHz both widths come out halved. At 7 MHz a ceiling of 140 kHz applies, so 100 kHz
    // passes unchanged, and at 20 MHz even 1 MHz does.
    EXPECT_DOUBLE_EQ(limitIfBandwidth(500e3, 2000), 1000);
    EXPECT_DOUBLE_EQ(limitIfBandwidth(500e3, 10000), 5000);
    EXPECT_DOUBLE_EQ(limitIfBandwidth(7e6, 1e6), 140e3);
    EXPECT_DOUBLE_EQ(limitIfBandwidth(7e6, 100e3), 100e3);
    EXPECT_DOUBLE_EQ(limitIfBandwidth(20e6, 1e6), 1e6);
    const DeviceSpec& spec = zeModel("lof3146_4", 2);
    // The low byte is the mantissa and the high byte a signed power of ten: 0x020A is 10 x 10^2 =
    // 1000, and 0xFF14 is 20 x 10^-1 = 2. A width of 0.2 Hz rounds to 0 and falls back to the
    // first supported value.
    EXPECT_EQ(encodeMantissaExponent(1000, spec), 0x020A);
    EXPECT_EQ(encodeMantissaExponent(1490, spec), 0x020A); // the largest supported not above
    EXPECT_EQ(encodeMantissaExponent(1.5, spec), 0xFF14); // rounded to 2 Hz first
    EXPECT_EQ(encodeMantissaExponent(1.4, spec), 0xFF0A);
    EXPECT_EQ(encodeMantissaExponent(0.2, spec), encodeMantissaExponent(spec.ifbwValues.front(), spec));
}

// Each index adds 4, with a jump at 24: 23 gives 4 x 23 = 0x5C, while 24 starts again at 0x80.
// Index 30 is 0x80 + 4 x 6 = 0x98 and 55, the last, is 0x80 + 4 x 31 = 0xFC. Anything outside 0 to
// 55 takes the nearer end.
TEST(ZE3146LevelByte, TableAndClamp)
{
    using ze3146::encodeLevelByte;
    EXPECT_EQ(encodeLevelByte(0), 0x00);
    EXPECT_EQ(encodeLevelByte(5), 0x14);
    EXPECT_EQ(encodeLevelByte(23), 0x5C);
    EXPECT_EQ(encodeLevelByte(24), 0x80);
    EXPECT_EQ(encodeLevelByte(30), 0x98);
    EXPECT_EQ(encodeLevelByte(55), 0xFC);
    EXPECT_EQ(encodeLevelByte(56), 0xFC);
    EXPECT_EQ(encodeLevelByte(1000), 0xFC);
    EXPECT_EQ(encodeLevelByte(-3), 0x00);
}

TEST(ZE3146SamplePositions, BaseAndHandWorkedLayouts)
{
    using namespace ze3146;
    // The two arrays pair up by index, and the loop bound of 6 must follow their length. The bases
    // equal 25 x ports + 98, for example 25 x 8 + 98 = 298.
    const int ports[] = {6, 8, 10, 12, 14, 16};
    const std::int32_t bases[] = {248, 298, 348, 398, 448, 498};
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(ports[i]);
        EXPECT_EQ(sampleBase(ports[i]), bases[i]);
        // v = 3 and everything else 0 leaves the base alone.
        EXPECT_EQ(samplePosition(ports[i], {0, 0, 3, 0, 0}, 0, 0), (SamplePosition{bases[i], 0}));
    }
    // m 5, e 1, v 2, t 3, s 7, a 2, b 1 on 8 ports: 1 x 10 + 3 x 10 + 10 + 302 + 14 + 2 + 10 x 1.
    EXPECT_EQ(samplePosition(8, {5, 1, 2, 3, 7}, 2, 1), (SamplePosition{378, 0}));
    // m 4, e 0, v 5, t 2, s 3, a 1, b 9 on 16 ports: 2 x 8 + 3 x 8 + 8 + 498 + 3; extra 2t.
    EXPECT_EQ(samplePosition(16, {4, 0, 5, 2, 3}, 1, 9), (SamplePosition{549, 4}));
}

// The four values go out as third, fourth, first, second. The index 300 is 256 + 44, and 44 is
// expected with the three bytes after it zero. The last eight bytes must be zero too.
TEST(ZE3146Coefficients, SinglesInTheirOrderAndNoStaleBytes)
{
    ZeRig rig("lof3146_4");
    ZE3146RequestBuilder<4> builder(nullptr, nullptr, &rig.caps);
    const Bytes r = requestBytes(builder.buildCoefficientRequest(300, {1.0, 2.0, 3.0, 4.0}));
    ASSERT_EQ(r.size(), 32u);
    Bytes expected{0xEF, 0xFF, 0xFF, 0xFF, 44, 0, 0, 0,
                   0x00, 0x00, 0x40, 0x40,  // 3.0f
                   0x00, 0x00, 0x80, 0x40,  // 4.0f
                   0x00, 0x00, 0x80, 0x3F,  // 1.0f
                   0x00, 0x00, 0x00, 0x40,  // 2.0f
                   0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(r, expected);
    // The HDR request of the family goes out in the same form.
    const Bytes hdr = requestBytes(builder.hdrRequest(true, HdrThresholds{0.5, 0.25, 1.0, 2.0}));
    EXPECT_EQ(hdr[4], 1);
    // Byte 8 starts the first single, so the third threshold, 1.0, is expected there: the same
    // order as above. The copy avoids reading a float through a byte pointer.
    float third = 0;
    std::memcpy(&third, hdr.data() + 8, 4);
    EXPECT_EQ(third, 1.0f);
}

// A port count without modules must leave every pointer empty, not just some of them. For 16 ports
// the casts check that the port-count templates were made for 16.
TEST(ZE3146Assembly, ModulesByPortCount)
{
    for (int ports : {5, 3, 18, 0}) {
        SCOPED_TRACE(ports);
        // A copy, so that changing the port count leaves the registry's record as it was for other
        // tests.
        DeviceSpec spec = zeModel("lof3146_4", 2);
        spec.portCount = static_cast<std::uint32_t>(ports);
        const DeviceCapabilities caps(spec);
        const auto set = ze3146::createModulesForPortCount(nullptr, asio::system_executor(), &caps);
        EXPECT_FALSE(set.powerModule || set.synthesizer || set.requestBuilder || set.vcoCalibrator ||
                     set.connectors || set.hdrThresholdProvider);
    }
    const DeviceSpec& spec = zeModel("lof3146_16", 2);
    const DeviceCapabilities caps(spec);
    const auto set = ze3146::createModulesForPortCount(nullptr, asio::system_executor(), &caps);
    const auto* module = dynamic_cast<ZE3146PowerModule<16>*>(set.powerModule.get());
    // Stops the test here if the cast gave null, because the next line dereferences the module.
    ASSERT_TRUE(module);
    EXPECT_EQ(module->configuration().ifswCoeff.size(), 192u);
    EXPECT_TRUE(dynamic_cast<Synthesizer3146*>(set.synthesizer.get()));
    EXPECT_TRUE(dynamic_cast<ZE3146RequestBuilder<16>*>(set.requestBuilder.get()));
    EXPECT_TRUE(dynamic_cast<VcoCalibrator*>(set.vcoCalibrator.get()));
    EXPECT_TRUE(dynamic_cast<ZE3146Connectors*>(set.connectors.get()));
    EXPECT_TRUE(dynamic_cast<HdrThresholdProviderZE3146*>(set.hdrThresholdProvider.get()));
}

// Clearing one returned map must affect neither the map fetched before nor one fetched afterwards,
// which would fail if callers shared a single map.
TEST(RavuviSensorNames, TwoBoardsAndIndependentCopies)
{
    auto first = ravuviTemperatureSensorNames();
    const auto second = ravuviTemperatureSensorNames();
    EXPECT_EQ(first, (std::unordered_map<std::uint64_t, std::string>{{0x50CC5709132A70BDULL, "RF"},
                                                                     {0x50B76E0913183BC8ULL, "LO"}}));
    first.clear();
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(ravuviTemperatureSensorNames().size(), 2u);
}
