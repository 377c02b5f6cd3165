// The zek29 and zek625 power modules: source codes, reference scale, receiver factors and the configuration
// document.
#include <sdk/devicespecregistry.h>
#include <sdk/h29powermodules.h>

#include <nlohmann/json.hpp>

#include "configurationdocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace sdk;
using sdk::testing::bsonOf;
using sdk::testing::documentOf;

namespace {

using Json = nlohmann::json;
using H17Module = H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
using H29Module = H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
using H29v2Module = H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
using H625Module = H625ReflectPowerModule<H625PowerItem>;

const DeviceSpec* zek29(int revision)
{
    const DeviceSpec* spec =
        deviceSpecRegistry().findByModelAndRevision(Model("zek29"), static_cast<std::uint8_t>(revision));
    EXPECT_TRUE(spec) << revision;
    return spec;
}

double dbm(double linear)
{
    return 10.0 * std::log10(linear);
}

// Two revision-3 points at 1 and 2 GHz, 10 dBm without attenuation; the lower point's code for quarter-dB step
// k is k, the upper point's k + 50.
std::vector<H29v2PowerCalPoint> revision3Points()
{
    H29v2PowerCalPoint a;
    a.frequency = 1e9;
    a.power = 10;
    a.refLevel = 10;
    H29v2PowerCalPoint b = a;
    b.frequency = 2e9;
    for (std::size_t k = 0; k < 160; ++k) {
        a.attenuator[k] = static_cast<std::uint8_t>(k);
        b.attenuator[k] = static_cast<std::uint8_t>(k + 50);
    }
    return {a, b};
}

TEST(H29Revision3Codes, AttenuatorCodeOfTheNeededAttenuation)
{
    H29v2Module module(zek29(3));
    module.setPowerCal(revision3Points());
    struct Row
    {
        double f, power;
        std::int16_t code;
    };
    const Row rows[] = {
        {1.2e9, 9.8, 128},   // 0.2 dB needed
        {1.2e9, 11.0, 128},  // more power than the source has
        {1.2e9, -30.1, 127}, // 40.1 dB
        {1.2e9, 9.75, 0},    // 0.25 dB: attenuator[0] of the lower point
        {1.8e9, 9.75, 50},   // and of the upper point above the middle
        {1.2e9, -30.0, 159}, // 40 dB: attenuator[159]
        {1.2e9, 5.0, 19},    // 5 dB: k = 19
        {1.2e9, 9.0 - 0.125, 4},  // 1.125 dB: 4.5 rounds away from zero to 5, k = 4
        {1.5e9, 5.0, 19},    // the middle of the segment takes the lower point
        {1.5e9 + 1, 5.0, 69},
        {0.5e9, 5.0, 19},    // outside the table the first or last segment
        {3e9, 5.0, 69},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.f << " Hz " << row.power << " dBm");
        EXPECT_EQ(module.sourceCodes(0, row.f, row.power), (PowerCodes{row.code, 0}));
    }
    EXPECT_EQ(module.sourceCodes(0, 1e9, std::nan("")), (PowerCodes{127, 0}));

    H29v2Module onePoint(zek29(3));
    onePoint.setPowerCal({revision3Points().front()});
    EXPECT_EQ(onePoint.sourceCodes(0, 1e9, 5.0), PowerCodes{});
}

// Revision 1 sends 63 at exactly −35 dBm and 32 otherwise, whatever the table holds.
TEST(H29Revision1Codes, OnlyMinus35DbmSwitchesTheAttenuatorIn)
{
    H17Module module(zek29(1));
    WD29PowerCalPoint a;
    a.frequency = 1e9;
    a.power = 0;
    a.attenuator = {1, 2, 4, 8, 16};
    auto b = a;
    b.frequency = 2e9;
    for (bool withTable : {false, true}) {
        SCOPED_TRACE(withTable);
        if (withTable)
            module.setPowerCal({a, b});
        EXPECT_EQ(module.sourceCodes(0, 1.5e9, -35.0), (PowerCodes{63, 0}));
        EXPECT_EQ(module.sourceCodes(0, 1.5e9, -35.0 + 1e-14), (PowerCodes{63, 0}));
        EXPECT_EQ(module.sourceCodes(0, 1.5e9, -34.9), (PowerCodes{32, 0}));
        EXPECT_EQ(module.sourceCodes(0, 1.5e9, -10.0), (PowerCodes{32, 0}));
    }
}

