// The calibration frequency plans and the multiport power module's configuration document: written and
// read back, refused where it is not a configuration, and decoded by an independent BSON reader.
#include <sdk/calibrationplans.h>
#include <sdk/devicespec.h>
#include <sdk/errorcategories.h>
#include <sdk/powermodule.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sdk;
using Json = nlohmann::json;

// Every lookup is asserted before it is dereferenced, because the result holds either a list of
// frequencies or an error code. The expected values are compared exactly, which works because
// whole hertz values of this size are represented without rounding in a double.
TEST(CalibrationPlans, ExpandedFromTheirSegments)
{
    const auto plan1 = calibrationFrequencies(1, 6e9);
    ASSERT_TRUE(plan1);
    // Has to stop the test on failure: the head copy and the indexes 35 and 199 below rely on 200
    // entries being there.
    ASSERT_EQ(plan1->size(), 200u);
    const std::vector<double> head(plan1->begin(), plan1->begin() + 8);
    EXPECT_EQ(head, (std::vector<double>{300000, 400000, 500000, 600000, 700000, 800000, 900000, 1000000}));
    EXPECT_EQ((*plan1)[35], 101100000.0);
    EXPECT_EQ((*plan1)[199], 6000000000.0);
    EXPECT_EQ(calibrationFrequencies(1, 3e9)->back(), 3e9); // always ends at the maximum

    const auto plan2 = calibrationFrequencies(2, 6e9);
    ASSERT_TRUE(plan2);
    // Repeated frequencies stay in the plan. 800 MHz is listed twice and both entries count
    // towards the 229, so code that searches or indexes a plan must not assume unique values.
    EXPECT_EQ(std::count(plan2->begin(), plan2->end(), 800e6), 2);
    EXPECT_EQ(plan2->size(), 229u);

    const auto plan38 = calibrationFrequencies(38, 6e9);
    ASSERT_TRUE(plan38);
    ASSERT_GE(plan38->size(), 3u);
    // The second and third points lie 1 Hz either side of 15.05 MHz: 15049999 and 15050001. They
    // would merge if the plan were rounded to kilohertz.
    EXPECT_EQ((*plan38)[0], 10000000.0);
    EXPECT_EQ((*plan38)[1], 15049999.0);
    EXPECT_EQ((*plan38)[2], 15050001.0);

    const auto plan39 = calibrationFrequencies(39, 6e9);
    ASSERT_TRUE(plan39);
    // The plan steps over 361 MHz itself: 360999999 is followed directly by 361000001, and the
    // middle value must not occur at all. The find is checked against end() first, since the next
    // line reads the entry after it.
    const auto below = std::find(plan39->begin(), plan39->end(), 361e6 - 1);
    ASSERT_NE(below, plan39->end());
    EXPECT_EQ(*(below + 1), 361e6 + 1);
    EXPECT_EQ(std::count(plan39->begin(), plan39->end(), 361e6), 0);
    EXPECT_EQ(plan39->front(), 1e6);
    EXPECT_EQ(plan39->back(), 6e9);

    // For this code the end points do not move with the maximum. All three values give 9 kHz to
    // 4.512 GHz, even 3 GHz, which lies below the last point.
    for (const double fmax : {3e9, 6e9, 9e9}) {
        const auto plan45 = calibrationFrequencies(45, fmax);
        ASSERT_TRUE(plan45);
        EXPECT_EQ(plan45->front(), 9000.0);
        EXPECT_EQ(plan45->back(), 4512000000.0);
    }

    // Unknown codes, including zero and the largest 16-bit value, give an error instead of an
    // empty plan, so callers can tell the two apart. The trace names the code in a failure report.
    for (const std::uint16_t code : {0, 66, 65535}) {
        SCOPED_TRACE(code);
        const auto none = calibrationFrequencies(code, 6e9);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), makeGeneralErrorCode(2));
    }
}

