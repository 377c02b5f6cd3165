// The reflectometer request stream and reply parsers: golden records typed from the record tables, the
// zek29 and zek625 point records and setup sequences through the builders of real device objects.
#include <sdk/devicespecregistry.h>
#include <sdk/dividers.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/h29requestbuilder.h>
#include <sdk/reflectreplyparsers.h>
#include <sdk/reflectrequestbuilder.h>
#include <sdk/synthesizerh29.h>
#include <sdk/synthesizervu371.h>
#include <sdk/vnadevicefactory.h>
#include <sdk/vnausbdevice.h>
#include <sdk/wd73requestbuilder.h>
#include <sdk/wd73synthesizer.h>

#include <asio/system_executor.hpp>
#include <gtest/gtest.h>

#include "modelrecords.h"
#include "streambytes.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace sdk;
using sdk::testing::modelRecord;
using sdk::testing::requestBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hex bytes separated by spaces, padded with zeros to a whole number of 32-byte records.
Bytes hex(const std::string& text)
{
    // Extraction with >> splits on any run of whitespace, so the test strings may use double
    // spaces to group fields. std::stoul throws on a token that is not hexadecimal, which fails
    // the test at the typo.
    Bytes out;
    std::istringstream in(text);
    std::string b;
    while (in >> b)
        out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    // Rounds the length up to the next multiple of 32: 10 bytes give (10 + 31) / 32 = 1 record, 33
    // bytes give 2. An empty text stays empty instead of becoming one zero record.
    out.resize((out.size() + 31) / 32 * 32, 0);
    return out;
}

