// The FY power table: the magnitude factor and the codes of a wanted power between and on entries (with the
// code-change compensation), the flash block, the JSON form and the BSON configuration document, with
// refused documents leaving the table as it was.
#include <sdk/errorcategories.h>
#include <sdk/fy/fypowertable.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace sdk;
using Json = nlohmann::json;

namespace {

FyPowerTableEntry powerEntry(double f, float power, float ref, std::uint8_t code, float refNext = 0, float refPrev = 0,
                             float step = 0.5f)
{
    FyPowerTableEntry e;
    e.Frequency = f;
    e.Power = power;
    e.RefLevel = ref;
    e.PWR_Code = code;
    e.CodeNext = static_cast<std::uint8_t>(code + 1);
    e.RefNext = refNext;
    e.CodePrev = static_cast<std::uint8_t>(code - 1);
    e.RefPrev = refPrev;
    e.RefAttStep = step;
    return e;
}

double factorOf(double refLevel, double power)
{
    return 1.0 / std::pow(10.0, (refLevel - power) / 20.0);
}

} // namespace

TEST(FyPowerTable, LevelFactorOnAndBetweenEntries)
{
    const FyPowerTable table({powerEntry(1e8, 0, -10, 10), powerEntry(2e8, 2, -6, 10), powerEntry(3e8, 4, -2, 10)});
    struct Case
    {
        const char* name;
        double f;
        double expected;
    };
    const Case cases[] = {
        {"exactly on the first entry", 1e8, factorOf(-10, 0)},
        {"within 0.01 Hz of the middle entry", 2e8 + 0.005, factorOf(-6, 2)},
        {"halfway between the first two", 1.5e8, factorOf(-8, 1)},
        {"below the table", 5e7, 1.0},
        {"above the table", 4e8, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(table.levelFactor(c.f), c.expected, 1e-12);
    }
    EXPECT_EQ(FyPowerTable({powerEntry(1e8, 0, -10, 10)}).levelFactor(1e8), 1.0);
    EXPECT_EQ(FyPowerTable().levelFactor(1e8), 1.0);
}

// Codes 10 then 12: the right Power is lowered by (RefLevel - RefPrev); 12 then 10: raised by
// (RefNext - RefLevel). The left entry's code and step are used.
TEST(FyPowerTable, CodeChangeCompensation)
{
    const FyPowerTable rising({powerEntry(1e8, 0, -10, 10, 0, 0, 1.0f), powerEntry(2e8, 4, -6, 12, 0, -9, 0.5f)});
    // P' = 4 - (-6 - -9) = 1; halfway P = 0.5; d = (0.5 - (-3)) / 1 = 3.5 -> level 2 + 3.
    EXPECT_EQ(rising.codes(1.5e8, -3, 2), (FyPowerTable::Codes{5, 10}));
    // R' = RefPrev = -9, halfway R = -9.5.
    EXPECT_NEAR(rising.levelFactor(1.5e8), factorOf(-9.5, 0.5), 1e-12);

    const FyPowerTable falling({powerEntry(1e8, 0, -10, 12, 0, 0, 1.0f), powerEntry(2e8, 4, -6, 10, -4, 0, 0.5f)});
    // P' = 4 + (-4 - -6) = 6; halfway P = 3; d = (3 - 0) / 1 = 3 -> level 5, code 12.
    EXPECT_EQ(falling.codes(1.5e8, 0, 2), (FyPowerTable::Codes{5, 12}));
    EXPECT_NEAR(falling.levelFactor(1.5e8), factorOf(-7, 3), 1e-12);
}

TEST(FyPowerTable, CodesOfAWantedPower)
{
    const FyPowerTable table({powerEntry(1e8, 0, -10, 20), powerEntry(2e8, 0, -10, 20)});
    EXPECT_EQ(table.codes(1e8, -7.5, 2), (FyPowerTable::Codes{17, 20}));
    EXPECT_EQ(table.codes(1e8, 0.2, 2), (FyPowerTable::Codes{1, 20})); // floor(-0.4) = -1
    EXPECT_EQ(table.codes(1e8, 2, 2), (FyPowerTable::Codes{-2, 20}));
    EXPECT_EQ(table.codes(5e8, -7.5, 2), (FyPowerTable::Codes{}));
    EXPECT_EQ(FyPowerTable().codes(1e8, 0, 2), (FyPowerTable::Codes{}));
}

TEST(FyPowerTable, FlashBlockRoundTripAndRefusedLength)
{
    const FyPowerTable table({powerEntry(1e8, 1.5f, -10, 10, -9, -11), powerEntry(2.5e9, -3, -20, 12, -19, -21)});
    const std::vector<std::uint8_t> block = table.toBlock();
    ASSERT_EQ(block.size(), 62u);
    double mhz = 0;
    std::memcpy(&mhz, block.data(), 8);
    EXPECT_EQ(mhz, 100.0);
    EXPECT_EQ(block[16], 10); // PWR_Code
    EXPECT_EQ(block[17], 11); // CodeNext
    EXPECT_EQ(block[22], 9);  // CodePrev
    FyPowerTable back;
    ASSERT_EQ(back.readBlock(block), std::error_code{});
    EXPECT_EQ(back.entries(), table.entries());
    const std::vector<std::uint8_t> shorter(block.begin(), block.end() - 1);
    EXPECT_EQ(back.readBlock(shorter), makeGeneralErrorCode(6));
    EXPECT_EQ(back.entries(), table.entries());
    ASSERT_EQ(back.readBlock({}), std::error_code{});
    EXPECT_TRUE(back.isEmpty());
}

TEST(FyPowerTable, JsonInMegahertz)
{
    const Json source = Json::parse(R"([
        {"Frequency": 100, "Power": 1.5, "RefLevel": -10, "PWR_Code": 10, "CodeNext": 11, "RefNext": -9,
         "CodePrev": 9, "RefPrev": -11, "RefAttStep": 0.5},
        {"Frequency": 200.5, "Power": true, "RefLevel": -10, "PWR_Code": 266.7, "CodeNext": 11, "RefNext": -9,
         "CodePrev": 9, "RefPrev": -11, "RefAttStep": 0.5}])");
    FyPowerTable table;
    ASSERT_EQ(table.fromJson(source), std::error_code{});
    ASSERT_EQ(table.entries().size(), 2u);
    EXPECT_EQ(table.entries()[0].Frequency, 1e8);
    EXPECT_EQ(table.entries()[1].Frequency, 200.5e6);
    EXPECT_EQ(table.entries()[1].Power, 1.0f);
    EXPECT_EQ(table.entries()[1].PWR_Code, 10); // 266 cut to its low byte
    Json out;
    ASSERT_EQ(table.toJson(out), std::error_code{});
    ASSERT_TRUE(out.is_array());
    EXPECT_EQ(out[0]["Frequency"].get<double>(), 100.0);
    EXPECT_EQ(out[1]["PWR_Code"].get<int>(), 10);

    // A bad element refuses the whole source and keeps the table.
    const std::vector<FyPowerTableEntry> before = table.entries();
    for (const char* bad : {R"([{"Frequency": 1, "Power": "x", "RefLevel": 0, "PWR_Code": 0, "CodeNext": 0,
                               "RefNext": 0, "CodePrev": 0, "RefPrev": 0, "RefAttStep": 1}])",
                            R"([{"Frequency": 1}])", R"([3])"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(table.fromJson(Json::parse(bad)), std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(table.entries(), before);
    }
    ASSERT_EQ(table.fromJson(Json()), std::error_code{});
    EXPECT_TRUE(table.isEmpty());
}

