// The WD73 power module: its two factory one-port tables from the instrument's memory (laid out field by field
// from the memory map) and its configuration document.
#include <sdk/errorcategories.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/wd73powermodule.h>

#include <nlohmann/json.hpp>

#include "configurationdocuments.h"
#include "storedreflectmemory.h"

#include <asio_worker.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace sdk;
using sdk::testing::bsonOf;

namespace {

using Json = nlohmann::json;

class Wd73Memory : public sdk::testing::StoredReflectMemory
{
public:
    // The memory is larger than 0x40000 so that an image ending just past that limit can still be
    // written.
    Wd73Memory() : StoredReflectMemory(0x50000) {}

    // The marker, the header, the factory table at 0x1035 and the low-power table at `lowAt` (right behind
    // the factory table when 0), the region CRC; returns the region's end.
    std::uint32_t image(std::uint32_t lowAt = 0)
    {
        bytes[0x1000] = 0x55;
        const std::uint32_t factorySize = table(0x1035, 3, 1.0);
        if (!lowAt)
            lowAt = 0x1035 + factorySize;
        const std::uint32_t lowSize = table(lowAt, 2, 10.0);
        // The header starts at 0x1009, and its last four words give offset and size of the two
        // tables. They end at 0x1009 + 44 = 0x1035, exactly where the factory table begins.
        put<std::uint32_t>(0x1009 + 28, 0x1035);
        put<std::uint32_t>(0x1009 + 32, factorySize);
        put<std::uint32_t>(0x1009 + 36, lowAt);
        put<std::uint32_t>(0x1009 + 40, lowSize);
        // The CRC comes last because it covers the marker, the header and both tables. A test that
        // changes one of them later must call putCrc again if the region check is to pass.
        putCrc(0x1000, lowAt + lowSize - 0x1000);
        return lowAt + lowSize;
    }
};

class Wd73Module : public ::testing::Test
{
protected:
    dud::test::Worker worker;
    std::error_code load(Wd73PowerModule& module, Wd73Memory& memory)
    {
        return worker.run(module.readCalibration(&memory));
    }
};

TEST_F(Wd73Module, LoadsBothTablesFromTheProtectedRegion)
{
    Wd73Memory memory;
    const std::uint32_t end = memory.image();
    Wd73PowerModule module;
    ASSERT_FALSE(load(module, memory));
    // The region is fetched in one read from the marker on, and the 4 added bytes are the CRC
    // stored right behind its end.
    EXPECT_EQ(memory.reads.back(), (std::pair<std::uint32_t, std::size_t>{0x1000, end - 0x1000 + 4}));
    ASSERT_EQ(module.factoryCal().calRange.size(), 3u);
    EXPECT_EQ(module.factoryCal().calRange[2].Er[0], std::complex<double>(3.0, 0));
    ASSERT_EQ(module.factoryCalLowPower().calRange.size(), 2u);
    EXPECT_EQ(module.factoryCalLowPower().sxFreqs, (std::vector<double>{1e9, 2e9}));
    // The module's operations are the base's: no source codes, scale 1.
    EXPECT_EQ(module.sourceCodes(0, 1e9, -10), PowerCodes{});
    EXPECT_EQ(module.referenceScale(0, 1e9), 1.0);
    std::complex<double> er, ed, es;
    module.portTerms(0, 1.5e9, er, ed, es);
    // 1.5 GHz lies halfway between the factory table's first points, whose Er values are 1 and 2.
    // The low-power table was filled with 10.0 instead of 1.0, so a value taken from it would
    // stand out.
    EXPECT_EQ(er, std::complex<double>(1.5, 0));
}

// Header checks: the header error before any region read. The end of the low-power table may be 0x40000.
TEST_F(Wd73Module, HeaderChecks)
{
    struct Row
    {
        const char* name;
        std::size_t at;
        std::uint32_t value;
        bool loads;
    };
    // 81 is one byte short of the 82 that a table occupies before its points. The size 0xFFFFFFF0
    // added to the offset wraps in 32 bits to 16 bytes below the table's start, so a plain
    // comparison of the sum with the limit would accept it.
    const Row rows[] = {
        {"blank marker", 0x1000, 0xFF, false},
        {"factory offset of the zek703", 0x1009 + 28, 0x103D, false},
        {"factory size 81", 0x1009 + 32, 81, false},
        {"low-power size 81", 0x1009 + 40, 81, false},
        {"low-power table below the region", 0x1009 + 36, 0x100, false},
        {"end wraps", 0x1009 + 40, 0xFFFFFFF0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Wd73Memory memory;
        memory.image();
        // The marker is a single byte, the other fields are 32-bit words. The CRC is left stale on
        // purpose: if the region were read before the header is judged, the result would be a CRC
        // error and not general error 2.
        if (row.at == 0x1000)
            memory.bytes[0x1000] = 0xFF;
        else
            memory.put(row.at, row.value);
        Wd73PowerModule module;
        EXPECT_EQ(load(module, memory), makeGeneralErrorCode(2));
        EXPECT_EQ(memory.reads.size(), 2u) << "marker and header only";
    }
    for (std::uint32_t end : {0x40000u, 0x40001u}) {
        SCOPED_TRACE(end);
        Wd73Memory memory;
        const std::uint32_t lowSize = 82 + 136 * 2 + 4;
        // The low-power table is moved so that it ends exactly at the wanted address, while the
        // factory table stays at 0x1035. 0x40000 itself is still accepted, one byte more is not.
        memory.image(end - lowSize);
        Wd73PowerModule module;
        if (end == 0x40000) {
            EXPECT_FALSE(load(module, memory));
            EXPECT_EQ(module.factoryCalLowPower().calRange.size(), 2u);
        } else {
            EXPECT_EQ(load(module, memory), makeGeneralErrorCode(2));
        }
    }
}

TEST_F(Wd73Module, DamagedRegionOrBlocks)
{
    {
        SCOPED_TRACE("region CRC");
        Wd73Memory memory;
        const std::uint32_t end = memory.image();
        // One flipped bit in the last byte before the CRC is enough to reject the region.
        memory.bytes[end - 1] ^= 1;
        Wd73PowerModule module;
        ReflectFactoryCalibrationTable held;
        // A recognisable table is set beforehand, so a load that clears or replaces it on failure
        // is noticed.
        held.sxFreqs = {5};
        module.setFactoryCal(held);
        EXPECT_EQ(load(module, memory), utils::crc::make_error_code(1));
        EXPECT_EQ(module.factoryCal(), held);
    }
    {
        SCOPED_TRACE("factory block reaching past the region");
        Wd73Memory memory;
        const std::uint32_t end = memory.image();
        // The size is overwritten with an absolute address, so 0x1035 plus this size must lie past
        // the region. Renewing the CRC lets the load get as far as the check of the single block.
        memory.put<std::uint32_t>(0x1009 + 32, end); // the header lies inside the region: its CRC again
        memory.putCrc(0x1000, end - 0x1000);
        Wd73PowerModule module;
        ReflectFactoryCalibrationTable held;
        held.sxFreqs = {5};
        module.setFactoryCal(held);
        // The load still succeeds: the bad factory block is skipped and the table held before
        // stays, while the low-power table is loaded on its own.
        EXPECT_FALSE(load(module, memory));
        EXPECT_EQ(module.factoryCal(), held);
        EXPECT_EQ(module.factoryCalLowPower().calRange.size(), 2u);
    }
}

ReflectFactoryCalibrationTable sample(double er)
{
    ReflectFactoryCalibrationTable t;
    t.corrType = {1, 0};
    t.sxFreqs = {1e9, 2e9};
    t.calRange.resize(2);
    // The argument makes samples distinguishable, so a test can tell which of them a module holds.
    t.calRange[0].Er[0] = er;
    t.calRange[1].Es[1] = {0.5, -0.5};
    return t;
}

TEST(Wd73Document, RoundTripVersionsAndBadStreams)
{
    Wd73PowerModule source;
    source.setFactoryCal(sample(2));
    source.setFactoryCalLowPower(sample(3));
    std::ostringstream out;
    ASSERT_FALSE(source.writeConfiguration(out));
    const std::string written = out.str();
    const Json good = Json::from_bson(std::vector<std::uint8_t>(written.begin(), written.end()));
    std::vector<std::string> keys;
    // nlohmann::json keeps its keys sorted, so the expected list is alphabetical whatever the
    // order of writing.
    for (const auto& item : good.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"factoryCal", "factoryCalLowPower", "version"}));
    EXPECT_TRUE(good["version"].is_number_integer());