// Records of hex bytes, each padded to 32 bytes.
Bytes records(std::initializer_list<const char*> texts)
{
    // Each text is padded on its own before it is appended, so a short text never shifts the
    // record after it. A text of more than 32 bytes would take up two records.
    Bytes out;
    for (const char* text : texts) {
        const Bytes r = hex(text);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Builds the device through the factory, so the tests reach a request builder wired to its
// synthesizer and power module as a real device has it. The builder is borrowed from the device,
// so a test must keep the returned pointer while it uses the builder.
std::unique_ptr<IVnaDevice> deviceOf(const char* model, int revision)
{
    return vnaDeviceFactory().createDevice(&modelRecord(model, revision), asio::system_executor());
}

// A one-port plan of n points with the given divider records (may be fewer than n).
struct Plan
{
    // Descriptors from at() hold the address of this member. The Plan must therefore outlive them
    // and must not be moved or copied between making a descriptor and using it.
    SweepPlan plan;
    // Every per-point vector gets n entries, while the divider set gets only as many as were
    // passed in. With one port, the port vectors are as long as the point vectors. Point i lies at
    // 10 MHz + i x 1 MHz; ifbw is in Hz and delay in seconds.
    Plan(int n, std::vector<H29NativeDivider> dividers, double ifbw = 1000, double delay = 0)
    {
        plan.portCount = 1;
        for (int i = 0; i < n; ++i) {
            plan.frequency.push_back(1e7 + i * 1e6);
            plan.delay.push_back(delay);
            plan.ifbw.push_back(ifbw);
            plan.portFrequency.push_back(1e7 + i * 1e6);
            plan.portPower.push_back(0);
            plan.powerCodes.push_back({});
        }
        // The divider set stores raw 43-byte records, so each packed structure is copied byte for
        // byte. The size 43 has to agree in the array, the memcpy and the FixedDividers argument.
        std::vector<std::array<std::uint8_t, 43>> records(dividers.size());
        for (std::size_t i = 0; i < dividers.size(); ++i)
            std::memcpy(records[i].data(), &dividers[i], 43);
        plan.portDividers.push_back(std::make_shared<FixedDividers<43>>(std::move(records)));
    }
    PointDescriptor at(int i) const { return {i, 0, 0, 0, &plan}; }
};

// Turns each parser callback into a short string, so a test can compare the whole sequence,
// including the begin and end of a chunk, with one expected list. Values that matter apart from
// the order are kept in their own members; calls and statuses grow until a test clears them, while
// readings holds just the last data record.
struct Recorder : IStreamReplyParser::Observer
{
    std::vector<std::string> calls;
    std::vector<float> readings;
    std::vector<PointStatus> statuses;
    float temperature = 0;
    void onChunkBegin(std::span<const std::uint8_t>) override { calls.push_back("begin"); }
    void onStreamEnd() override { calls.push_back("stop"); }
    void onMarker(std::uint16_t m) override { calls.push_back("marker " + std::to_string(m)); }
    void onTemperatures(const TemperatureReadings& r) override
    {
        calls.push_back("temperature");
        temperature = r.at(boardTemperatureKey());
    }
    void onPointData(std::uint8_t port, std::uint8_t sub, std::uint32_t point, const std::uint8_t* s,
                     const std::uint16_t* levels, std::uint32_t w1, std::uint32_t w2) override
    {
        calls.push_back("data " + std::to_string(point));
        // The parsers under test report data for port 0 and sub-index 0, with no level array and
        // both extra words zero. The checks sit in the callback, so they hold for every data
        // record of every test that uses this observer.
        EXPECT_EQ(port, 0);
        EXPECT_EQ(sub, 0);
        EXPECT_EQ(levels, nullptr);
        EXPECT_EQ(w1, 0u);
        EXPECT_EQ(w2, 0u);
        // The readings are copied out with memcpy because the pointer leads into the raw record,
        // where the floats need not be aligned: in a Wd73 record they start at byte 2.
        float f[4];
        std::memcpy(f, s, sizeof f);
        readings.assign(f, f + 4);
    }
    void onPointStatus(const PointStatus& s) override
    {
        calls.push_back("vco " + std::to_string(s.point));
        statuses.push_back(s);
    }
    void onChunkEnd() override { calls.push_back("end"); }
};

// Builds a 32-byte record from head bytes at offset 0 and floats at offset at. The values are
// written last and would overwrite a head longer than at; the caller must keep at + 4 x count
// within 32. Four floats at offset 4 end at byte 20.
Bytes floatRecord(std::size_t at, std::vector<std::uint8_t> head, std::vector<float> values)
{
    Bytes r(32, 0);
    std::copy(head.begin(), head.end(), r.begin());
    std::memcpy(r.data() + at, values.data(), values.size() * sizeof(float));
    return r;
}

} // namespace

// --- request base ---

TEST(ReflectRequestBase, PointIndexSplit)
{
    // A page holds 16128 (0x3F00) points: 16127 is the last index of page 0 and 16128 becomes
    // index 0 of page 1. 40000 splits into 2 x 16128 = 32256 plus 7744. The low word thus stays
    // below 0x3F00, clear of the control heads that begin at 0xFFxx and their neighbours.
    const struct
    {
        std::int32_t index;
        reflect::SplitIndex split;
    } cases[] = {{0, {0, 0}}, {16127, {16127, 0}}, {16128, {0, 1}}, {40000, {7744, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(reflect::splitPointIndex(c.index), c.split);
    }
}

// The low byte is a two-digit mantissa and the high byte a signed power of ten. 1000 Hz is 10 x
// 10^2, so 0x020A; 300 kHz is 30 x 10^4, so 0x041E; 3 Hz is 30 x 10^-1, so the exponent byte is
// 0xFF. Zero and negative bandwidths give code 0.
TEST(ReflectRequestBase, IfBandwidthCodes)
{
    const struct
    {
        double bandwidth;
        std::uint16_t code;
    } cases[] = {{1000, 0x020A}, {10, 0x000A}, {300e3, 0x041E}, {3, 0xFF1E},
                 {0, 0},         {-5, 0},      {15, 0x000F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bandwidth);
        EXPECT_EQ(encodeIfBandwidthCode(c.bandwidth), c.code);
    }
}

TEST(ReflectRequestBase, CountsSaturateInsteadOfWrapping)
{
    // One second at 5 us per tick is 200000 counts, too many for the 16-bit field. Plain
    // truncation would send 200000 mod 65536 = 3392 and shorten the wait without notice.
    EXPECT_EQ(reflect::saturatedCount(reflect::tickCounts(1.0, 5e-6)), 65535);
    EXPECT_EQ(reflect::saturatedCount(65535), 65535);
    EXPECT_EQ(reflect::saturatedCount(65536), 65535);
    EXPECT_EQ(reflect::tickCounts(1e-5, 5e-6), 2u);
    // A negative time and a tick of zero both give 0 counts, so neither an unsigned wrap nor a
    // division by zero reaches a record.
    EXPECT_EQ(reflect::tickCounts(-1, 5e-6), 0u);
    EXPECT_EQ(reflect::tickCounts(1, 0), 0u);
}

TEST(ReflectRequestBase, ControlRecordsAndEmptyRequests)
{
    auto device = deviceOf("zek29", 3);
    // The reference belongs to the device, so device has to stay in scope for the whole test.
    IStreamRequestBuilder& b = *device->requestBuilder();
    EXPECT_EQ(requestBytes(b.stopRequest()), hex("FF FF"));
    EXPECT_EQ(requestBytes(b.startRequest()), hex("FE FF"));
    // The marker number goes out low byte first: 0x1234 becomes 34 12.
    EXPECT_EQ(requestBytes(b.markerRequest(0x1234)), hex("FB FF 34 12"));
    // Requests that this family does not support return an empty buffer, not a zero-filled record,
    // so a caller can tell that there is nothing to send.
    EXPECT_TRUE(b.optionRequest(1).empty());
    EXPECT_TRUE(b.fractionsRequest(1, 0.1, 0.2, 0.3, 0.4).empty());
    EXPECT_TRUE(b.frequencyAdjustRequest(1).empty());
    EXPECT_TRUE(b.calibrationModeRequest(1, 2).empty());
    EXPECT_TRUE(b.temperatureRequest().empty());
    EXPECT_TRUE(b.hdrRequest(true, {}).empty());
    ASSERT_TRUE(b.rfOutControl());
    // The output is on in a fresh builder; switching it off is left to the caller.
    EXPECT_TRUE(b.rfOutControl()->isRfOutEnabled());
    b.rfOutControl()->setRfOutEnabled(false);
    EXPECT_FALSE(b.rfOutControl()->isRfOutEnabled());
}

// A mode request repeats the last point the builder was asked for, or a fallback point if there
// was none. Mode 1 switches the output on for its own records without touching the stored setting,
// and mode 0 goes out with the output off.
TEST(ReflectRequestBase, ModeRequestUsesTheFallbackThenTheLastPoint)
{
    auto device = deviceOf("zek29", 1);
    // The cast to a reference throws std::bad_cast if the factory gives another builder type, so
    // the test fails here instead of running on a null pointer.
    auto& b = dynamic_cast<H29RequestBuilder&>(*device->requestBuilder());
    b.setRfOutEnabled(false);
    // Before any sweep: the fallback point (the model's lowest frequency), two loads, setup and point.
    const Bytes fallback = requestBytes(b.modeRequest(1));
    // ASSERT stops the test on a short buffer, because the next lines index into the fourth
    // record.
    ASSERT_EQ(fallback.size(), 4u * 32);
    EXPECT_EQ(fallback[3 * 32], 0);
    // Output on for this request only: unit-1 t3 without bit 25.
    EXPECT_EQ(fallback[7] & 0x02, 0);
    // The setting is still off after the request, so the forced output did not leak into later
    // sweeps.
    EXPECT_FALSE(b.isRfOutEnabled());

    H29NativeDivider d;
    d.source.flags = 2;
    d.lo.flags = 2;
    const Plan plan(8, {d, d, d, d, d, d, d, d});
    // Setup first, then the point: the builder remembers the point from these calls, and the next
    // mode request is built from it.
    b.configurationRequest(plan.at(5), std::nullopt);
    const Bytes point = requestBytes(b.pointRequest(plan.at(5)));
    EXPECT_EQ(point[0], 5);
    EXPECT_EQ(point[26] & 0x80, 0); // output off in the sweep
    const Bytes repeated = requestBytes(b.modeRequest(1));
    ASSERT_GE(repeated.size(), 32u);
    // The point record closes the request, so it is taken from the end, independent of how many
    // loads and setup records come before it.
    const Bytes last(repeated.end() - 32, repeated.end());
    // Repeated as point 0 of its own one-point plan, with the output on.
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[26] & 0x80, 0x80);
    EXPECT_EQ(repeated[7] & 0x02, 0);
    EXPECT_FALSE(b.isRfOutEnabled());
    const Bytes off = requestBytes(b.modeRequest(0));
    // With mode 0, both places that carry the output state say off: bit 7 of byte 26 in the point
    // record and bit 25 of the first register word in the unit-1 load, which is bit 1 of byte 7.
    EXPECT_EQ(Bytes(off.end() - 32, off.end())[26] & 0x80, 0);
    EXPECT_EQ(off[7] & 0x02, 0x02);
}

// --- reply parsers ---

TEST(ReflectReplyParsers, ControlHeadsAndEmptyBlocks)
{
    Recorder reflect;
    ReflectReplyStreamParser parser;
    parser.setObserver(&reflect);
    Bytes empty;
    // This parser reports nothing at all for an empty block, while Wd73ReplyParser below still
    // reports begin and end. Observers that count chunks see that difference.
    parser.parse(empty);
    EXPECT_TRUE(reflect.calls.empty());

    // Temperature, marker, stop, then the heads 0x3FFF and 0x8000, which reach no decoder.
    Bytes block = records({"F4 FF 00 00 19 80", "FB FF 00 00 07 01", "FF FF", "FF 3F", "00 80"});
    parser.parse(block);
    // The temperature is a whole part and a fraction in 256ths: 0x19 is 25 and 0x80 is 128/256 =
    // 0.5. The marker comes from bytes 4 and 5, low byte first: 07 01 is 0x0107 = 263.
    EXPECT_EQ(reflect.calls, (std::vector<std::string>{"begin", "temperature", "marker 263", "stop", "end"}));
    EXPECT_FLOAT_EQ(reflect.temperature, 25.5f);

    Recorder wd73;
    Wd73ReplyParser second;
    second.setObserver(&wd73);
    second.parse(empty);
    EXPECT_EQ(wd73.calls, (std::vector<std::string>{"begin", "end"}));
    wd73.calls.clear();
    // Here the payload starts at byte 2, right after the head, not at byte 4. The stop record
    // stands behind the two ignored heads to show that the parser goes on to the next record after
    // skipping one.
    Bytes w = records({"F4 FF 19 80", "FB FF 09 00", "FF 3F", "00 80", "FF FF"});
    second.parse(w);
    EXPECT_EQ(wd73.calls, (std::vector<std::string>{"begin", "temperature", "marker 9", "stop", "end"}));
    EXPECT_FLOAT_EQ(wd73.temperature, 25.5f);
}

TEST(ReflectReplyParsers, DataRecordsAndTheirReadings)
{
    Recorder r;
    ReflectReplyStreamParser parser;
    parser.setObserver(&r);
    // Index 5 in page 2.
    Bytes record = floatRecord(4, {0x05, 0x00, 0x02, 0x00}, {1, 2, 3, 4});
    parser.parse(record);
    // The reported index joins both parts of the head: 2 x 16128 + 5 = 32261, the inverse of
    // splitPointIndex.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "data 32261", "end"}));
    EXPECT_EQ(r.readings, (std::vector<float>{1, 2, 3, 4}));

    Recorder w;
    Wd73ReplyParser wd73;
    wd73.setObserver(&w);
    // The Wd73 record has no page word: a 16-bit index, then the floats from byte 2.
    record = floatRecord(2, {0x07, 0x00}, {1, 2, 3, 4});
    wd73.parse(record);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"begin", "data 7", "end"}));
    EXPECT_EQ(w.readings, (std::vector<float>{1, 2, 3, 4}));

    Recorder v;
    VU371ReplyParser vu371;
    vu371.setObserver(&v);
    record = floatRecord(4, {0x2A, 0x01, 0x00, 0x00}, {1, 2, 3, 4});
    vu371.parse(record);
    EXPECT_EQ(v.calls, (std::vector<std::string>{"begin", "data 298", "end"}));
    // This parser hands over the two pairs of floats in swapped order, so the observer sees the
    // same order as from the other parsers although the record holds them the other way round. The
    // index is 0x012A = 298.
    EXPECT_EQ(v.readings, (std::vector<float>{3, 4, 1, 2}));
}

// With setStatusOnly(true) the parsers decode point records as VCO status instead of readings.
// Control records keep their meaning, and the heads 0x3FFF and 0x8000, ignored in normal mode, now
// give a status too.
TEST(ReflectReplyParsers, VcoModeRecords)
{
    Recorder r;
    ReflectReplyStreamParser parser;
    parser.setObserver(&r);
    parser.setStatusOnly(true);
    Bytes block = hex("00 40 00 00 2A 15 34 01");
    // Each control text is padded to a full record before it is appended; without the padding the
    // parser would read the next head from the wrong offset.
    for (const char* control : {"F4 FF", "FB FF", "FF FF", "FF 3F 00 00 01", "00 80"}) {
        const Bytes c = hex(control);
        block.insert(block.end(), c.begin(), c.end());
    }
    parser.parse(block);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"begin", "vco 16384", "temperature", "marker 0", "stop",
                                                 "vco 16383", "vco 32768", "end"}));
    ASSERT_EQ(r.statuses.size(), 3u);
    // Byte 4 is 0x2A = 42. Byte 5 is 0x15: its low three bits give 5 and the bits above them give
    // 2. The last two bytes form the word 0x0134. The final 0 is the unit number for a record that
    // describes one unit.
    const PointStatus first{16384, 42, 5, 0x134, 2, 0};
    EXPECT_EQ(r.statuses[0], first);

    Recorder v;
    VU371ReplyParser vu371;
    vu371.setObserver(&v);
    vu371.setStatusOnly(true);
    // Unit 2 from bytes 4-6, unit 1 from bytes 7-9 (word 0x3A55, capacitor 7).
    Bytes record = hex("0C 00 00 00 34 12 09 55 3A 07");
    vu371.parse(record);
    ASSERT_EQ(v.statuses.size(), 2u);
    // The status word splits into bits 0-8, 9-11 and 12-13: 0x3A55 gives 0x055, 5 and 3. Unit 1 is
    // reported first although its bytes come second in the record.
    const PointStatus unit1{12, 7, 5, 0x055, 3, 1};
    const PointStatus unit2{12, 9, (0x1234 >> 9) & 7, 0x1234 & 0x1FF, (0x1234 >> 12) & 3, 2};
    EXPECT_EQ(v.statuses[0], unit1);
    EXPECT_EQ(v.statuses[1], unit2);
}

