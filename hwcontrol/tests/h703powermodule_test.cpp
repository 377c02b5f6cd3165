// The zek703 power module: factory tables and power points from the instrument's memory (laid out field by
// field from the memory map), the neighbouring points of a frequency, codes, reference scale and document.
#include <sdk/devicespecregistry.h>
#include <sdk/errorcategories.h>
#include <sdk/h703powermodule.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <nlohmann/json.hpp>

#include "configurationdocuments.h"
#include "storedreflectmemory.h"

#include <asio_worker.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace sdk;
using sdk::testing::bsonOf;
using sdk::testing::documentOf;

namespace {

using Json = nlohmann::json;

class H703Memory : public sdk::testing::StoredReflectMemory
{
public:
    H703Memory() : StoredReflectMemory(0x100000) {}

    // A stored point: frequency in MHz, Power at 8, PWR_Code at 12, RefLevel at 13, PWR_Code_low at 27, the
    // carried fields from `carried`.
    void point(std::size_t at, double mhz, float power, std::uint8_t code, float ref, std::uint8_t lowCode,
               std::uint8_t carried)
    {
        // The fill has to come first, because the fields are then written over it. What keeps the
        // fill value is the set of bytes without a field of their own here, which lets a test
        // recognise the carried fields.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 42, carried);
        put(at, mhz);
        put(at + 8, power);
        bytes[at + 12] = code;
        put(at + 13, ref);
        bytes[at + 27] = lowCode;
    }
    // Marker, header, factory table at 0x103D, low-power table behind it, three points (stored out of order:
    // 3000, 1500, 2000 MHz) at `pointsAt` (behind the tables when 0), region CRC. Returns the region's end.
    std::uint32_t image(std::uint32_t pointsAt = 0, int points = 3)
    {
        bytes[0x1000] = 0x55;
        // 0x103D is 0x1009 + 52, directly behind the header's last field at offset 48. table()
        // returns the number of bytes it wrote, from which the next table's place follows.
        const std::uint32_t factorySize = table(0x103D, 2, 1.0);
        const std::uint32_t lowAt = 0x103D + factorySize;
        const std::uint32_t lowSize = table(lowAt, 1, 5.0);
        if (!pointsAt)
            pointsAt = lowAt + lowSize;
        const double mhz[3] = {3000.0, 1500.0, 2000.0};
        // Point k gets power -10 - k, code 10 * (k + 1) and low-power code k + 1. The 1500 MHz
        // point is k = 1, so it carries -11, 20 and 2, and these must travel with it when the
        // points are sorted.
        for (int k = 0; k < points; ++k)
            point(pointsAt + 42 * static_cast<std::size_t>(k), mhz[k], float(-10 - k), std::uint8_t(10 * (k + 1)),
                  -30.0f, std::uint8_t(k + 1), 0x11);
        put<std::uint32_t>(0x1009 + 28, 0x103D);
        put<std::uint32_t>(0x1009 + 32, factorySize);
        put<std::uint32_t>(0x1009 + 36, lowAt);
        put<std::uint32_t>(0x1009 + 40, lowSize);
        put<std::uint32_t>(0x1009 + 44, pointsAt);
        put<std::uint32_t>(0x1009 + 48, 42u * static_cast<std::uint32_t>(points));
        const std::uint32_t end = pointsAt + 42 * static_cast<std::uint32_t>(points);
        // Computed last, since it covers everything from the marker at 0x1000 to the end of the
        // points. A byte changed later makes the region fail its check.
        putCrc(0x1000, end - 0x1000);
        return end;
    }
};

const DeviceCapabilities& zek703()
{
    // Static, so that the address handed to the modules stays valid for the whole run. The lookup
    // result is dereferenced at once, so the registry must contain this model and revision.
    static const DeviceCapabilities caps(*deviceSpecRegistry().findByModelAndRevision(Model("zek703"), 1));
    return caps;
}

class H703Module : public ::testing::Test
{
protected:
    dud::test::Worker worker;
    std::error_code load(H703ReflectPowerModule& module, H703Memory& memory)
    {
        return worker.run(module.readCalibration(&memory));
    }
};

TEST_F(H703Module, LoadsTablesAndSortedPoints)
{
    H703Memory memory;
    memory.image();
    H703ReflectPowerModule module(&zek703());
    ASSERT_FALSE(load(module, memory));
    EXPECT_EQ(module.factoryCal().calRange.size(), 2u);
    EXPECT_EQ(module.lowPowerFactoryCal().calRange.size(), 1u);
    ASSERT_EQ(module.powerCal().size(), 3u);
    // Stored megahertz come out as hertz, in ascending order although the image has 3000 MHz
    // first. The lookups between neighbouring points depend on that order.
    EXPECT_EQ(module.powerCal()[0].Frequency, 1.5e9);
    EXPECT_EQ(module.powerCal()[1].Frequency, 2e9);
    EXPECT_EQ(module.powerCal()[2].Frequency, 3e9);
    EXPECT_EQ(module.powerCal()[0].Power, -11.0f);
    EXPECT_EQ(module.powerCal()[0].PWR_Code, 20);
    EXPECT_EQ(module.powerCal()[0].RefLevel, -30.0f);
    EXPECT_EQ(module.powerCal()[0].PWR_Code_low, 2);
    // 0x11 is the fill value of the image, which shows that the carried fields are taken over from
    // the stored bytes.
    EXPECT_EQ(module.powerCal()[0].CodeNext, 0x11);
    EXPECT_EQ(module.powerCal()[0].CodePrev_low, 0x11);
}

// Headers that do not fit: "Eeeprom header error." after the marker and header reads, nothing changed.
TEST_F(H703Module, HeaderChecks)
{
    struct Row
    {
        const char* name;
        std::size_t at;
        std::uint32_t value;
    };
    // Each row breaks one field. 42 * 3 - 1 = 125 is not a multiple of the point size, while
    // 0xFFFFFFD2 is one (42 * 102261125), so that size passes the divisibility rule and is caught
    // because offset plus size wraps in 32 bits.
    const Row rows[] = {
        {"factory offset 0x103C", 0x1009 + 28, 0x103C},
        {"factory size 81", 0x1009 + 32, 81},
        {"low-power size 81", 0x1009 + 40, 81},
        {"points not whole", 0x1009 + 48, 42 * 3 - 1},
        {"points before the factory table's end", 0x1009 + 44, 0x1100},
        {"end wraps", 0x1009 + 48, 0xFFFFFFD2},
    };
    const auto check = [&](H703Memory& memory, const char* name) {
        SCOPED_TRACE(name);
        H703ReflectPowerModule module(&zek703());
        // The module starts with recognisable contents, one frequency of 7 and one empty point, so
        // a load that cleared or replaced them before failing would be noticed.
        ReflectFactoryCalibrationTable held;
        held.sxFreqs = {7};
        module.setFactoryCal(held);
        module.setPowerCal({H703PowerCalPoint{}});
        EXPECT_EQ(load(module, memory), makeGeneralErrorCode(2));
        // Two reads mean that the load stopped before fetching the region itself.
        EXPECT_EQ(memory.reads.size(), 2u);
        EXPECT_EQ(module.factoryCal(), held);
        EXPECT_EQ(module.powerCal().size(), 1u);
    };
    for (const auto& row : rows) {
        H703Memory memory;
        memory.image();
        // The field is changed after the CRC was written, so the region no longer matches either.
        // The expected header error shows that the header is judged first.
        memory.put(row.at, row.value);
        check(memory, row.name);
    }
    H703Memory marker;
    marker.image();
    marker.bytes[0x1000] = 0x54;
    check(marker, "marker 0x54");
    H703Memory pastLimit;
    // One point of 42 bytes starting here ends at 0xF7FC1, one byte above the highest end that is
    // accepted.
    pastLimit.image(0xF7FC0 + 1 - 42, 1);
    check(pastLimit, "end 0xF7FC0 + 1");

    // An end of exactly 0xF7FC0 is read.
    H703Memory atLimit;
    atLimit.image(0xF7FC0 - 42, 1);
    H703ReflectPowerModule module(&zek703());
    ASSERT_FALSE(load(module, atLimit));
    ASSERT_EQ(module.powerCal().size(), 1u);
    EXPECT_EQ(module.powerCal()[0].Frequency, 3e9);
}

TEST_F(H703Module, RegionCrcFailsBeforeAnyChange)
{
    H703Memory memory;
    const std::uint32_t end = memory.image();
    // Flips one bit inside the last stored point; the header stays intact, so the checks on it
    // pass and the CRC has to find the damage.
    memory.bytes[end - 5] ^= 1;
    H703ReflectPowerModule module(&zek703());
    module.setPowerCal({H703PowerCalPoint{}});
    EXPECT_EQ(load(module, memory), utils::crc::make_error_code(1));
    EXPECT_EQ(module.powerCal().size(), 1u);
}

// Points at 1, 2 and 3 GHz with (Power, RefLevel) (−10, −30), (−12, −30), (−14, −30), codes 10, 20, 30 and
// low-power codes 1, 2, 3.
H703ReflectPowerModule threePoints()
{
    H703ReflectPowerModule module(&zek703());
    std::vector<H703PowerCalPoint> points(3);
    for (int k = 0; k < 3; ++k) {
        auto& p = points[static_cast<std::size_t>(k)];
        p.Frequency = 1e9 * (k + 1);
        p.Power = float(-10 - 2 * k);
        p.RefLevel = -30;
        p.PWR_Code = std::uint8_t(10 * (k + 1));
        p.PWR_Code_low = std::uint8_t(k + 1);
    }
    module.setPowerCal(points);
    return module;
}

TEST(H703Points, NeighboursCodesAndReferenceScale)
{
    const auto module = threePoints();
    const double minPower = zek703().spec->minPower;
    struct Row
    {
        const char* name;
        double f;
        double scale;
        std::int16_t code;
    };
    // The scale is 10^((Power - RefLevel) / 20) with the power interpolated: halfway between -10
    // and -12 it is -11, giving 10^(19/20), about 8.9. Codes are not interpolated but taken from
    // the lower neighbour. Without usable neighbours the scale is 1 and the code 0, which these
    // rows also expect 50 Hz below the last point, unlike 50 Hz below the first.
    const Row rows[] = {
        {"halfway", 1.5e9, std::pow(10.0, (-11.0 + 30.0) / 20.0), 10},
        {"at a stored point", 2e9, std::pow(10.0, (-12.0 + 30.0) / 20.0), 20},
        {"just above a point", 2e9 + 1, std::pow(10.0, (-12.0 + 30.0) / 20.0), 20},
        {"50 Hz below the first point", 1e9 - 50, std::pow(10.0, (-10.0 + 30.0) / 20.0), 10},
        {"below the table", 0.5e9, 1.0, 0},
        {"50 Hz below the last point", 3e9 - 50, 1.0, 0},
        {"at the last point", 3e9, std::pow(10.0, (-14.0 + 30.0) / 20.0), 30},
        {"above the last point", 3.5e9, 1.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // (1 GHz − 50 Hz extrapolates the first segment by 50 Hz: within 1e-6 of the point.)
        EXPECT_NEAR(module.referenceScale(0, row.f), row.scale, 1e-6 * row.scale);
        EXPECT_EQ(module.sourceCodes(0, row.f, minPower + 1), (PowerCodes{0, row.code}));
        // At exactly the minimum power the low-power codes apply. They were set to 1, 2 and 3
        // against 10, 20 and 30, so dividing by ten gives the expected value, and 0 stays 0.
        EXPECT_EQ(module.sourceCodes(0, row.f, minPower), (PowerCodes{0, std::int16_t(row.code / 10)}));
    }
    H703ReflectPowerModule empty(&zek703());
    // With no points the reference is left unscaled and both codes are zero.
    EXPECT_EQ(empty.referenceScale(0, 1e9), 1.0);
    EXPECT_EQ(empty.sourceCodes(0, 1e9, 0), PowerCodes{});
}

TEST(H703Document, RoundTripsMembersAndVersions)
{
    auto source = threePoints();
    auto points = source.powerCal();
    // Two of the carried fields get values of their own in the middle point, so one that was left
    // out or mixed up with another would show in the comparison.
    points[1].RefPrev_low = 0.5f;
    points[1].CodeNext = 200;
    source.setPowerCal(points);
    ReflectFactoryCalibrationTable table;
    table.corrType = {1, 0};
    table.sxFreqs = {1e9};
    table.calRange.resize(1);
    source.setFactoryCal(table);
    const Json good = documentOf(source);
    std::vector<std::string> keys;
    for (const auto& item : good["powerCal"][0].items())
        keys.push_back(item.key());
    // The JSON object sorts its keys by byte value, which puts upper case before lower case:
    // "PWR_Code" comes before "Power".
    EXPECT_EQ(keys, (std::vector<std::string>{"CodeNext", "CodeNext_low", "CodePrev", "CodePrev_low", "Frequency",
                                              "PWR_Code", "PWR_Code_low", "Power", "RefLevel", "RefLevel_low",
                                              "RefNext", "RefNext_low", "RefPrev", "RefPrev_low"}));
    EXPECT_TRUE(good["version"].is_number_integer());

    H703ReflectPowerModule read(&zek703());
    {
        std::istringstream in(bsonOf(good));
        ASSERT_FALSE(read.readConfiguration(in));
    }
    EXPECT_EQ(read.powerCal(), source.powerCal());
    EXPECT_EQ(read.factoryCal(), source.factoryCal());

    // Without points the document has no "powerCal" and reads back without points.
    H703ReflectPowerModule none(&zek703());
    const Json noPoints = documentOf(none);
    EXPECT_FALSE(noPoints.contains("powerCal"));
    {
        // The module still holds the three points read above, so this shows that a document
        // without "powerCal" empties the list and does not keep the old one.
        std::istringstream in(bsonOf(noPoints));
        ASSERT_FALSE(read.readConfiguration(in));
    }
    EXPECT_TRUE(read.powerCal().empty());

    // Takes the document by value, so each row changes its own copy and the good one stays as it
    // is.
    const auto with = [&](Json d, const char* key, Json value) {
        d[key] = std::move(value);
        return bsonOf(d);
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const auto unsupported = std::make_error_code(std::errc::not_supported);
    Json missing = good;
    missing["powerCal"][2].erase("RefNext");
    Json notObject = good;
    notObject["powerCal"][0] = 3;
    Json stringCode = good;
    stringCode["powerCal"][0]["PWR_Code"] = "10";
    struct Row
    {
        const char* name;
        std::string bytes;
        std::error_code result;
    };
    // Versions are truncated before they are judged, so 1.9 reads as 1, while 2 and above are
    // unsupported. An empty stream is an I/O error, whereas bytes that do not parse are an invalid
    // argument.
    const Row rows[] = {
        {"1.9", with(good, "version", 1.9), {}},
        {"0", with(good, "version", 0), {}},
        {"2", with(good, "version", 2), unsupported},
        {"2.5", with(good, "version", 2.5), unsupported},
        {"3", with(good, "version", 3), unsupported},
        {"string version", with(good, "version", "1"), invalid},
        {"factoryCal a string", with(good, "factoryCal", "factoryCal"), invalid},
        {"no lowPowerFactoryCal", bsonOf(Json{{"version", 1}, {"factoryCal", good["factoryCal"]}}), invalid},
        {"point without RefNext", bsonOf(missing), invalid},
        {"point not an object", bsonOf(notObject), invalid},
        {"code a string", bsonOf(stringCode), invalid},
        {"powerCal an object", with(good, "powerCal", Json::object()), invalid},
        {"empty stream", "", std::make_error_code(std::errc::io_error)},
        {"garbage", "garbage!", invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        H703ReflectPowerModule module(&zek703());
        module.setPowerCal({H703PowerCalPoint{}});
        std::istringstream in(row.bytes);
        EXPECT_EQ(module.readConfiguration(in), row.result);
        // The module starts with one point and the good document has three, so the count tells a
        // completed read from one that left the module alone.
        EXPECT_EQ(module.powerCal().size(), row.result ? 1u : 3u);
    }
}

// Codes in the document keep their low 8 bits; floating-point codes are truncated first.
TEST(H703Document, CodesKeepTheirLowByte)
{
    const Json good = documentOf(threePoints());
    struct Row
    {
        Json value;
        std::uint8_t code;
    };
    // 257 is 0x101 and keeps 1; -1 becomes 0xFF. 300.7 is first truncated to 300, of which 300 -
    // 256 = 44 remains, and -0.9 is truncated to 0 and so does not wrap to 255.
    const Row rows[] = {{257, 1}, {-1, 255}, {300.7, 44}, {-0.9, 0}, {255.0, 255}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.dump());
        Json d = good;
        d["powerCal"][0]["PWR_Code"] = row.value;
        H703ReflectPowerModule module(&zek703());
        std::istringstream in(bsonOf(d));
        ASSERT_FALSE(module.readConfiguration(in));
        EXPECT_EQ(module.powerCal()[0].PWR_Code, row.code);
    }
}

} // namespace