// Revision 2: the combination of the six steps whose total is nearest the excess power, the smaller
// combination number on a tie, with the 10 dB step's bit inverted. Steps 0.5, 1, 2, 4, 8 dB and 10 dB at
// 1 GHz, twice that at 3 GHz (interpolated at 2 GHz: 0.75, 1.5, 3, 6, 12 and 15).
TEST(H29Revision2Codes, NearestCombinationOfTheSteps)
{
    H29Module module(zek29(2));
    WD29PowerCalPoint a;
    a.frequency = 1e9;
    a.power = 10;
    a.attenuator = {0.5, 1, 2, 4, 8};
    a.attenuator10dB = 10;
    WD29PowerCalPoint b = a;
    b.frequency = 3e9;
    b.power = 20;
    b.attenuator = {1, 2, 4, 8, 16};
    b.attenuator10dB = 20;
    EXPECT_EQ(module.sourceCodes(0, 1e9, 10.0), (PowerCodes{32, 0})) << "no empty table code before the table";
    module.setPowerCal({a, b});
    struct Row
    {
        double f, power;
        std::int16_t code;
    };
    const Row rows[] = {
        {1e9, 10.0, 0x20},         // no excess: no step
        {1e9, 12.0, 0x20},         // more power asked than the source has
        {1e9, 7.0, 0x06 ^ 0x20},   // 3 dB: 1 + 2
        {1e9, 9.4, 0x01 ^ 0x20},   // 0.6 dB: nearest is 0.5
        {1e9, -3.0, 0x1A ^ 0x20},  // 13 dB: 1 + 4 + 8 (26) before 10 + 1 + 2 (38)
        {1e9, -10.0, 0x34 ^ 0x20}, // 20 dB: 10 + 8 + 2
        {2e9, 15.0 - 4.5, 0x06 ^ 0x20}, // 4.5 dB at 2 GHz: 1.5 + 3
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.f << " Hz " << row.power << " dBm");
        EXPECT_EQ(module.sourceCodes(0, row.f, row.power), (PowerCodes{row.code, 0}));
    }
}

// The reference scale: 1 without two points, 1 where power and reference level agree, about 0.5 where the
// power is 6.0206 dB below the reference level; interpolated in dB.
TEST(H29FamilyReferenceScale, AmplitudeRatioOfPowerToReferenceLevel)
{
    H29v2Module h29(zek29(3));
    H625Module h625;
    EXPECT_EQ(h29.referenceScale(0, 1e9), 1.0);
    EXPECT_EQ(h625.referenceScale(0, 1e9), 1.0);

    auto points = revision3Points();
    h29.setPowerCal(points);
    EXPECT_DOUBLE_EQ(h29.referenceScale(0, 1.5e9), 1.0);
    points[0].power = points[0].refLevel - 6.0206;
    points[1].power = points[1].refLevel - 6.0206;
    h29.setPowerCal(points);
    EXPECT_NEAR(h29.referenceScale(0, 1.5e9), 0.5, 1e-5);
    points[1].power = points[1].refLevel; // 3.0103 dB below at the middle
    h29.setPowerCal(points);
    EXPECT_NEAR(h29.referenceScale(0, 1.5e9), std::sqrt(0.5), 1e-5);

    H625PowerItem item;
    item.frequency = 1e9;
    item.power[0] = -6.0206;
    item.refLevel[0] = 0;
    item.power[1] = 50; // other entries do not count
    H625PowerItem other = item;
    other.frequency = 2e9;
    h625.setPowerCal({item, other});
    EXPECT_NEAR(h625.referenceScale(0, 1.7e9), 0.5, 1e-5);
    // The test factor is that scale over er.
    EXPECT_NEAR(std::abs(h625.testFactor(0, 1.7e9) - 0.5), 0.0, 1e-5);
}

TEST(H29FamilyReceiverFactors, AuxiliaryValuesAsTwoComplexNumbers)
{
    H625Module module;
    EXPECT_EQ(module.receiverFactorA(), std::complex<double>());
    module.setAuxValues({1.5, -2, 3, 4.25});
    EXPECT_EQ(module.receiverFactorA(), std::complex<double>(1.5, -2));
    EXPECT_EQ(module.receiverFactorB(), std::complex<double>(3, 4.25));
    EXPECT_EQ(module.receiverFactorC(), std::complex<double>());
}