TEST(ReflectReplyParsers, VU371ControlRecords)
{
    // In this family a control record is known by FF FF in bytes 2 and 3, with its code in byte 0.
    // The payload starts at byte 4: a float for the temperature, the marker number low byte first
    // (22 11 is 0x1122 = 4386).
    Recorder v;
    VU371ReplyParser parser;
    parser.setObserver(&v);
    Bytes empty;
    parser.parse(empty);
    EXPECT_EQ(v.calls, (std::vector<std::string>{"begin", "end"}));
    v.calls.clear();
    Bytes block = floatRecord(4, {0xD1, 0x00, 0xFF, 0xFF}, {36.25f});
    for (const char* control : {"FB 00 FF FF 22 11", "FF 00 FF FF"}) {
        const Bytes c = hex(control);
        block.insert(block.end(), c.begin(), c.end());
    }
    parser.parse(block);
    EXPECT_EQ(v.calls, (std::vector<std::string>{"begin", "temperature", "marker 4386", "stop", "end"}));
    EXPECT_FLOAT_EQ(v.temperature, 36.25f);
}

// --- zek29 and zek625 ---

namespace {

// Builds a setting from its logical fields. The integer goes through uint16_t first, so that a
// negative n does not spread its sign over the word: -1 gives 0xFFFF0001. The low half is always
// 1.
H29PllSetting pll(std::int16_t n, std::uint32_t fraction, std::uint32_t modulus, std::uint8_t div,
                  std::uint8_t flags)
{
    H29PllSetting s;
    s.integerWord = static_cast<std::uint32_t>(static_cast<std::uint16_t>(n)) << 16 | 1;
    s.fraction = fraction;
    s.modulus = modulus;
    s.outputDividerLog2 = div;
    s.flags = flags;
    return s;
}

} // namespace

// The templates supply the bits the setting does not own. For n 5, R0 takes its low half from n.
// R1 is 0x09000000 from the template, plus 3 << 21 = 0x600000 for the divider, plus the fraction
// 0x12345, so 0x09612345; R2 is packed the same way with the modulus. In unit 1, bit 16 of R0 is
// the sign of n; in unit 2 it comes from the template.
TEST(H29Records, RegisterPacking)
{
    const struct
    {
        const char* name;
        H29PllSetting unit;
        std::uint32_t t0;
        bool second;
        H29UnitRegisters expected;
    } cases[] = {
        {"unit 1, n 5", pll(5, 0x12345, 0x1FFFFF, 3, 0), 0x0320004E, false, {0x03200005, 0x09612345, 0x107FFFFF}},
        {"unit 1, n -1 sets bit 16", pll(-1, 0x12345, 0x1FFFFF, 3, 0), 0x0320004E, false,
         {0x0321FFFF, 0x09612345, 0x107FFFFF}},
        {"unit 1, template bit 16 replaced", pll(5, 0x12345, 0x1FFFFF, 3, 0), 0x0321004E, false,
         {0x03200005, 0x09612345, 0x107FFFFF}},
        {"unit 2, template bit 16 kept", pll(5, 0x12345, 0x1FFFFF, 3, 0), 0x0321004E, true,
         {0x03210005, 0x09612345, 0x107FFFFF}},
        {"flags bit 1 moves bit 24 to R2", pll(5, 0x12345, 0x1FFFFF, 3, 2), 0x0320004E, false,
         {0x03200005, 0x08612345, 0x117FFFFF}},
        {"fields are masked", pll(5, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF, 6), 0x0320004E, true,
         {0x03200005, 0x08FFFFFF, 0x11FFFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The template 0x101FFFFE has modulus bits set and 0x09040000 has a fraction bit set.
        // Neither survives in the results, which shows that fields are cleared before they are
        // filled.
        EXPECT_EQ(packH29Unit(c.unit, c.t0, 0x09040000, 0x101FFFFE, c.second), c.expected);
    }
}

TEST(H29Records, RevisionOneSetupSequence)
{
    auto device = deviceOf("zek29", 1);
    auto& b = dynamic_cast<H29RequestBuilder&>(*device->requestBuilder());
    // Default dividers are enough here, since the register loads come from the synthesizer's fixed
    // words and not from the point's divider record.
    const Plan plan(3, {H29NativeDivider{}, H29NativeDivider{}, H29NativeDivider{}});
    // Two register loads and the setup record: settle 85 us / 5 us = 17 counts, 1000 Hz, IF selection 0.
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(0), std::nullopt)),
              records({"FD FF 01 00 01 00 00 18 0D 2B C3 21 00 00 00 28 A0 00 00 34 00 00 80 39 01 00 00 44",
                       "FD FF 02 00 01 00 00 18 0D 2B 43 20 00 00 00 28 A0 00 00 34 00 00 80 39 01 00 00 44",
                       "FC FF 11 00 0A 02 00 00 00 00"}));
    // Given the previous point, the builder sends just what differs. These two points share settle
    // time, bandwidth and IF selection, so nothing goes out; std::nullopt asks for the whole
    // sequence again.
    EXPECT_TRUE(b.configurationRequest(plan.at(1), plan.at(0)).empty());
    // The output off sets bit 25 of unit 1's t3.
    b.setRfOutEnabled(false);
    const Bytes off = requestBytes(b.configurationRequest(plan.at(0), std::nullopt));
    // Byte 7 is the top byte of the first register word: 0x18 with bit 25 set is 0x1A. The load of
    // unit 2, 32 bytes further on, is unchanged.
    EXPECT_EQ(off[7], 0x1A);
    EXPECT_EQ(off[32 + 7], 0x18);
}

TEST(H29Records, RevisionThreeSelectorAndIfSelection)
{
    auto device = deviceOf("zek29", 3);
    auto& b = dynamic_cast<H29RequestBuilder&>(*device->requestBuilder());
    // Each divider differs from the one before in one field, so each step of the sweep isolates
    // one kind of setup record: first the selector, then the IF selection.
    H29NativeDivider first;
    first.ifIndex = 1;
    H29NativeDivider selector = first;
    selector.referenceIndex = 2;
    H29NativeDivider wide = selector;
    wide.ifIndex = 0x101;
    const Plan plan(4, {first, selector, wide, wide}, 10, 1e-5);
    const Bytes start = requestBytes(b.configurationRequest(plan.at(0), std::nullopt));
    // Four records: two register loads, the selector and the setup. The comparison skips the
    // loads, 64 bytes, which the revision 1 test spells out.
    ASSERT_EQ(start.size(), 4u * 32);
    // Selector record, then settle 80 us / 5 us + 10 us / 5 us = 18 counts, 10 Hz, IF selection 1.
    EXPECT_EQ(Bytes(start.begin() + 64, start.end()), records({"FA FF 00", "FC FF 12 00 0A 00 01 00 00 00"}));
    // The reference selection changed from 0 to 2 and nothing else did, so the selector record
    // goes out alone, without a new setup record.
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(1), plan.at(0))), records({"FA FF 02"}));
    // An IF selection above 255 never equals its kept low byte.
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(2), plan.at(1))), records({"FC FF 12 00 0A 00 01 01 00 00"}));
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(3), plan.at(2))), records({"FC FF 12 00 0A 00 01 01 00 00"}));
}