TEST(FyPowerTable, ConfigurationDocument)
{
    const FyPowerTable table({powerEntry(1e8, 1.25f, -10.5f, 10, -9, -11), powerEntry(2.5e9, -3, -20, 12, -19, -21)});
    std::stringstream stream;
    ASSERT_EQ(table.writeConfig(stream), std::error_code{});
    FyPowerTable back;
    ASSERT_EQ(back.readConfig(stream), std::error_code{});
    EXPECT_EQ(back.entries(), table.entries());

    auto documentOf = [](const Json& d) {
        const auto bytes = Json::to_bson(d);
        return std::string(bytes.begin(), bytes.end());
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::error_code error;
    };
    const Case cases[] = {
        {"version 2", documentOf({{"version", 2}, {"powerCal", Json::array()}}),
         std::make_error_code(std::errc::not_supported)},
        {"version as a string", documentOf({{"version", "1"}}), std::make_error_code(std::errc::invalid_argument)},
        {"no version", documentOf({{"powerCal", Json::array()}}), std::make_error_code(std::errc::invalid_argument)},
        {"not BSON", std::string("\x05\x00\x00\x00\x07", 5), std::make_error_code(std::errc::invalid_argument)},
        {"empty", std::string(), std::make_error_code(std::errc::io_error)},
        {"bad entry", documentOf({{"version", 1}, {"powerCal", Json::array({Json{{"Frequency", "x"}}})}}),
         std::make_error_code(std::errc::invalid_argument)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stringstream in(c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(back.readConfig(in), c.error);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(back.entries(), table.entries());
        if (c.error == std::make_error_code(std::errc::not_supported)) {
            EXPECT_EQ(message, "Error: Configuration version 2 is newer than the supported version 1\n");
        }
    }
    std::stringstream versionOnly(documentOf({{"version", 1.0}}));
    ASSERT_EQ(back.readConfig(versionOnly), std::error_code{});
    EXPECT_TRUE(back.isEmpty());
}