// The DAC fit through three settings, the powers sorted; a straight line in linear power is followed as one.
TEST(H625DacFit, QuadraticInLinearPower)
{
    struct Row
    {
        const char* name;
        double target;
        std::array<std::pair<std::int32_t, double>, 3> pairs;
        std::int32_t code;
    };
    const Row rows[] = {
        {"quadratic", dbm(3), {{{0, dbm(4)}, {100, dbm(2.5)}, {200, dbm(2)}}}, 59},
        {"powers unsorted", dbm(3), {{{0, dbm(2)}, {100, dbm(2.5)}, {200, dbm(4)}}}, 59},
        {"straight line", dbm(2.5), {{{0, dbm(3)}, {100, dbm(2)}, {200, dbm(1)}}}, 50},
        {"equal codes", dbm(2.5), {{{7, dbm(3)}, {7, dbm(2)}, {200, dbm(1)}}}, 7},
        {"equal powers", dbm(2.5), {{{7, dbm(3)}, {8, dbm(3)}, {9, dbm(3)}}}, 7},
        {"target not a number", std::nan(""), {{{0, dbm(4)}, {100, dbm(2.5)}, {200, dbm(2)}}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(H625Module::fitDacCode(row.target, row.pairs), row.code);
    }
}

// Items whose setting k has DAC code 200·k and power −k dBm; the second item 1 dB stronger.
std::vector<H625PowerItem> h625Items()
{
    H625PowerItem a;
    a.frequency = 1e9;
    for (std::size_t k = 0; k < 26; ++k) {
        a.dac[k] = static_cast<std::uint16_t>(200 * k);
        a.power[k] = -static_cast<double>(k);
        a.refLevel[k] = 0;
    }
    H625PowerItem b = a;
    b.frequency = 2e9;
    for (auto& p : b.power)
        p += 1;
    return {a, b};
}

TEST(H625Codes, FitNearestSettingInterpolateAndClamp)
{
    H625Module module;
    EXPECT_EQ(module.sourceCodes(0, 1e9, -5), PowerCodes{});
    module.setPowerCal({h625Items().front()});
    EXPECT_EQ(module.sourceCodes(0, 1e9, -5), PowerCodes{}) << "one item";

    const auto items = h625Items();
    module.setPowerCal(items);
    const auto fitAt = [&](const H625PowerItem& item, std::size_t g, double power) {
        return H625Module::fitDacCode(power, {std::pair<std::int32_t, double>{item.dac[g - 1], item.power[g - 1]},
                                              {item.dac[g], item.power[g]},
                                              {item.dac[g + 1], item.power[g + 1]}});
    };
    // −10.3 dBm: nearest entry of the upper item (power −k + 1) is 11; the fit at both items through 10, 11, 12.
    const double power = -10.3;
    const double expected = std::lerp(double(fitAt(items[0], 11, power)), double(fitAt(items[1], 11, power)), 0.25);
    EXPECT_EQ(module.sourceCodes(0, 1.25e9, power), (PowerCodes{0, static_cast<std::int16_t>(expected)}));

    // Nearest to power[25] of the upper item (−24 dBm): the entry stays 24, fitted through 23, 24, 25 — and
    // the fit above 4095 is clamped.
    EXPECT_GT(fitAt(items[1], 24, -24.0), 4095);
    EXPECT_EQ(module.sourceCodes(0, 2e9, -24.0), (PowerCodes{0, 4095}));
    // Above the strongest setting the fit runs below 0: clamped to 0.
    EXPECT_LT(fitAt(items[1], 1, 5.0), 0);
    EXPECT_EQ(module.sourceCodes(0, 2e9, 5.0), (PowerCodes{0, 0}));
    // Farther than 100 dB from every entry: entry 1.
    EXPECT_EQ(module.sourceCodes(0, 2e9, 500.0), (PowerCodes{0, 0}));
}

// --- The configuration document of the four modules ---

template <typename M> struct DocumentTraits;

template <> struct DocumentTraits<H29v2Module>
{
    static H29v2Module make() { return H29v2Module(zek29(3)); }
    static std::vector<H29v2PowerCalPoint> points() { return revision3Points(); }
    static constexpr const char* arrayKey = "attenuator";
    static constexpr std::size_t arrayLength = 160;
    static constexpr bool emptyIsNull = false;
};

std::vector<WD29PowerCalPoint> wd29Points()
{
    WD29PowerCalPoint a;
    a.frequency = 1e9;
    a.power = 3.5;
    a.refLevel = -1.25;
    a.attenuator = {0.5, 1, 2, 4, 8.125};
    a.attenuator10dB = 10.5;
    WD29PowerCalPoint b = a;
    b.frequency = 2.5e9;
    b.power = 2;
    return {a, b};
}

template <> struct DocumentTraits<H29Module>
{
    static H29Module make() { return H29Module(zek29(2)); }
    static std::vector<WD29PowerCalPoint> points() { return wd29Points(); }
    static constexpr const char* arrayKey = "attenuator";
    static constexpr std::size_t arrayLength = 5;
    static constexpr bool emptyIsNull = false;
};

template <> struct DocumentTraits<H17Module>
{
    static H17Module make() { return H17Module(zek29(1)); }
    static std::vector<WD29PowerCalPoint> points() { return wd29Points(); }
    static constexpr const char* arrayKey = "attenuator";
    static constexpr std::size_t arrayLength = 5;
    static constexpr bool emptyIsNull = false;
};

template <> struct DocumentTraits<H625Module>
{
    static H625Module make() { return H625Module(); }
    static std::vector<H625PowerItem> points() { return h625Items(); }
    static constexpr const char* arrayKey = "dac";
    static constexpr std::size_t arrayLength = 26;
    static constexpr bool emptyIsNull = true;
};

ReflectFactoryCalibrationTable sampleTable(double scale)
{
    ReflectFactoryCalibrationTable t;
    t.corrType = {1, 2};
    t.sxFreqs = {1e9, 2e9};
    t.calRange.resize(2);
    t.calRange[0].Er = {std::complex<double>(scale, 0.5), 2.0};
    t.calRange[1].Ed = {0.25, std::complex<double>(0, -scale)};
    t.calRange[1].Ex[1] = 0.125;
    return t;
}

template <typename M> void fill(M& module)
{
    module.setFactoryCal(sampleTable(1.5));
    module.setFactoryCalLowPower(sampleTable(-3));
    module.setPowerCal(DocumentTraits<M>::points());
}

std::error_code readInto(IPowerModule& module, const std::string& bytes)
{
    std::istringstream in(bytes);
    return module.readConfiguration(in);
}

template <typename M> class H29FamilyDocument : public ::testing::Test
{
};

using DocumentModules = ::testing::Types<H17Module, H29Module, H29v2Module, H625Module>;
TYPED_TEST_SUITE(H29FamilyDocument, DocumentModules);

// Written and read back, every table comes back; the BSON members in sorted order with an integer version.
TYPED_TEST(H29FamilyDocument, RoundTrips)
{
    auto written = DocumentTraits<TypeParam>::make();
    fill(written);
    const Json document = documentOf(written);
    std::vector<std::string> keys;
    for (const auto& item : document.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"factoryCal", "factoryCalLowPower", "powerCal", "version"}));
    EXPECT_TRUE(document["version"].is_number_integer());
    EXPECT_EQ(document["version"], 1);

    auto read = DocumentTraits<TypeParam>::make();
    ASSERT_FALSE(readInto(read, bsonOf(document)));
    EXPECT_EQ(read.factoryCal(), written.factoryCal());
    EXPECT_EQ(read.factoryCalLowPower(), written.factoryCalLowPower());
    EXPECT_EQ(read.powerCal(), written.powerCal());

    // An empty power table: [] for the zek29 modules, null for the zek625; either reads back empty.
    auto empty = DocumentTraits<TypeParam>::make();
    const Json emptyDocument = documentOf(empty);
    EXPECT_EQ(emptyDocument["powerCal"].is_null(), DocumentTraits<TypeParam>::emptyIsNull);
    EXPECT_EQ(emptyDocument["powerCal"].is_array(), !DocumentTraits<TypeParam>::emptyIsNull);
    ASSERT_FALSE(readInto(read, bsonOf(emptyDocument)));
    EXPECT_TRUE(read.powerCal().empty());
    EXPECT_TRUE(read.factoryCal().calRange.empty());
}