// The point record holds the index in bytes 0-1, three register words for the source from byte 2,
// three for the LO from byte 14, then the level bytes and the page number in byte 30. Words go out
// low byte first: 0x03200005 becomes 05 00 20 03.
TEST(H29Records, PointRecordsAndLevelBytes)
{
    H29NativeDivider d;
    d.source = pll(5, 0x12345, 0x1FFFFF, 3, 2);
    d.lo = pll(6, 0x54321, 0x1FFFFF, 3, 2);
    const struct
    {
        int revision;
        std::int16_t level;
        bool rfOn;
        std::uint8_t b26;
        // Bit 7 of byte 26 is the output switch. On revisions 1 and 2 the low six bits carry the
        // level: 0x41 gives 0x01, with the output on 0x81. On revision 3 the level moves to byte
        // 27 and its bit 7 to bit 5 of byte 26: 0x85 gives 0xA0 and 0x85, 0x05 gives 0x80 and
        // 0x85.
        std::uint8_t b27;
    } cases[] = {{1, 0x7F, true, 0xBF, 0x80}, {1, 0x7F, false, 0x3F, 0x80}, {2, 0x41, true, 0x81, 0x80},
                 {3, 0x85, true, 0xA0, 0x85}, {3, 0x85, false, 0x20, 0x85}, {3, 0x05, true, 0x80, 0x85}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.revision << " " << c.level << " " << c.rfOn);
        auto device = deviceOf("zek29", c.revision);
        auto& b = dynamic_cast<H29RequestBuilder&>(*device->requestBuilder());
        b.setRfOutEnabled(c.rfOn);
        // 16130 points reach just past the first page: index 16129 is sent as 1 with page 1, which
        // bytes 0 and 30 check. The plan starts without dividers, and the set built below takes
        // their place.
        Plan plan(16130, {});
        std::vector<std::array<std::uint8_t, 43>> dividers(16130);
        std::memcpy(dividers[16129].data(), &d, 43);
        plan.plan.portDividers[0] = std::make_shared<FixedDividers<43>>(std::move(dividers));
        plan.plan.powerCodes[16129].level = c.level;
        const Bytes r = requestBytes(b.pointRequest(plan.at(16129)));
        const Bytes expected = hex("01 00  05 00 20 03  45 23 61 08  FF FF 7F 11  06 00 20 03  21 43 65 08  "
                                   "FF FF 7F 11");
        // Only the first 26 bytes are the same in every case; the level bytes after them depend on
        // revision, level and output and are checked one by one.
        EXPECT_EQ(Bytes(r.begin(), r.begin() + 26), Bytes(expected.begin(), expected.begin() + 26));
        EXPECT_EQ(r[26], c.b26);
        EXPECT_EQ(r[27], c.b27);
        EXPECT_EQ(r[28], 0);
        EXPECT_EQ(r[29], 0);
        EXPECT_EQ(r[30], 1);
        EXPECT_EQ(r[31], 0);
    }
}

// The zek625 shares the divider record of the zek29 but puts a frequency-dependent band word into
// the unit-1 load and ends the point record differently: a 12-bit DAC value in bytes 26-27 and the
// switches in byte 28.
TEST(H625Records, SetupSequenceAndPointRecord)
{
    auto device = deviceOf("zek625", 2);
    auto& b = dynamic_cast<H625RequestBuilder&>(*device->requestBuilder());
    H29NativeDivider d;
    d.source = pll(5, 0x12345, 0x1FFFFF, 3, 6);
    d.lo = pll(6, 0x54321, 0x1FFFFF, 3, 2);
    d.ifIndex = 2;
    d.referenceIndex = 2;
    // A delay of 20 us is 4 counts at 5 us per tick, the last term in the settle counts below: 16
    // + 20 + 4 = 40 = 0x28 for the first point, 16 + 4 = 20 = 0x14 for the second.
    Plan plan(3, {d, d, d}, 1000, 2e-5);
    plan.plan.frequency[0] = 4e9;
    plan.plan.frequency[1] = 4.5e9;
    plan.plan.frequency[2] = 7e9;
    // The top nibble is there to be dropped: 0x1ABC goes out as 0x0ABC, bytes BC 0A.
    plan.plan.powerCodes[0].dac = 0x1ABC;
    // Point 0: loads with the band word of 4 GHz (bit 24 set, 23 and 25 clear), selector, setup with
    // 16 + 20 + 4 counts.
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(0), std::nullopt)),
              records({"FD FF 01 00 01 00 00 18 0D 2B 43 21 00 00 00 28 A0 00 00 34 00 00 80 39 01 00 00 44",
                       "FD FF 02 00 01 00 00 18 0D 2B 43 20 00 00 00 28 A0 00 00 34 00 00 80 39 01 00 00 44",
                       "FA FF 02", "FC FF 28 00 0A 02 02 00 00 00"}));
    // The builder keeps the band word it sent last, which lets it leave out the loads while the
    // band stays the same.
    EXPECT_EQ(b.lastFrequencyWord(), 0x21432B0Du);
    // Same band: only the settle count changes (16 + 4).
    EXPECT_EQ(requestBytes(b.configurationRequest(plan.at(1), plan.at(0))), records({"FC FF 14 00 0A 02 02 00 00 00"}));
    // 7 GHz returns word 4 unchanged: the loads again.
    const Bytes high = requestBytes(b.configurationRequest(plan.at(2), plan.at(1)));
    // Just the two loads come out, with no setup record after them. Byte 11 of the first one is
    // the top byte of the band word, 0x20 instead of the 0x21 sent at 4 GHz.
    ASSERT_EQ(high.size(), 64u);
    EXPECT_EQ(high[11], 0x20);
    const Bytes r = requestBytes(b.pointRequest(plan.at(0)));
    EXPECT_EQ(r, hex("00 00  05 00 20 03  45 23 61 08  FF FF 7F 11  06 00 20 03  21 43 65 08  FF FF 7F 11  "
                     "BC 0A  07"));
    b.setRfOutEnabled(false);
    // On this model the output switch is bit 0 of byte 28, so 0x07 becomes 0x06, unlike bit 7 of
    // byte 26 on the zek29.
    EXPECT_EQ(requestBytes(b.pointRequest(plan.at(0)))[28], 0x06);
}

// --- zek29 and zek625 synthesizers ---

namespace {

// Synthesizes one point, with the frequency in MHz. The check does not stop the test: after a
// failure the caller goes on with whatever the record then holds, and the message names the
// revision and frequency.
H29NativeDivider h29Point(int revision, double mhz)
{
    const DeviceTraits traits(modelRecord("zek29", revision));
    SynthesizerH29 synthesizer(&traits);
    H29NativeDivider d;
    EXPECT_TRUE(synthesizer.synthesizePoint(mhz, d)) << revision << " " << mhz;
    return d;
}

} // namespace

TEST(H29Synthesizer, ConstructionByRevision)
{
    for (int revision : {1, 2, 3}) {
        SCOPED_TRACE(revision);
        const DeviceTraits traits(modelRecord("zek29", revision));
        const SynthesizerH29 synthesizer(&traits);
        // The settle time is in microseconds. 85 on revision 1 and 80 on the others lead to the 17
        // and 16 counts of the setup records above.
        EXPECT_EQ(synthesizer.pointSettleTime(), revision == 1 ? 85 : 80);
        for (std::size_t index : {0u, 1u, 2u})
            EXPECT_DOUBLE_EQ(synthesizer.ifFrequency(index), revision == 3
                                                                 ? SynthesizerH29::kIntermediates[index]
                                                                 : 0.34103410341);
        // These are the words in bytes 8-11 of the two register loads: 0x21C32B0D appears in the
        // revision 1 sequence as 0D 2B C3 21, the LO word as 0D 2B 43 20.
        EXPECT_EQ(synthesizer.sourceRegisterWords()[4], 0x21C32B0Du);
        EXPECT_EQ(synthesizer.loRegisterWords()[4], 0x20432B0Du);
        EXPECT_FALSE(const_cast<SynthesizerH29&>(synthesizer).hasChanged());
    }
}