namespace {

// Modules are built from a pointer to this description, so each test keeps it in a local declared
// before its modules; locals are destroyed in reverse order and the pointer stays valid
// throughout.
DeviceSpec documentSpec()
{
    DeviceSpec spec;
    spec.model = Model("hb6382");
    spec.hardwareRevision = 2;
    spec.maxPower = 10.0;
    spec.auxLimit = 65535;
    return spec;
}

// Builds a configuration with mostly distinct values, so that a field written under the wrong key
// or read into the wrong member shows up as a difference. N sets the number of port records and
// the length of the IF-switch list.
template <int N> PowerModuleConfiguration<N> filledConfiguration()
{
    PowerModuleConfiguration<N> c;
    c.powerFreqPlan = {1e6, 2.5e9, 6e9};
    c.termFreqPlan = {1e6, 3e9};
    // The list lengths agree with the counts and port tables: three DAC entries go with numDAC =
    // 3, and numSteps = 2 matches the two stepPower rows further down. Change them together.
    c.DACSteps = {0, 16, 40};
    c.numSteps = 2;
    c.numDAC = 3;
    c.DACRef = 16384;
    c.maxFrequency = 6e9;
    c.maxPower = 5.125;
    c.algorithmVersion = 9;
    c.powerFreqPlanVer = 1;
    c.termFreqPlanVer = 2;
    c.termVersion = 1;
    c.dynCorrCalTemper = 301;
    c.ifswCalTemper = 302;
    // One third has no finite binary form, so it reveals any loss of precision on the way through
    // the document. The Python test compares this value bit for bit.
    c.slope1V = {1.0 / 3.0, 2.0};
    c.slope10V = {0.1, 0.2};
    // Negative zero equals positive zero in a floating-point comparison, so a reader that dropped
    // the sign would be noticed only when the document is written again and its bytes compared.
    c.zero1V = {-0.0, 1e-300};
    c.zero10V = {3.0, 4.0};
    c.validVolt = true;
    // Just one of the LO power lists is filled here, so a reader that shifted the lists or skipped
    // the empty ones would put this one in the wrong place.
    c.loP[3] = {1.5, 2.5};
    c.loPFreqPlan = {1e9};
    c.loPVersion = 2;
    // The value is 2415919104, while int32 ends at 2147483647. The key order test therefore looks
    // for type 0x12 here and 0x10 for the other integers.
    c.termTableEnd = 0x90000000u; // above int32: a 64-bit element
    c.validDynCorr = true;
    c.validIfswCorr = true;
    c.freqAdjust = -3;
    // Each entry depends on its index, so a misplaced pair is detectable. Entry 5 is 1 + 5/7 =
    // 1.714... and -5/3 = -1.666..., the pair that later tests look up.
    for (int i = 0; i < 12 * N; ++i)
        c.ifswCoeff[static_cast<std::size_t>(i)] = {1.0 + i / 7.0, -i / 3.0};
    for (int p = 0; p < N; ++p) {
        // The sizes 3 and 2 are the lengths of powerFreqPlan and termFreqPlan above. The rows of
        // stepPower have three values and the error terms such as er have two pairs to match.
        PowerModulePortData port = PowerModulePortData::make(3, 2);
        port.powerValid = p != 1;
        port.powerCalTemper = static_cast<std::uint16_t>(200 + p);
        port.termCalTemper = 65535;
        port.termValid = p != 1;
        // Port 1 keeps its measurement tables as make() left them and is marked not valid. This
        // covers the document form of missing tables: its "er" is written as null.
        if (p != 1) {
            port.stepPower = {{1.0 / 7, 2, 3}, {-4, -5, -6.25}};
            // The empty middle list must survive as an empty list in its position; dropping it
            // would move the third list to index 1. P3 does the same with two leading empty lists.
            port.P1 = {{0.1, 0.2, 0.3}, {}, {0.4, 0.5, 0.6}};
            port.P2 = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
            port.P3 = {{}, {}, {-1, -2, -3}};
            port.er = {{1, 2}, {3, 4}};
            port.ed = {{0.5, 0}, {0, 0.5}};
            port.es = {{0.25, 0.125}, {-1, 1}};
            port.et = {{2, 0}, {0, 2}};
            port.rSens = {{1.1, 0}, {1.2, 0}};
            port.tSens = {{0.9, 0}, {0.8, 0.1}};
            port.corR = {0.5, 0.25, -0.125};
            port.corRValid = true;
        }
        port.x01 = -100;
        port.x02 = 200;
        port.x1 = 300;
        // Does not fit in 16 bits, where it would wrap to 70000 - 65536 = 4464. The Python test
        // expects the full number back.
        port.x2 = 70000;
        c.ports.push_back(port);
    }
    return c;
}

// Uses EXPECT because ASSERT can only be used in functions returning void. After a failed write
// the caller still gets whatever bytes reached the stream.
template <int N> std::vector<std::uint8_t> documentOf(const PowerModule<N>& module)
{
    std::ostringstream out;
    EXPECT_EQ(module.writeConfiguration(out), std::error_code{});
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

// Built from an iterator range so that zero bytes are kept. BSON is full of them, and a string
// made from a plain char pointer would end at the first one.
std::istringstream streamOf(const std::vector<std::uint8_t>& bytes)
{
    return std::istringstream(std::string(bytes.begin(), bytes.end()));
}

// Offset of a top-level or nested element name (type byte, name, NUL) in a BSON byte stream; npos when
// absent.
std::size_t elementAt(const std::vector<std::uint8_t>& bytes, std::uint8_t type, const std::string& name)
{
    // The type byte in front and the NUL behind make the match exact: "powerFreqPlan" does not
    // match inside "powerFreqPlanVer". The search is a plain byte scan from the start, so it
    // returns the first occurrence at any nesting depth.
    std::vector<std::uint8_t> needle{type};
    needle.insert(needle.end(), name.begin(), name.end());
    needle.push_back(0);
    const auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

// Checks one port count in both directions. A failed ASSERT leaves only this function, so the
// caller goes on with the next count, and the trace shows which N was at fault.
template <int N> void roundTrip()
{
    SCOPED_TRACE(N);
    const DeviceSpec spec = documentSpec();
    PowerModule<N> source(&spec);
    source.setConfiguration(filledConfiguration<N>());
    const auto bytes = documentOf(source);

    PowerModule<N> target(&spec);
    auto in = streamOf(bytes);
    ASSERT_EQ(target.readConfiguration(in), std::error_code{});
    EXPECT_TRUE(target.configuration() == source.configuration());
    // Writing the target again catches what comparing values cannot, such as the sign of a zero,
    // and shows that the output depends only on the configuration.
    EXPECT_EQ(documentOf(target), bytes);

    // The IF-switch list holds 12N pairs under the writer's key.
    const Json d = Json::from_bson(bytes);
    EXPECT_EQ(d["ifswCoeff"].size(), static_cast<std::size_t>(12 * N));
    EXPECT_FALSE(d.contains("ifswCoef"));
    EXPECT_EQ(d["ports"].size(), static_cast<std::size_t>(N));
    // Index 1 is the port whose tables were left unset; null marks them as absent.
    EXPECT_TRUE(d["ports"][1]["er"].is_null());
    // The filled configuration sets no version, so this number comes from the writer.
    EXPECT_EQ(d["version"], 1);
}

} // namespace

TEST(PowerModuleDocument, WrittenAndReadBackByteIdentical)
{
    roundTrip<2>();
    roundTrip<4>();
    roundTrip<6>();
    roundTrip<16>();
}

// The order is by byte value, not alphabetical: capitals come first ('D' is 0x44, 'a' is 0x61),
// and "slope10V" precedes "slope1V" because '0' (0x30) is less than 'V' (0x56).
TEST(PowerModuleDocument, KeysInAscendingByteOrder)
{
    const DeviceSpec spec = documentSpec();
    PowerModule<2> module(&spec);
    module.setConfiguration(filledConfiguration<2>());
    const auto bytes = documentOf(module);
    // Top-level names with their element types: 0x10 int32, 0x12 int64, 0x01 double, 0x08 bool, 0x04 array,
    // 0x03 document.
    const std::vector<std::pair<std::uint8_t, std::string>> order{{0x10, "DACRef"},
                                                                  {0x04, "DACSteps"},
                                                                  {0x10, "algorithmVersion"},
                                                                  {0x10, "dynCorrCalTemper"},
                                                                  {0x03, "freqAdjust"},
                                                                  {0x10, "ifswCalTemper"},
                                                                  {0x04, "ifswCoeff"},
                                                                  {0x04, "loP"},
                                                                  {0x04, "loPFreqPlan"},
                                                                  {0x10, "loPVersion"},
                                                                  {0x01, "maxFrequency"},
                                                                  {0x01, "maxPower"},
                                                                  {0x10, "numDAC"},
                                                                  {0x10, "numSteps"},
                                                                  {0x04, "ports"},
                                                                  {0x04, "powerFreqPlan"},
                                                                  {0x10, "powerFreqPlanVer"},
                                                                  {0x04, "slope10V"},
                                                                  {0x04, "slope1V"},
                                                                  {0x04, "termFreqPlan"},
                                                                  {0x10, "termFreqPlanVer"},
                                                                  {0x12, "termTableEnd"},
                                                                  {0x10, "termVersion"},
                                                                  {0x08, "validDynCorr"},
                                                                  {0x08, "validIfswCorr"},
                                                                  {0x08, "validVolt"},
                                                                  {0x10, "version"},
                                                                  {0x04, "zero10V"},
                                                                  {0x04, "zero1V"}};
    // A BSON document opens with a four-byte length, so the type byte of its first element is at
    // offset 4.
    EXPECT_EQ(elementAt(bytes, 0x10, "DACRef"), 4u); // the first element
    std::size_t previous = 0;
    for (const auto& [type, name] : order) {
        SCOPED_TRACE(name);
        const std::size_t at = elementAt(bytes, type, name);
        ASSERT_NE(at, std::string::npos);
        // Strictly increasing offsets prove the order without decoding. A name that is present
        // with another element type is not found and already fails the assertion above.
        EXPECT_GT(at, previous);
        previous = at;
    }
    // A port object's keys, in order, after "ports".
    const std::vector<std::pair<std::uint8_t, std::string>> portOrder{
        {0x04, "P1"},         {0x04, "P2"},    {0x04, "P3"},        {0x04, "corR"},  {0x08, "corRValid"},
        {0x04, "ed"},         {0x04, "er"},    {0x04, "es"},        {0x04, "et"},    {0x10, "powerCalTemper"},
        {0x08, "powerValid"}, {0x04, "rSens"}, {0x04, "stepPower"}, {0x04, "tSens"}, {0x10, "termCalTemper"},
        {0x08, "termValid"},  {0x10, "x01"},   {0x10, "x02"},       {0x10, "x1"},    {0x10, "x2"}};
    // Starting at the "ports" element forces the port keys to lie behind it. The first hits belong
    // to port 0, which has all its tables; in port 1 a null table has a different type byte and
    // would not match.
    previous = elementAt(bytes, 0x04, "ports");
    for (const auto& [type, name] : portOrder) {
        SCOPED_TRACE(name);
        const std::size_t at = elementAt(bytes, type, name);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, previous);
        previous = at;
    }
}

namespace {

// Decodes a good document, lets the caller change it as JSON and encodes it again. The result is
// well-formed BSON with a correct length, so a refusal comes from the changed content and not from
// the encoding. The new value also decides the element type: 1.9 becomes a double, "1" a string.
std::vector<std::uint8_t> edited(const std::vector<std::uint8_t>& bytes,
                                 const std::function<void(Json&)>& edit)
{
    Json d = Json::from_bson(bytes);
    edit(d);
    return Json::to_bson(d);
}

struct ReadOutcome
{
    std::error_code error;
    std::string message;
};

// Returns the error code together with what the read printed on the error stream. The capture must
// be ended before another begins, since googletest allows one at a time, so each read goes through
// here as a complete pair.
template <int N> ReadOutcome readInto(PowerModule<N>& module, std::istream& in)
{
    ::testing::internal::CaptureStderr();
    const std::error_code error = module.readConfiguration(in);
    return {error, ::testing::internal::GetCapturedStderr()};
}

} // namespace

TEST(PowerModuleDocument, VersionsAndRefusals)
{
    const DeviceSpec spec = documentSpec();
    PowerModule<2> source(&spec);
    source.setConfiguration(filledConfiguration<2>());
    const auto good = documentOf(source);

    // A default error code means the document must be accepted. The message is compared as a
    // prefix, because some lines continue with details that are not pinned down.
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::error_code error;
        std::string message; // start of the line on the error stream
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    // For the version, 0 and 1.9 are accepted and 2 is refused as not supported, whereas a string,
    // a boolean or a missing key counts as invalid. The remaining cases each break one thing in an
    // otherwise good document.
    const std::vector<Case> cases{
        {"version 0", edited(good, [](Json& d) { d["version"] = 0; }), {}, ""},
        {"version 1.9", edited(good, [](Json& d) { d["version"] = 1.9; }), {}, ""},
        {"version 2", edited(good, [](Json& d) { d["version"] = 2; }),
         std::make_error_code(std::errc::not_supported),
         "Error: Configuration version 2 is newer than the supported version 1\n"},
        {"version as string", edited(good, [](Json& d) { d["version"] = "1"; }), invalid,
         "Error: Missing or invalid version in configuration\n"},
        {"version as boolean", edited(good, [](Json& d) { d["version"] = true; }), invalid,
         "Error: Missing or invalid version in configuration\n"},
        {"no version", edited(good, [](Json& d) { d.erase("version"); }), invalid,
         "Error: Missing or invalid version in configuration\n"},
        {"empty", {}, std::make_error_code(std::errc::io_error), "Error: BSON data is empty\n"},
        {"not BSON", {1, 2, 3, 4, 5, 6, 7}, invalid, "Error parsing BSON: "},
        {"trailing bytes",
         [&] {
             // The extra byte lies beyond the length stored in the document, so the reader must
             // insist that the document fills the whole stream.
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         invalid, "Error parsing BSON: "},
        {"a port key missing", edited(good, [](Json& d) { d["ports"][1].erase("tSens"); }), invalid,
         "Error: "},
        {"a pair of one number", edited(good, [](Json& d) { d["ports"][0]["er"][1] = Json::array({1.0}); }),
         invalid, "Error: "},
        {"six LO power lists", edited(good, [](Json& d) { d["loP"].erase(6); }), invalid, "Error: "},
        {"too few IF-switch pairs", edited(good, [](Json& d) { d["ifswCoeff"].erase(23); }), invalid,
         "Error: "},
        {"a string for a count", edited(good, [](Json& d) { d["numSteps"] = "2"; }), invalid, "Error: "},
        {"a number for a flag", edited(good, [](Json& d) { d["validVolt"] = 1; }), invalid, "Error: "},
        {"three ports in a two-port module",
         edited(good, [](Json& d) { d["ports"].push_back(d["ports"][0]); }), invalid, "Error: "},
        {"one voltage value", edited(good, [](Json& d) { d["slope1V"] = Json::array({1.0}); }), invalid,
         "Error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerModule<2> target(&spec);
        // The target starts with values that differ from the document (-77 against 5.125, and 9
        // against -3). A read that stored some fields before failing would change them and break
        // the comparison below.
        auto previous = filledConfiguration<2>();
        previous.maxPower = -77.0;
        previous.freqAdjust = 9;
        target.setConfiguration(previous);
        auto in = streamOf(c.bytes);
        const ReadOutcome outcome = readInto(target, in);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.message.substr(0, c.message.size()), c.message);
        if (c.error) {
            EXPECT_TRUE(target.configuration() == previous); // nothing half applied
        } else {
            // An accepted document replaces the -77 set before the read, so success means it was
            // really applied.
            EXPECT_EQ(target.configuration().maxPower, 5.125);
        }
    }

    // A stream that failed, and an output stream that failed.
    PowerModule<2> target(&spec);
    // The stream holds a perfectly good document; its failed state alone must cause the refusal.
    // The error code is the same as for empty input, and only the message tells the two apart.
    std::istringstream failed(std::string(good.begin(), good.end()));
    failed.setstate(std::ios::failbit);
    const ReadOutcome outcome = readInto(target, failed);
    EXPECT_EQ(outcome.error, std::make_error_code(std::errc::io_error));
    EXPECT_EQ(outcome.message, "Error: Input stream failed\n");
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(source.writeConfiguration(out), std::make_error_code(std::errc::io_error));
}

// Covers the variants a reader must accept: missing port records, an adjustment with or without a
// value, and two spellings of the IF-switch key. Each case edits the same good document and lists
// the expected port count, adjustment and coefficient.
TEST(PowerModuleDocument, PortsAdjustmentAndIfSwitchKeys)
{
    const DeviceSpec spec = documentSpec();
    PowerModule<2> source(&spec);
    source.setConfiguration(filledConfiguration<2>());
    const auto good = documentOf(source);
    struct Case
    {
        const char* name;
        std::function<void(Json&)> edit;
        std::size_t ports;
        std::optional<std::int32_t> adjust;
        std::complex<double> coefficient; // entry 5
    };
    // The coefficient from the unedited document. A case that expects it shows that its edit left
    // the IF-switch list alone or that the writer's key was used.
    const std::complex<double> written = filledConfiguration<2>().ifswCoeff[5];
    for (const Case& c :
         std::vector<Case>{{"ports null", [](Json& d) { d["ports"] = nullptr; }, 0, -3, written},
                           {"ports empty", [](Json& d) { d["ports"] = Json::array(); }, 0, -3, written},
                           {"ports absent", [](Json& d) { d.erase("ports"); }, 0, -3, written},
                           {"adjustment absent",
                            [](Json& d) {
                                // The flag is stored beside the number so that "no adjustment"
                                // differs from an adjustment of zero. The nested braces become a
                                // JSON object because every inner pair starts with a string.
                                d["freqAdjust"] = {{"has_value", false}, {"value", 0}};
                            },
                            2, std::nullopt, written},
                           {"adjustment -3",
                            [](Json& d) {
                                d["freqAdjust"] = {{"has_value", true}, {"value", -3}};
                            },
                            2, -3, written},
                           {"the other spelling",
                            [](Json& d) {
                                // The copy has to come before the erase; afterwards, indexing the
                                // old key would create it again with a null value.
                                d["ifswCoef"] = d["ifswCoeff"];
                                // A recognisable pair in entry 5 shows which of the two lists the
                                // reader took.
                                d["ifswCoef"][5] = Json::array({1.5, -2});
                                d.erase("ifswCoeff");
                            },
                            2,
                            -3,
                            {1.5, -2}},
                           {"both spellings: the writer's wins",
                            [](Json& d) {
                                d["ifswCoef"] = d["ifswCoeff"];
                                d["ifswCoef"][5] = Json::array({1.5, -2});
                            },
                            2, -3, written}}) {
        SCOPED_TRACE(c.name);
        PowerModule<2> target(&spec);
        auto in = streamOf(edited(good, c.edit));
        ASSERT_EQ(target.readConfiguration(in), std::error_code{});
        EXPECT_EQ(target.configuration().ports.size(), c.ports);
        EXPECT_EQ(target.frequencyAdjust(), c.adjust);
        // With the first index 0, row 1 and column 1 lead to entry 5, which fits four entries per
        // row: 1 * 4 + 1.
        EXPECT_EQ(target.ifSwitchCoefficient(0, 1, 1), c.coefficient); // entry 5 = row 1, column 1
        if (c.ports == 0) {
            // Without port records the module still returns codes for port 0. The second one,
            // 16384, equals the DACRef of the loaded configuration.
            EXPECT_EQ(target.sourceCodes(0, 1e9, 0.0), (PowerCodes{10, 16384}));
        }
    }
    // A module without port records writes "ports" as null.
    PowerModule<2> empty(&spec);
    // This module was never given a configuration, so the document shows the defaults. The
    // adjustment is still written as an object with both members, never as null.
    const Json d = Json::from_bson(documentOf(empty));
    EXPECT_TRUE(d["ports"].is_null());
    EXPECT_EQ(d["freqAdjust"]["has_value"], false);
    EXPECT_EQ(d["freqAdjust"]["value"], 0);
}

// Reading and writing with the same library could hide an error common to both. Here Python's bson
// package decodes the file, and its printed values are compared with the configuration.
TEST(PowerModuleDocument, ReadByAnIndependentBsonDecoder)
{
    const char* python = "/usr/bin/python3";
    // The shell command succeeds only if the import does. Skipping leaves the test at this point,
    // so nothing below runs without the package.
    if (std::system("/usr/bin/python3 -c 'import bson' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-bson is not installed (tools/setup.sh installs it)";
    const DeviceSpec spec = documentSpec();
    PowerModule<2> module(&spec);
    module.setConfiguration(filledConfiguration<2>());
    const auto bytes = documentOf(module);
    const auto path =
        std::filesystem::temp_directory_path() /
        ("powermodule-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bson");
    {
        // The enclosing braces close the file, and so flush it, before Python opens it. Binary
        // mode keeps newline bytes in the data from being translated on platforms that do so.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Prints one line with the values separated by spaces. The first three keys show the stored
    // order, because the decoded dictionary keeps it, and hex() prints a double exactly where
    // decimal text might be rounded.
    const std::string script =
        "import bson,sys\n"
        "d=bson.decode(open(sys.argv[1],'rb').read())\n"
        "p=d['ports']\n"
        "print(list(d.keys())[:3], d['version'], d['DACRef'], d['DACSteps'], d['algorithmVersion'],"
        " d['maxPower'], d['termTableEnd'], d['freqAdjust']['has_value'], d['freqAdjust']['value'],"
        " len(d['ifswCoeff']), d['ifswCoeff'][5], len(p), p[0]['x2'], p[0]['er'][1], p[1]['er'],"
        " p[0]['powerCalTemper'], p[0]['termCalTemper'], d['slope1V'][0].hex(), d['validVolt'])\n";
    // The script travels as one double-quoted shell argument, so double quotes in it are escaped.
    // The shell still interprets dollar signs, backticks and backslashes there, and the script
    // contains none; keep it that way when extending it.
    const std::string command = std::string(python) + " -c \"" + [&] {
        std::string escaped;
        for (char ch : script) {
            if (ch == '"')
                escaped += "\\\"";
            else
                escaped += ch;
        }
        return escaped;
    }() + "\" " + path.string();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // fgets delivers at most 511 characters at a time, so longer output arrives in pieces and is
    // joined here. A null pointer ends the loop at the end of the output.
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // Waits for Python to finish and gives its exit status; an exception in the script makes it
    // nonzero. The file may be removed only after this, since the script reads it.
    EXPECT_EQ(pclose(pipe), 0);
    std::filesystem::remove(path);
    // 1/3 is 0x1.5555555555555p-2 bit for bit.
    EXPECT_EQ(output,
              "['DACRef', 'DACSteps', 'algorithmVersion'] 1 16384 [0, 16, 40] 9 5.125 2415919104 True -3 "
              "24 [1.7142857142857144, -1.6666666666666667] 2 70000 [3.0, 4.0] None 200 65535 "
              "0x1.5555555555555p-2 True\n");
}