// Versions below 2 read; 2 and up are not supported; a version that is not a number, a stream that is not a
// document and the text "factoryCal" are invalid; an empty or failed stream is an I/O error. A refused
// document leaves every table as it was.
TYPED_TEST(H29FamilyDocument, VersionsAndBadStreams)
{
    auto source = DocumentTraits<TypeParam>::make();
    fill(source);
    const Json good = documentOf(source);
    const auto withVersion = [&](Json version) {
        Json d = good;
        d["version"] = std::move(version);
        return bsonOf(d);
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const auto unsupported = std::make_error_code(std::errc::not_supported);
    const auto io = std::make_error_code(std::errc::io_error);
    struct Row
    {
        const char* name;
        std::string bytes;
        std::error_code result;
    };
    Json noVersion = good;
    noVersion.erase("version");
    const std::vector<Row> rows = {
        {"1.0", withVersion(1.0), {}},
        {"1.9", withVersion(1.9), {}},
        {"0", withVersion(0), {}},
        {"2", withVersion(2), unsupported},
        {"2.5", withVersion(2.5), unsupported},
        {"3", withVersion(3), unsupported},
        {"1e300", withVersion(1e300), unsupported},
        {"string", withVersion("1"), invalid},
        {"null", withVersion(nullptr), invalid},
        {"no version", bsonOf(noVersion), invalid},
        {"empty stream", "", io},
        {"garbage", std::string("\x05\x00\x00\x00garbage", 12), invalid},
        {"text factoryCal", "factoryCal", invalid},
        {"cut short", bsonOf(good).substr(0, 40), invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto module = DocumentTraits<TypeParam>::make();
        EXPECT_EQ(readInto(module, row.bytes), row.result);
        if (row.result) {
            EXPECT_TRUE(module.powerCal().empty());
            EXPECT_TRUE(module.factoryCal().calRange.empty());
        } else {
            EXPECT_EQ(module.powerCal(), source.powerCal());
        }
    }
    std::istringstream failed(bsonOf(good));
    failed.setstate(std::ios::failbit);
    auto module = DocumentTraits<TypeParam>::make();
    EXPECT_EQ(module.readConfiguration(failed), io);
}

// Documents whose members have the wrong shape are refused and change nothing, the factory tables read
// before the bad member included.
TYPED_TEST(H29FamilyDocument, WrongShapesAreRefusedWhole)
{
    auto source = DocumentTraits<TypeParam>::make();
    fill(source);
    const Json good = documentOf(source);
    const char* arrayKey = DocumentTraits<TypeParam>::arrayKey;
    const std::size_t length = DocumentTraits<TypeParam>::arrayLength;
    std::vector<std::pair<std::string, Json>> rows;
    const auto edited = [&](const std::string& name, auto edit) {
        Json d = good;
        edit(d);
        rows.emplace_back(name, std::move(d));
    };
    edited("no factoryCal", [](Json& d) { d.erase("factoryCal"); });
    edited("no factoryCalLowPower", [](Json& d) { d.erase("factoryCalLowPower"); });
    edited("factoryCal a string", [](Json& d) { d["factoryCal"] = "factoryCal"; });
    edited("powerCal an object", [](Json& d) { d["powerCal"] = Json::object(); });
    edited("point a string", [](Json& d) { d["powerCal"][1] = "point"; });
    edited("point without frequency", [](Json& d) { d["powerCal"][0].erase("frequency"); });
    edited("point without refLevel", [](Json& d) { d["powerCal"][1].erase("refLevel"); });
    edited("array one short", [&](Json& d) { d["powerCal"][0][arrayKey].erase(length - 1); });
    edited("array one long", [&](Json& d) { d["powerCal"][0][arrayKey].push_back(1); });
    edited("array a number", [&](Json& d) { d["powerCal"][0][arrayKey] = 3; });
    edited("array element a string", [&](Json& d) { d["powerCal"][1][arrayKey][0] = "x"; });
    if (length != 5) // attenuator codes and DAC words are whole and fit their width
        edited("word too large", [&](Json& d) { d["powerCal"][1][arrayKey][2] = 70000; });
    if (length != 5)
        edited("word negative", [&](Json& d) { d["powerCal"][1][arrayKey][2] = -1; });
    for (const auto& [name, document] : rows) {
        SCOPED_TRACE(name);
        auto module = DocumentTraits<TypeParam>::make();
        module.setFactoryCal(sampleTable(7));
        EXPECT_EQ(readInto(module, bsonOf(document)), std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(module.factoryCal(), sampleTable(7));
        EXPECT_TRUE(module.powerCal().empty());
    }
    if (length == 160) {
        Json d = good;
        d["powerCal"][0][arrayKey][0] = 256;
        auto module = DocumentTraits<TypeParam>::make();
        EXPECT_EQ(readInto(module, bsonOf(d)), std::make_error_code(std::errc::invalid_argument));
    }
}

} // namespace