// The divider records are packed: a wider field may lie at an odd address, so the checks take its value
// (unary plus) instead of binding a reference to it.
TEST(H29Synthesizer, IfAndReferenceChoiceOnRevisionThree)
{
    const struct
    {
        double mhz;
        std::uint32_t ifIndex;
        std::uint32_t referenceIndex;
    } cases[] = {{2.06, 1, 0}, {2.23, 0, 0}, {1.54, 0, 0}, {100.0, 2, 2}, {101.7, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        const H29NativeDivider d = h29Point(3, c.mhz);
        EXPECT_EQ(+d.ifIndex, c.ifIndex);
        EXPECT_EQ(+d.referenceIndex, c.referenceIndex);
        EXPECT_EQ(d.legacyIfIndex, 0);
    }
    const H29NativeDivider d = h29Point(3, 100.0);
    // The 100 MHz point took index 2 for both choices, so it has to be evaluated with reference 2,
    // 40.029556325504 MHz. Evaluated at 40 MHz, the same words would miss by about 0.07 MHz. The
    // LO must lie one IF, 0.343347639458 MHz, above.
    EXPECT_NEAR(h29SettingFrequency(d.source, 40.029556325504, false), 100.0, 1.9088e-5);
    EXPECT_NEAR(h29SettingFrequency(d.lo, 40.029556325504, false), 100.0 + 0.343347639458, 1e-5);
}

TEST(H29Synthesizer, LoOneIfAboveTheSourceOnRevisionsOneAndTwo)
{
    for (int revision : {1, 2})
        for (double mhz : {1.0, 2.06, 30.0, 100.0, 1234.5678, 5999.0}) {
            SCOPED_TRACE(::testing::Message() << revision << " " << mhz);
            const H29NativeDivider d = h29Point(revision, mhz);
            EXPECT_EQ(+d.ifIndex, 0u);
            EXPECT_EQ(+d.referenceIndex, 0u);
            const double source = h29SettingFrequency(d.source, 40.0, false);
            // The tolerance follows the fraction step: 40 MHz / 2097151 is 1.907e-5 MHz, about 19
            // Hz. Up to 46.875 MHz (3000 / 64) the output is divided by a further 64, and so is
            // the step: 1.9088e-5 / 64 is about 2.98e-7 MHz.
            EXPECT_NEAR(source, mhz, mhz > 46.875 ? 1.9088e-5 : 2.99e-7);
            // The LO is compared with the source frequency reached, not the one requested, so the
            // source's own rounding does not add to the error of the IF.
            EXPECT_NEAR(h29SettingFrequency(d.lo, 40.0, false), source + 0.34103410341, 1e-5);
        }
}

TEST(H29Synthesizer, DivideBySixtyFourAndExactMultiples)
{
    const H29NativeDivider d = h29Point(1, 30.0);
    // 30 MHz is made from 30 x 64 x 2 = 3840 MHz: a divider log2 of 1 for the factor 2 and the
    // division by 64 selected in the flags.
    EXPECT_EQ(d.source.flags, 6);
    EXPECT_EQ(d.source.outputDividerLog2, 1);
    // 3840 MHz is 96 x 40 MHz: lowered by 19.07 Hz, so N is 95 and F is not 0.
    EXPECT_EQ(d.source.n(), 95);
    // F is one below the modulus: (95 + 2097150 / 2097151) x 40 MHz is 3840 MHz less one step of
    // 19.07 Hz. The synthesizer thus avoids a fraction of zero at an exact multiple of the
    // reference.
    EXPECT_EQ(+d.source.fraction, 2097150u);
    EXPECT_EQ(+d.source.modulus, 2097151u);
    EXPECT_EQ(d.source.integerWord & 0xFFFF, 1u);
    // Undoes both divisions, 64 by the factor and 2 by ldexp, to check the frequency before the
    // dividers.
    EXPECT_NEAR(std::ldexp(64 * h29SettingFrequency(d.source, 40.0, false), 1), 3840.0 - 1.907e-5, 1e-6);
    // A direct exact multiple: 4000 MHz = 100 x 40 MHz.
    const H29NativeDivider e = h29Point(1, 4000.0);
    EXPECT_EQ(e.source.n(), 99);
    EXPECT_NE(+e.source.fraction, 0u);
}

TEST(H29Synthesizer, SynthesizedWordsProduceTheRequestedFrequencies)
{
    for (int revision : {1, 3}) {
        const DeviceTraits traits(modelRecord("zek29", revision));
        const SynthesizerH29 synthesizer(&traits);
        // The list form takes Hz while synthesizePoint of this class takes MHz, hence the division
        // by 1e6 below. The 400 points step by about 15.04 MHz from 1 MHz to 6 GHz and cross the
        // 46.875 MHz limit.
        std::vector<double> grid;
        for (int i = 0; i < 400; ++i)
            grid.push_back(1e6 + i * (6e9 - 1e6) / 399);
        const auto set = synthesizer.synthesize(grid, false);
        ASSERT_EQ(set->size(), 400);
        for (int i = 0; i < set->size(); ++i) {
            H29NativeDivider d;
            // The set returns raw bytes, so the record is copied into the packed structure before
            // its fields are read.
            std::memcpy(&d, set->at(i).data(), sizeof d);
            const double mhz = grid[static_cast<std::size_t>(i)] / 1e6;
            SCOPED_TRACE(::testing::Message() << revision << " " << mhz);
            // The reference is looked up per point because revision 3 may change it inside a
            // sweep; a fixed 40 MHz would give wrong frequencies for those points.
            const double ref = synthesizer.referenceFrequency(d.referenceIndex);
            EXPECT_NEAR(h29SettingFrequency(d.source, ref, false), mhz, mhz > 46.875 ? 1.9088e-5 : 2.99e-7);
            EXPECT_NEAR(h29SettingFrequency(d.lo, ref, false) - h29SettingFrequency(d.source, ref, false),
                        synthesizer.ifFrequency(d.ifIndex), 1e-5);
            // The band code of the point is its IF index.
            EXPECT_EQ(set->bandCode(i), static_cast<int>(d.ifIndex));
        }
    }
}

// The band codes of a sweep are the points' IF indices: 2.06 MHz (near 6 x IF 0) takes IF 1, 2.23 MHz and
// 1.54 MHz keep IF 0, 100 MHz (a multiple of 20 MHz) takes IF 2; on the zek625 as on the zek29.
TEST(H29Synthesizer, BandCodesAreTheIfIndicesOfTheirPoints)
{
    const std::vector<double> hz{2.06e6, 2.23e6, 1.54e6, 100e6, 101.7e6};
    const std::vector<int> bands{1, 0, 0, 2, 0};
    const DeviceTraits traits(modelRecord("zek29", 3));
    const SynthesizerH29 h29(&traits);
    const SynthesizerH625 h625(&modelRecord("zek625", 3));
    // Both classes are driven through the common base, as the sweep code would see them, with the
    // same list in Hz and the same expected bands.
    for (const AbstractSynthesizer* synthesizer : {static_cast<const AbstractSynthesizer*>(&h29),
                                                   static_cast<const AbstractSynthesizer*>(&h625)}) {
        EXPECT_TRUE(synthesizer->providesBandCodes());
        const auto set = synthesizer->synthesize(hz, false);
        ASSERT_EQ(set->size(), 5);
        for (int i = 0; i < set->size(); ++i)
            EXPECT_EQ(set->bandCode(i), bands[static_cast<std::size_t>(i)]) << hz[static_cast<std::size_t>(i)];
    }
}

TEST(H625Synthesizer, HighFrequenciesAndBandWords)
{
    const SynthesizerH625 synthesizer(&modelRecord("zek625", 3));
    // Starts at 9, a value the function does not give here, so that the check for 0 shows that the
    // index was written.
    std::uint32_t index = 9;
    // Within 57.27 Hz above a multiple of 20 MHz: moved to 57.27 Hz above it; below: to 57.27 Hz below.
    EXPECT_DOUBLE_EQ(SynthesizerH625::nudgeHighFrequency(7e9 + 10, index), 7e9 + 57.27);
    EXPECT_EQ(index, 0u);
    EXPECT_DOUBLE_EQ(SynthesizerH625::nudgeHighFrequency(7e9 - 10, index), 7e9 - 57.27);
    EXPECT_DOUBLE_EQ(SynthesizerH625::nudgeHighFrequency(7e9 + 1000, index), 7e9 + 1000);
    const auto d = synthesizer.synthesizePoint(7e9 + 10);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->source.flags, 4);
    EXPECT_NEAR(h29SettingFrequency(d->source, 40e6, true), 7e9 + 57.27, 2e6 * 57.27);

    // The band sits in bits 23-25 of the word: 3.5 GHz gives 1, 4 GHz gives 2 (bit 24 alone), 6
    // GHz gives 3. For 7 GHz the template word comes back as it is, which has all three bits
    // clear.
    EXPECT_EQ(synthesizer.bandRegisterWord(4e9), (0x20432B0Du & ~(3u << 24) & ~(1u << 23)) | (1u << 24));
    EXPECT_EQ(synthesizer.bandRegisterWord(3.5e9) >> 23 & 7, 1u);
    EXPECT_EQ(synthesizer.bandRegisterWord(6e9) >> 23 & 7, 3u);
    EXPECT_EQ(synthesizer.bandRegisterWord(7e9), 0x20432B0Du);
    EXPECT_EQ(synthesizer.sourceRegisterWord(4), 0x20432B0Du);
    EXPECT_EQ(synthesizer.loRegisterWord(4), 0x20432B0Du);
    // An empty frequency list gives an empty set and not a null pointer, so callers may ask for
    // its size without a check.
    EXPECT_EQ(synthesizer.synthesize({}, false)->size(), 0);
}

TEST(H625Synthesizer, SynthesizedWordsProduceTheRequestedFrequencies)
{
    const SynthesizerH625 synthesizer(&modelRecord("zek625", 2));
    for (double hz : {1e6, 2.06e6, 3e7, 1e8, 1.2345678e9, 5.99e9, 6.5e9, 9.3e9, 1.2e10, 1.8e10}) {
        SCOPED_TRACE(hz);
        const auto d = synthesizer.synthesizePoint(hz);
        ASSERT_TRUE(d);
        // This class works in Hz throughout, frequencies and references alike, unlike the zek29
        // synthesizer with its MHz.
        const double ref = SynthesizerH625::kReferences[d->referenceIndex];
        const double tolerance = hz > 6e9 ? 2e6 * 57.27 : hz > 46875000 ? 2e6 * 19.088 : 2e6 * 0.299;
        const double source = h29SettingFrequency(d->source, ref, true);
        EXPECT_NEAR(source, hz, tolerance);
        // The accurate part: well inside the band limit that the accuracy test allows.
        EXPECT_NEAR(source, hz, hz > 6e9 ? 200 : 20);
    }
}

// --- zuvi371 command stream ---