    const auto with = [&](const char* key, Json value) {
        Json d = good;
        d[key] = std::move(value);
        return bsonOf(d);
    };
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    const auto unsupported = std::make_error_code(std::errc::not_supported);
    struct Row
    {
        const char* name;
        std::string bytes;
        std::error_code result;
    };
    // The version decides by its value and not its type: numbers below 2 are read, including 0 and
    // 1.9, and from 2 on the document is unsupported. A version that is not a number is invalid.
    // An empty stream is an I/O error, unlike bytes that cannot be parsed.
    const Row rows[] = {
        {"as written", written, {}},
        {"1.0", with("version", 1.0), {}},
        {"1.9", with("version", 1.9), {}},
        {"0", with("version", 0), {}},
        {"2", with("version", 2), unsupported},
        {"2.5", with("version", 2.5), unsupported},
        {"3", with("version", 3), unsupported},
        {"string version", with("version", "1"), invalid},
        {"factoryCal a string", with("factoryCal", "factoryCal"), invalid},
        {"empty stream", "", std::make_error_code(std::errc::io_error)},
        {"garbage", "garbage and more garbage", invalid},
        {"text factoryCal", "factoryCal", invalid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Wd73PowerModule module;
        // Sample 9 differs from the source's samples 2 and 3, so both outcomes are visible:
        // success replaces it, failure keeps it.
        module.setFactoryCal(sample(9));
        std::istringstream in(row.bytes);
        EXPECT_EQ(module.readConfiguration(in), row.result);
        if (row.result) {
            EXPECT_EQ(module.factoryCal(), sample(9));
            EXPECT_TRUE(module.factoryCalLowPower().calRange.empty());
        } else {
            EXPECT_EQ(module.factoryCal(), source.factoryCal());
            EXPECT_EQ(module.factoryCalLowPower(), source.factoryCalLowPower());
        }
    }
    // A bad low-power member after a good factory member: neither table changes.
    Json bad = good;
    // The factory table in this document is good and differs from the one held. Both members must
    // be decoded before either is stored, otherwise the module would end up with a mixture.
    bad["factoryCalLowPower"]["calRange"] = 5;
    Wd73PowerModule module;
    module.setFactoryCal(sample(9));
    std::istringstream in(bsonOf(bad));
    EXPECT_EQ(module.readConfiguration(in), invalid);
    EXPECT_EQ(module.factoryCal(), sample(9));
}

} // namespace