namespace {

// The order of the members matters: they are constructed as declared, and traits, synthesizer and
// builder each receive the address of or a reference to earlier ones. For the same reason a
// fixture should stay where it was built and not be copied.
struct VU371Fixture
{
    DeviceSpec spec;
    DeviceTraits traits;
    VU371ReflectPowerModule module;
    SynthesizerVU371 synthesizer;
    VU371RequestBuilder builder;
    explicit VU371Fixture(double tick = 1e-6)
        : spec(withTick(tick)), traits(spec), synthesizer(&spec), builder(&module, &synthesizer, &traits)
    {}
    // Changes the tick on a copy, so the shared model record keeps its own value for the other
    // tests. It is static because it runs before any member exists.
    static DeviceSpec withTick(double tick)
    {
        DeviceSpec s = modelRecord("zuvi371", 1);
        s.delayResolution = tick;
        return s;
    }
};

VU371PointParameters vu371Parameters(double spurDistance)
{
    VU371PointParameters p;
    // The two blocks get different number ranges, 0x10-0x1A and 0x20-0x2A, so a swapped block or a
    // shifted byte shows at once in the expected records.
    for (std::uint8_t i = 0; i < 11; ++i) {
        p.blockA[i] = static_cast<std::uint8_t>(0x10 + i);
        p.blockB[i] = static_cast<std::uint8_t>(0x20 + i);
    }
    p.extra = 0x77;
    // Has a bit above the two low ones on purpose: the point record must carry 0x0B & 3 = 3.
    p.ifIndex = 0x0B;
    p.spurDistance = spurDistance;
    return p;
}

// All points are alike. withRecords may be smaller than n, which leaves the last points without a
// synthesizer record and lets a test reach that case.
SweepPlan vu371Plan(int n, int withRecords, double frequency, double ifbw, double delay, double spur)
{
    SweepPlan plan;
    plan.portCount = 1;
    plan.frequency.assign(static_cast<std::size_t>(n), frequency);
    plan.portFrequency = plan.frequency;
    plan.delay.assign(static_cast<std::size_t>(n), delay);
    plan.ifbw.assign(static_cast<std::size_t>(n), ifbw);
    plan.portPower.assign(static_cast<std::size_t>(n), 0.0);
    plan.powerCodes.assign(static_cast<std::size_t>(n), {});
    std::vector<std::array<std::uint8_t, 32>> records(static_cast<std::size_t>(withRecords));
    const VU371PointParameters p = vu371Parameters(spur);
    for (auto& r : records)
        std::memcpy(r.data(), &p, 32);
    plan.portDividers.push_back(std::make_shared<FixedDividers<32>>(std::move(records)));
    return plan;
}

} // namespace

TEST(VU371Records, ControlRecords)
{
    VU371Fixture f;
    VU371RequestBuilder& b = f.builder;
    EXPECT_EQ(requestBytes(b.stopRequest()), hex("FF 00 FF FF"));
    EXPECT_EQ(requestBytes(b.markerRequest(0x1234)), hex("FB 00 FF FF 34 12"));
    EXPECT_EQ(requestBytes(b.modeRequest(5)), hex("F2 00 FF FF 05"));
    // The second argument is limited to 3 and not masked: 9 goes out as 3, where 9 & 3 would give
    // 1.
    EXPECT_EQ(requestBytes(b.calibrationModeRequest(1, 9)), hex("EE 00 FF FF 01 03"));
    EXPECT_EQ(requestBytes(b.temperatureRequest()), hex("D1 00 FF FF"));
    EXPECT_TRUE(b.startRequest().empty());
    EXPECT_TRUE(b.optionRequest(1).empty());
    EXPECT_TRUE(b.fractionsRequest(1, 0, 0, 0, 0).empty());
    EXPECT_TRUE(b.frequencyAdjustRequest(1).empty());
    // This family offers no output switch, so callers have to test the pointer before using it.
    EXPECT_EQ(b.rfOutControl(), nullptr);
    // The sequence counter goes on over a reset.
    EXPECT_EQ(b.nextSequenceNumber(), 1);
    b.resetRequests();
    EXPECT_EQ(b.nextSequenceNumber(), 2);
}

TEST(VU371Records, PointAndSetupRecords)
{
    VU371Fixture f;
    VU371RequestBuilder& b = f.builder;
    const SweepPlan plan = vu371Plan(5, 4, 10e9, 30e3, 0, 200e3);
    b.markerRequest(0xABCD);
    // Point after a marker: no marker bytes; blocks B then A with lo 20 and rf 15 in bits 10-15 of their
    // third and fourth bytes, DAC words (0, 4095), extra byte, IF index 3.
    EXPECT_EQ(requestBytes(b.pointRequest({3, 0, 0, 0, &plan})),
              hex("03 00 00 00  20 21 22 53 24 25 26 27 28 29 2A  10 11 12 3F 14 15 16 17 18 19 1A  00 F0 FF  77 "
                  "03 00"));
    // Filter 9, settle 5 us at a 1 us tick, gains 12 and 12.
    EXPECT_EQ(requestBytes(b.configurationRequest({3, 0, 0, 0, &plan}, std::nullopt)), hex("FC 00 FF FF 09 00 05 00 0C 0C"));
    // A point without a synthesizer record gives nothing.
    EXPECT_TRUE(b.pointRequest({4, 0, 0, 0, &plan}).empty());
    EXPECT_TRUE(b.configurationRequest({4, 0, 0, 0, &plan}, std::nullopt).empty());
    // Indices outside the plan, below zero or past its 5 points, also give an empty request.
    EXPECT_TRUE(b.pointRequest({-1, 0, 0, 0, &plan}).empty());
    EXPECT_TRUE(b.pointRequest({7, 0, 0, 0, &plan}).empty());
    // Above 30 GHz the band table gives rf 63.
    const SweepPlan high = vu371Plan(1, 1, 40e9, 30e3, 0, 200e3);
    // Byte 18 is the fourth byte of block A: 63 << 2 with the kept low bits 3 is 0xFF.
    EXPECT_EQ(requestBytes(b.pointRequest({0, 0, 0, 0, &high}))[18], 0xFF);
}

// The filter index depends on the requested bandwidth and on the distance to the nearest spur. At
// 1 MHz requested, it falls from 12 to 10 to 8 as the distance shrinks from 4 MHz to 1 MHz to 0,
// so a close spur narrows the filter.
TEST(VU371Records, IfFilterAndSettleCount)
{
    const struct
    {
        double requested;
        double spur;
        std::uint16_t index;
    } cases[] = {{30e3, 200e3, 9}, {30e3, 20e3, 8}, {0.5, 1e9, 0}, {1e6, 4e6, 12},
                 {1e6, 0, 8},      {100, 1e9, 4},   {1e6, 1e6, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << " " << c.spur);
        EXPECT_EQ(vu371::ifFilterIndex(c.requested, c.spur), c.index);
    }
    // The count is the sum of both times over the tick, limited to 65535. 5 us + 2.4 us at 1 us is
    // 7.4, counted as 7. A zero tick, a NaN and a negative time all give 0.
    EXPECT_EQ(vu371::settleCount(0.5, 0.5, 5e-6), 65535);
    EXPECT_EQ(vu371::settleCount(5e-6, 2.4e-6, 1e-6), 7);
    EXPECT_EQ(vu371::settleCount(1, 0, 0), 0);
    EXPECT_EQ(vu371::settleCount(std::nan(""), 0, 1e-6), 0);
    EXPECT_EQ(vu371::settleCount(-1, 0, 1e-6), 0);
    VU371Fixture slow(5e-6);
    // One second at 5 us per tick is beyond the 16-bit field, so the setup record carries FF FF.
    const SweepPlan plan = vu371Plan(1, 1, 1e9, 1000, 1.0, 0);
    EXPECT_EQ(requestBytes(slow.builder.configurationRequest({0, 0, 0, 0, &plan}, std::nullopt)),
              hex("FC 00 FF FF 06 00 FF FF 0C 0C"));
}

TEST(VU371Records, HarmonicDistance)
{
    EXPECT_DOUBLE_EQ(harmonicDistance(3e6, 2e6), 0);
    EXPECT_DOUBLE_EQ(harmonicDistance(5e5, 2e6), 5e5);
    // 40 MHz is 20 x 2 MHz and would lie on a multiple. The expected 8 MHz is the gap to 32 MHz =
    // 16 x 2 MHz, so multiples beyond that do not count.
    EXPECT_DOUBLE_EQ(harmonicDistance(4e7, 2e6), 8e6);
    // For a base that is zero, negative or NaN the result is the largest double: there is no
    // harmonic to be near. Compared with real distances it ranks as farthest.
    for (double b : {0.0, -1.0, std::nan("")})
        EXPECT_EQ(harmonicDistance(1e6, b), 1.7976931348623157e308);
}

TEST(VU371Records, NewPowerModuleCodes)
{
    VU371ReflectPowerModule module;
    // The settings are the rf code, the lo code and the two DAC words that the point record packs;
    // between 10 and 40 GHz just the rf code changes, from 15 to 63.
    EXPECT_EQ(module.pointSettings(10e9, 0), (VU371ReflectPowerModule::PointSettings{15, 20, 0, 4095}));
    EXPECT_EQ(module.pointSettings(40e9, 0), (VU371ReflectPowerModule::PointSettings{63, 20, 0, 4095}));
    EXPECT_EQ(module.gains(), (std::pair<std::uint8_t, std::uint8_t>{12, 12}));
}

// --- zuvi2 and zuvi73 ---

namespace {

// The values are chosen for the packing. For the source, 0x15B goes to bit 7 up, the third field 2
// to bits 4-6 and the divider code 1 to bits 2-3: 0xAD80 + 0x20 + 0x04 = 0xADA4, sent as A4 AD.
// The first LO, 0x57, 1 and code 0, gives 0x2B90. The spur shift is the one field the tests vary.
Wd73NativeDivider wd73Record(std::uint8_t spurShift)
{
    Wd73NativeDivider d;
    d.source = {1, 0x15B, 2, 2, 0xBEEF, 0x5A, 0};
    d.lo = {1, 0x100, 0, 4, 0x1234, 0x01, 0};
    d.firstLo = {1, 0x57, 1, 3, 0x0102, 0xFF, 0};
    d.spurShift = spurShift;
    return d;
}

// Same scheme as the other plans, with 85-byte records. The delay is in seconds and the bandwidth
// fixed at 1000 Hz, code 0x020A.
SweepPlan wd73Plan(std::vector<Wd73NativeDivider> dividers, double delay)
{
    SweepPlan plan;
    plan.portCount = 1;
    const std::size_t n = dividers.size();
    plan.frequency.assign(n, 1e8);
    plan.portFrequency = plan.frequency;
    plan.delay.assign(n, delay);
    plan.ifbw.assign(n, 1000);
    plan.portPower.assign(n, 0.0);
    plan.powerCodes.assign(n, {});
    std::vector<std::array<std::uint8_t, 85>> records(n);
    for (std::size_t i = 0; i < n; ++i)
        std::memcpy(records[i].data(), &dividers[i], 85);
    plan.portDividers.push_back(std::make_shared<FixedDividers<85>>(std::move(records)));
    return plan;
}

// Exactly 32 bytes with nothing left to pad: the head, two 14-byte groups for units 1 and 2, and
// two switch bytes. Byte 30 follows the output setting.
const char* const kWd73Load = "FD FF  00 10 02 4D BF EC 28 00 06 FF 00 06 80 2A  00 10 02 4D BF EC 28 00 06 FF 00 86 80 2A"
                              "  01 01";
// Load and block of unit 3, the first LO, in one record. This is what goes out again when only
// that unit changes.
const char* const kWd73Unit3 = "FA FF  00 10 02 4D BF EC 28 00 06 FF 00 FE 80 2A  83 FF A8 90 90 2B 02 01 00 FF";
// The blocks of source and LO, 20 bytes. They follow either a point index or the FF FF of a stop,
// which is why they carry no head of their own.
const char* const kWd73Blocks = "83 FF A8 90 A4 AD EF BE 00 5A  83 FF A8 90 08 80 34 12 00 01";

} // namespace

TEST(Wd73Records, UnitBlocksAndPointRecord)
{
    auto device = deviceOf("zuvi73", 1);
    auto& b = dynamic_cast<Wd73RequestBuilder&>(*device->requestBuilder());
    const SweepPlan plan = wd73Plan({wd73Record(0), wd73Record(0), wd73Record(0)}, 0);
    EXPECT_EQ(requestBytes(b.pointRequest({2, 0, 0, 0, &plan})), hex(std::string("02 00  ") + kWd73Blocks));
    // Divider codes: 2 gives 1, 4 gives 2, anything else 0.
    for (const auto& [multiplier, code] : {std::pair{2, 1}, {4, 2}, {3, 0}, {8, 0}}) {
        RecordBytes r{};
        // Writes at offset 0 into an empty record, so byte 4 holds just the divider code in bits
        // 2-3.
        writeWd73UnitBlock(r, 0, 0, 0, {0, 0, 0, multiplier, 0, 0, 0});
        EXPECT_EQ(r[4], code << 2) << multiplier;
    }
    EXPECT_TRUE(b.calibrationModeRequest(1, 0).empty());
    EXPECT_TRUE(b.startRequest().size() == 32);
}

// This builder compares with the state it has kept itself: the calls pass no previous point and
// still get the differences only. The calls must therefore come in sweep order, setup and then
// point for each index.
TEST(Wd73Records, SetupSequenceAndTheFinalRecordBeforeStop)
{
    auto device = deviceOf("zuvi73", 1);
    auto& b = dynamic_cast<Wd73RequestBuilder&>(*device->requestBuilder());
    // Delay 7 us: trunc(1.4) = 1 count; settle 130 us / 5 us = 26 counts; the last point at least 1 ms.
    const SweepPlan plan = wd73Plan({wd73Record(0), wd73Record(1), wd73Record(1)}, 7e-6);
    EXPECT_EQ(requestBytes(b.configurationRequest({0, 0, 0, 0, &plan}, std::nullopt)),
              records({kWd73Load, kWd73Unit3, "FC FF 1B 00 0A 02"}));
    // The result is not needed, but the call is: it tells the builder that the point was sent, and
    // the blocks of the last point sent are repeated in the stop request.
    b.pointRequest({0, 0, 0, 0, &plan});
    // A change of the unit-3 selection alone: only the unit-3 load.
    EXPECT_EQ(requestBytes(b.configurationRequest({1, 0, 0, 0, &plan}, std::nullopt)), records({kWd73Unit3}));
    b.pointRequest({1, 0, 0, 0, &plan});
    // The last point needs a longer settle count, 1 ms / 5 us = 200 = 0xC8, but its setup is held
    // back and not returned here. A caller that ignores hasPendingSetup() still gets it through
    // the stop request.
    EXPECT_TRUE(b.configurationRequest({2, 0, 0, 0, &plan}, std::nullopt).empty());
    EXPECT_TRUE(b.hasPendingSetup());
    b.pointRequest({2, 0, 0, 0, &plan});
    // The held setup goes out before the stop record, which repeats the blocks of point 2. The
    // second stop below shows that the setup is sent once, while the blocks stay.
    EXPECT_EQ(requestBytes(b.stopRequest()), records({"FC FF C8 00 0A 02", (std::string("FF FF ") + kWd73Blocks).c_str()}));
    EXPECT_FALSE(b.hasPendingSetup());
    EXPECT_EQ(requestBytes(b.stopRequest()), records({(std::string("FF FF ") + kWd73Blocks).c_str()}));
    // Output off clears byte 30 of the register load.
    b.setRfOutEnabled(false);
    EXPECT_EQ(requestBytes(b.configurationRequest({0, 0, 0, 0, &plan}, std::nullopt))[30], 0);
}

TEST(Wd73Records, StopBeforeAnyPointIsBare)
{
    // With no point sent there are no blocks to repeat, so the stop record is the head and zeros.
    auto device = deviceOf("zuvi2", 1);
    EXPECT_EQ(requestBytes(device->requestBuilder()->stopRequest()), hex("FF FF"));
}

// --- zuvi371 synthesizer ---

namespace {

DeviceSpec vu371Spec()
{
    return modelRecord("zuvi371", 1);
}

// Returns a zeroed record when the synthesizer gives none, so the check above it fails without the
// test reading an empty optional.
VU371PointParameters vu371Point(const SynthesizerVU371& synthesizer, double f)
{
    const auto p = synthesizer.synthesizePoint(f);
    EXPECT_TRUE(p) << f;
    return p.value_or(VU371PointParameters{});
}

} // namespace

TEST(VU371Synthesizer, ConstructionAndSettings)
{
    const DeviceSpec spec = vu371Spec();
    SynthesizerVU371 s(&spec);
    EXPECT_FALSE(s.hasChanged());
    EXPECT_DOUBLE_EQ(s.settleTime(), 5e-6);
    EXPECT_TRUE(s.vcoTablesEmpty());
    // IF indices run from 0 to 3. A refused index returns false.
    EXPECT_FALSE(s.setIfIndex(4));
    EXPECT_TRUE(s.setIfIndex(0));
    EXPECT_FALSE(s.hasChanged()); // the same index
    EXPECT_TRUE(s.setReferenceIndex(1));
    EXPECT_TRUE(s.hasChanged());
    s.synthesize({1e9}, false);
    EXPECT_FALSE(s.hasChanged());
    // Setting the same reference again counts as a change, while setting the same IF index above
    // does not.
    EXPECT_TRUE(s.setReferenceIndex(1));
    EXPECT_TRUE(s.hasChanged());
    EXPECT_FALSE(s.setReferenceIndex(2));
    s.synthesize({}, false);
    // A negative delay is stored as 0 and marks a change. A NaN also returns 0.0, but the stored
    // delay stays as it was, 2 us in the check below.
    EXPECT_DOUBLE_EQ(s.setExtraDelay(-1), 0.0);
    EXPECT_DOUBLE_EQ(s.extraDelay(), 0.0);
    EXPECT_TRUE(s.hasChanged());
    s.setExtraDelay(2e-6);
    EXPECT_DOUBLE_EQ(s.setExtraDelay(std::nan("")), 0.0);
    EXPECT_DOUBLE_EQ(s.extraDelay(), 2e-6);
    EXPECT_DOUBLE_EQ(s.vcoCalibrationIfBandwidth(), 100000.0);
}

TEST(VU371Synthesizer, PointRecords)
{
    const DeviceSpec spec = vu371Spec();
    const SynthesizerVU371 s(&spec);
    // Below the minimum: the minimum's record.
    const VU371PointParameters low = vu371Point(s, 1e3);
    const VU371PointParameters atMinimum = vu371Point(s, spec.minFrequency);
    EXPECT_EQ(std::memcmp(&low, &atMinimum, 32), 0);
    // 300 MHz always 11.7 MHz; 100 MHz the IF farthest from a harmonic.
    EXPECT_EQ(vu371Point(s, 300e6).ifIndex, 0);
    // Works out the expected index from the constants. The strict comparison keeps the lower index
    // on a tie.
    std::size_t farthest = 0;
    for (std::size_t i = 1; i < 4; ++i)
        if (harmonicDistance(100e6, SynthesizerVU371::kIntermediates[i]) >
            harmonicDistance(100e6, SynthesizerVU371::kIntermediates[farthest]))
            farthest = i;
    const VU371PointParameters p100 = vu371Point(s, 100e6);
    EXPECT_EQ(p100.ifIndex, farthest);
    EXPECT_DOUBLE_EQ(p100.spurDistance, harmonicDistance(100e6, SynthesizerVU371::kIntermediates[farthest]));
    // 12 GHz: source VCO 12 GHz without division, output range 4, all four band bits.
    const VU371PointParameters p12 = vu371Point(s, 12e9);
    EXPECT_EQ(p12.blockA[4], 0x7F);
    EXPECT_EQ(p12.blockA[5], 4);
    EXPECT_EQ(p12.extra, 0x0F);
    EXPECT_EQ(p12.blockA[0] & 0x18, 0x18);
    // Bit 5 of the first byte tells which reference the point uses: 100 MHz or 98.46 MHz.
    const double ref = (p12.blockA[0] & 0x20) ? 100e6 : 98461538.46153846;
    std::uint32_t frac = 0;
    std::memcpy(&frac, p12.blockA.data() + 7, 4);
    // N is byte 6 and the fraction bytes 7-10, in parts of 2^32 - 1. For 12 GHz that means N 120
    // with no fraction at 100 MHz, or 121.875 at the other reference.
    EXPECT_NEAR((p12.blockA[6] + frac / 4294967295.0) * ref, 12e9, 1.0);
    // An LO of 15.0067 GHz is divided by 3 (5.0022 GHz) and doubled by divider code 0.
    const VU371PointParameters high = vu371Point(s, 14.995e9);
    EXPECT_EQ(high.blockB[4], 0x60);
    EXPECT_EQ(high.extra, 0x0F);
    // The fresh tables give the zero entry: capacitor 0, code 0xFC00.
    EXPECT_EQ(p12.blockA[1], 0);
    EXPECT_EQ(p12.blockA[2], 0x00);
    EXPECT_EQ(p12.blockA[3], 0xFC);
}

TEST(VU371Synthesizer, CalibrationRoutine)
{
    // In calibration mode both blocks are filled alike, and the extra byte and IF index are 0. The
    // first byte depends on the frequency: 4 at 12 GHz, 7 at 9 GHz.
    const DeviceSpec spec = vu371Spec();
    SynthesizerVU371 s(&spec);
    s.setVcoCalibrationMode(true);
    const VU371PointParameters p = vu371Point(s, 12e9);
    EXPECT_EQ(p.blockA[0], 4);
    EXPECT_EQ(p.blockA[1], 183);
    // The word is 0xFC00 + 300 = 0xFD2C: the top six bits all ones, the low ten the code.
    EXPECT_EQ(p.blockA[2] | p.blockA[3] << 8, 0xFC00 | 300);
    EXPECT_EQ(p.blockA[4], 0x60);
    EXPECT_EQ(std::memcmp(p.blockA.data(), p.blockB.data(), 11), 0);
    EXPECT_EQ(p.extra, 0);
    EXPECT_EQ(p.ifIndex, 0);
    EXPECT_EQ(vu371Point(s, 9e9).blockA[0], 7);
}

TEST(VU371Synthesizer, VcoTableLookup)
{
    VU371VcoTables tables;
    tables.first.clear();
    // A cleared table gives a computed start entry for the frequency, while a table of zero
    // entries gives the zero entry. The flag selects the second table.
    EXPECT_EQ(tables.find(false, 8e9), (VU371VcoTableEntry{8e9, 7, 183, 300}));
    EXPECT_EQ(tables.find(true, 8e9), VU371VcoTableEntry{});
    // Fills the second table evenly from 7.5 to 15 GHz, a step of about 3 MHz, with the last entry
    // exactly at 15 GHz.
    for (std::size_t i = 0; i < VU371VcoTables::kEntries; ++i)
        tables.set(i, 1, {7.5e9 + i * 7.5e9 / 2499, static_cast<std::uint8_t>(i % 8), 9, static_cast<std::uint16_t>(i % 512)});
    EXPECT_FALSE(tables.set(2500, 1, {}));
    EXPECT_FALSE(tables.set(0, 2, {}));
    const double f10 = tables.second[10].frequency;
    EXPECT_EQ(tables.find(true, f10), tables.second[10]);
    // Between two entries the lower one is taken. Frequencies outside the table, on either side,
    // fall back to entry 0 and not to the nearest end.
    EXPECT_EQ(tables.find(true, (f10 + tables.second[11].frequency) / 2), tables.second[10]);
    EXPECT_EQ(tables.find(true, 16e9), tables.second[0]);
    EXPECT_EQ(tables.find(true, 7e9), tables.second[0]);
    EXPECT_DOUBLE_EQ(tables.second[2499].frequency, 15e9);
}

// --- zuvi2 and zuvi73 synthesizer ---

TEST(Wd73Synthesizer, FirstLoAndSpurShift)
{
    // For the zuvi73 a spur shift of 1 moves the first LO up by 2 MHz, from 3366.4 to 3368.4 MHz.
    // The zuvi2 uses 2710.15 MHz and needs no shift at 98.77 MHz.
    const struct
    {
        const char* model;
        double mhz;
        double firstLo;
        std::uint8_t shift;
    } cases[] = {{"zuvi73", 100.0, 3366.4, 0}, {"zuvi73", 98.77, 3368.4, 1}, {"zuvi2", 98.77, 2710.15, 0},
                 {"zuvi73", 961.6, 3368.4, 1},  {"zuvi73", 1.0, 3366.4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " " << c.mhz);
        const Wd73Synthesizer s(&modelRecord(c.model, 1));
        const auto d = s.synthesizePoint(c.mhz);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->spurShift, c.shift);
        EXPECT_NEAR(Wd73Synthesizer::settingFrequency(d->firstLo), c.firstLo, 1e-5);
        // The output is the difference of two synthesizers. For 100 MHz with a first LO of 3366.4
        // MHz the source runs at 3466.4 MHz and the LO 0.24375 MHz above it, so a shift of the
        // first LO cancels out.
        const double a = Wd73Synthesizer::settingFrequency(d->firstLo);
        EXPECT_NEAR(Wd73Synthesizer::settingFrequency(d->source) - a, c.mhz, 1e-5);
        EXPECT_NEAR(Wd73Synthesizer::settingFrequency(d->lo) - Wd73Synthesizer::settingFrequency(d->source),
                    0.24375, 2e-5);
        EXPECT_EQ(d->source.referenceDivider, 1);
        EXPECT_EQ(d->source.multiplier, 2);
    }
}

TEST(Wd73Synthesizer, SynthesizedWordsProduceTheRequestedFrequencies)
{
    const Wd73Synthesizer s(&modelRecord("zuvi73", 1));
    // The list is in Hz and synthesizePoint in MHz. Subtracting each point's own first LO keeps
    // the check valid where the spur shift changes within the sweep.
    std::vector<double> grid;
    for (int i = 0; i < 300; ++i)
        grid.push_back(1e6 + i * (1e9 - 1e6) / 299);
    const auto set = s.synthesize(grid, false);
    ASSERT_EQ(set->size(), 300);
    for (int i = 0; i < set->size(); ++i) {
        Wd73NativeDivider d;
        std::memcpy(&d, set->at(i).data(), sizeof d);
        const double a = Wd73Synthesizer::settingFrequency(d.firstLo);
        EXPECT_NEAR(Wd73Synthesizer::settingFrequency(d.source) - a, grid[static_cast<std::size_t>(i)] / 1e6, 2e-5)
            << i;
    }
}
