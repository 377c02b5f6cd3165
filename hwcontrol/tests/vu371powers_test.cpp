// The zuvi371's power-calibration table: the DAC code of a power at a frequency, the "POWERS" file as bytes
// (golden layout, refused headers and sizes) and through the emulated instrument's file target.
#include "simfamily_fixture.h"

#include <sdk/correctionfileerror.h>
#include <sdk/familycodes.h>
#include <sdk/familypowermodules.h>
#include <sdk/vu371device.h>
#include <sdk/vu371powercalibration.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>

using namespace sdk;
using namespace sdk::testing;
using corrections::FrequencyAxis;
using corrections::io::CorrectionFileError;

namespace {

FrequencyAxis powersPlan(double start, double stop, int points)
{
    auto plan = FrequencyAxis::fromSegments({{start, stop, points}});
    if (!plan)
        throw std::invalid_argument("not a plan");
    return *plan;
}

// A table of one row of levels is given as two equal rows (a plan has at least two points), 1 and 2 GHz.
VU371PowerCalibration powersTable(std::vector<std::uint16_t> codes, std::vector<float> levels, int points = 1,
                                  double start = 1e9, double stop = 2e9)
{
    if (points == 1) {
        levels.insert(levels.end(), levels.begin(), levels.end());
        points = 2;
    }
    auto table = VU371PowerCalibration::make({21.5f, 1700000000}, powersPlan(start, stop, points), std::move(codes),
                                             std::move(levels));
    if (!table)
        throw std::invalid_argument("not a table");
    return *table;
}

TEST(VU371PowerTable, MakeKeepsItsInvariant)
{
    EXPECT_FALSE(VU371PowerCalibration::make({}, powersPlan(1e9, 2e9, 2), {}, {}));
    EXPECT_FALSE(VU371PowerCalibration::make({}, powersPlan(1e9, 2e9, 2), {1, 2}, {1, 2, 3}));
    EXPECT_TRUE(VU371PowerCalibration::make({}, powersPlan(1e9, 2e9, 2), {1, 2}, {1, 2, 3, 4}));
    // Levels that are no number are refused.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(VU371PowerCalibration::make({}, powersPlan(1e9, 2e9, 2), {1, 2}, {1, 2, bad, 4}));
    }
}

TEST(VU371PowerTable, RowCodes)
{
    const VU371PowerCalibration table = powersTable({1000, 2000}, {-10.0f, -20.0f});
    const struct
    {
        double power;
        int code;
    } cases[] = {
        {-15.0, 1500},      // halfway between code 2000 at -20 and code 1000 at -10
        {-10.000001, 1000}, // within 1e-5 of a level
        {-10.0, 1000},
        {-25.0, 2000}, // below every level: the code of the lowest level, not the lowest code
        {-5.0, 1000},  // above every level: the code of the highest level
        {-20.0, 2000},
        {-12.5, 1250},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.dacCode(1e9, c.power), c.code) << c.power;
    // A power that is no number takes the code of the lowest level.
    EXPECT_EQ(table.dacCode(1e9, std::numeric_limits<double>::quiet_NaN()), 2000);
    // Codes listed in any order: the levels decide.
    const VU371PowerCalibration unordered = powersTable({300, 100, 200}, {0.0f, -20.0f, -10.0f});
    EXPECT_EQ(unordered.dacCode(1e9, -15.0), 150);
    EXPECT_EQ(unordered.dacCode(1e9, -5.0), 250);
}

TEST(VU371PowerTable, FrequencyBetweenRowsTruncates)
{
    // Row 0 gives 1000, row 1 gives 1001 at -10 dBm; halfway: 1000.5 truncated.
    const VU371PowerCalibration table = powersTable({1000, 1001}, {-10.0f, 0.0f, 0.0f, -10.0f}, 2, 1e9, 2e9);
    EXPECT_EQ(table.dacCode(1e9, -10.0), 1000);
    EXPECT_EQ(table.dacCode(2e9, -10.0), 1001);
    EXPECT_EQ(table.dacCode(1.5e9, -10.0), 1000);
    EXPECT_EQ(table.dacCode(0.5e9, -10.0), 1000); // below the plan: the first row
    EXPECT_EQ(table.dacCode(3e9, -10.0), 1001);   // above: the last
}

std::vector<std::byte> powersFile(std::uint32_t k, int missingFloats = 0, int extra = 0)
{
    // S = 1 segment of P = 3 points, K codes.
    std::vector<std::byte> bytes;
    const auto put = [&bytes](const auto& v) {
        const auto* p = reinterpret_cast<const std::byte*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    };
    bytes.insert(bytes.end(), {std::byte{'P'}, std::byte{'O'}, std::byte{'W'}, std::byte{'E'}, std::byte{'R'},
                               std::byte{'S'}, std::byte{0}, std::byte{0}});
    put(std::uint32_t{1});
    put(std::int64_t{1700000000});
    put(21.5f);
    put(std::uint32_t{1});
    put(1e9);
    put(3e9);
    put(std::int32_t{3});
    put(k);
    for (std::uint32_t i = 0; i < k; ++i)
        put(static_cast<std::uint16_t>(1000 * (i + 1)));
    for (std::uint32_t i = 0; i < 3 * k; ++i)
        put(-static_cast<float>(i));
    bytes.resize(bytes.size() - 4 * static_cast<std::size_t>(missingFloats));
    bytes.resize(bytes.size() + static_cast<std::size_t>(extra), std::byte{0x5A});
    return bytes;
}

TEST(VU371PowersFile, GoldenLayoutRoundTrips)
{
    const auto file = powersFile(2);
    ASSERT_EQ(file.size(), 32u + 20 + 4 + 24);
    const auto table = vu371::parsePowerCalibration(file);
    ASSERT_TRUE(table) << table.error().message();
    EXPECT_EQ(table->header().time, 1700000000);
    EXPECT_EQ(table->header().temperature, 21.5f);
    EXPECT_EQ(table->plan().pointCount(), 3u);
    EXPECT_EQ(std::vector<std::uint16_t>(table->codes().begin(), table->codes().end()),
              (std::vector<std::uint16_t>{1000, 2000}));
    EXPECT_EQ(table->levels()[5], -5.0f);
    const auto bytes = vu371::serializePowerCalibration(*table);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, file);
}

TEST(VU371PowersFile, RefusedFiles)
{
    auto oneLetterOff = powersFile(2);
    oneLetterOff[3] = std::byte{'F'};
    auto version2 = powersFile(2);
    version2[8] = std::byte{2};
    auto headerOnly = powersFile(2);
    headerOnly.resize(24);
    auto zeroSegments = powersFile(2);
    zeroSegments[24] = std::byte{0};
    // The segment claims 2^31 - 1 points: far more than the file has levels for.
    auto hugePlan = powersFile(2);
    for (std::size_t i = 0; i < 4; ++i)
        hugePlan[44 + i] = std::byte{static_cast<unsigned char>(i == 3 ? 0x7F : 0xFF)};
    const struct
    {
        const char* name;
        std::vector<std::byte> bytes;
        std::error_code result;
        const char* message;
    } cases[] = {
        {"tag one letter off", oneLetterOff, make_error_code(CorrectionFileError::InvalidHeader), "Invalid file header"},
        {"version 2", version2, make_error_code(CorrectionFileError::UnsupportedVersion), "Unsupported file version"},
        {"one float missing", powersFile(2, 1), make_error_code(CorrectionFileError::NotEnoughData), "Not enough data"},
        {"plan beyond the file", hugePlan, make_error_code(CorrectionFileError::NotEnoughData), nullptr},
        {"no segments", zeroSegments, make_error_code(CorrectionFileError::InvalidFrequencyPlan), nullptr},
        {"K = 0", powersFile(0), std::make_error_code(std::errc::invalid_argument), nullptr},
        {"empty", {}, make_error_code(CorrectionFileError::InvalidHeader), nullptr},
        {"header only", headerOnly,
         make_error_code(CorrectionFileError::InvalidFrequencyPlan), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = vu371::parsePowerCalibration(c.bytes);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error(), c.result);
        if (c.message) {
            EXPECT_EQ(table.error().message(), c.message);
        }
    }
    // Trailing bytes are accepted.
    EXPECT_TRUE(vu371::parsePowerCalibration(powersFile(2, 0, 7)));
}

VU371ReflectPowerModule::PointSettings withUnion(std::uint8_t rf, std::uint16_t code)
{
    const std::uint32_t pair = vu371DacPair(code);
    return {rf, 20, static_cast<std::uint16_t>(pair & 0xFFFF), static_cast<std::uint16_t>(pair >> 16)};
}

std::vector<std::uint8_t> assignedBytes(const std::vector<std::tuple<double, std::uint8_t, std::uint16_t>>& points)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& [f, rf, u] : points) {
        std::uint8_t p[11];
        std::memcpy(p, &f, 8);
        p[8] = rf;
        p[9] = static_cast<std::uint8_t>(u & 0xFF);
        p[10] = static_cast<std::uint8_t>(u >> 8);
        bytes.insert(bytes.end(), p, p + 11);
    }
    return bytes;
}

TEST(VU371PowerModuleSources, BandTableManualAndAssignedSources)
{
    VU371ReflectPowerModule module;
    using P = VU371ReflectPowerModule::PointSettings;
    EXPECT_EQ(module.pointSettings(10e9, 0), (P{15, 20, 0, 4095}));
    EXPECT_EQ(module.pointSettings(40e9, 0), (P{63, 20, 0, 4095}));
    EXPECT_EQ(module.testFactor(1, 10e9), std::complex<double>(1.0, 0.0));
    module.setPowerControlMode(1);
    module.setRfPower(100);
    EXPECT_EQ(module.pointSettings(10e9, 0), (P{100, 20, 0, 4095}));
    module.setDacWords(1000, 3000);
    EXPECT_EQ(module.pointSettings(10e9, 0).dacA, 0); // automatic DAC words without a table
    module.setDacControlMode(1);
    EXPECT_EQ(module.pointSettings(10e9, 0), (P{100, 20, 1000, 3000}));
    // With the power table off the manual words are used in automatic mode too.
    module.setDacControlMode(0);
    module.setPowerTableEnabled(false);
    EXPECT_EQ(module.pointSettings(10e9, 0), (P{100, 20, 1000, 3000}));
    module.setPowerTableEnabled(true);
    // A mode outside the three keeps the previous choice.
    module.setPowerControlMode(7);
    EXPECT_EQ(module.pointSettings(10e9, 0).rfPower, 100);

    // The assigned table: empty first, then two points.
    module.setPowerControlMode(2);
    module.setDacControlMode(2);
    EXPECT_EQ(module.pointSettings(1.5e9, 0), (P{63, 20, 0, 4095}));
    ASSERT_FALSE(module.assignPowerCalibrationTable(assignedBytes({{1e9, 10, 0}, {2e9, 20, 4095}})));
    EXPECT_EQ(module.pointSettings(1.5e9, 0), withUnion(10, 2048)); // 2047.5 rounded away from zero
    EXPECT_EQ(module.pointSettings(0.5e9, 0), withUnion(10, 0));
    EXPECT_EQ(module.pointSettings(3e9, 0), withUnion(20, 4095));
    EXPECT_EQ(module.pointSettings(2e9, 0), withUnion(20, 4095));
    // A 12-byte assignment is refused and keeps the table.
    const std::vector<std::uint8_t> twelve(12, 0);
    EXPECT_EQ(module.assignPowerCalibrationTable(twelve), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(module.assignedTable().size(), 2u);
    EXPECT_FALSE(module.assignPowerCalibrationTable({}));
    EXPECT_TRUE(module.assignedTable().empty());
}

// The read as a default-constructible outcome (the test worker's spawn needs one).
asio::awaitable<std::pair<std::error_code, std::optional<VU371PowerCalibration>>> readPowers(IVnaFileMemory* memory)
{
    auto table = co_await vu371::readPowerCalibrationFile(memory);
    if (!table)
        co_return std::pair{table.error(), std::optional<VU371PowerCalibration>{}};
    co_return std::pair{std::error_code{}, std::optional<VU371PowerCalibration>{std::move(*table)}};
}

class VU371PowersOnTheInstrument : public SimFamilyTest
{
protected:
    std::unique_ptr<IVnaFileMemory> fileMemory()
    {
        return analyzerThread.call([this] { return dynamic_cast<VU371VnaUsbDevice&>(*device).createFileMemory(); });
    }
};

// The power calibration lives in the file memory: a read from the binary memory is not supported.
TEST_F(VU371PowersOnTheInstrument, ThePowerModuleReadsNoCalibrationFromTheBinaryMemory)
{
    VU371ReflectPowerModule module;
    EXPECT_EQ(analyzerThread.run(module.readCalibration(nullptr)),
              std::make_error_code(std::errc::operation_not_supported));
    EXPECT_EQ(module.assignedTable().size(), 0u);
}

TEST_F(VU371PowersOnTheInstrument, AWriteFollowedByAReadGivesTheTableBack)
{
    attach("zuvi371", 1);
    auto memory = fileMemory();
    const auto missing = analyzerThread.run(readPowers(memory.get()));
    ASSERT_FALSE(missing.second);
    EXPECT_EQ(missing.first, std::make_error_code(std::errc::no_such_file_or_directory));

    const VU371PowerCalibration table =
        powersTable({4000, 100, 2000}, {5, -30, -10, 6, -29, -9, 7, -28, -8, 8, -27, -7}, 4, 1e9, 4e9);
    const auto written = analyzerThread.run(vu371::writePowerCalibrationFile(memory.get(), table, nullptr));
    ASSERT_TRUE(written) << written.error().message();
    ASSERT_TRUE(analyzer->fileTarget().file("power_port_1.bin"));
    EXPECT_EQ(analyzer->fileTarget().file("power_port_1.bin")->data.size(), 32u + 20 + 6 + 48);
    const auto read = analyzerThread.run(readPowers(memory.get()));
    ASSERT_TRUE(read.second) << read.first.message();
    EXPECT_EQ(*read.second, table);
}

TEST_F(VU371PowersOnTheInstrument, BindingLoadsThePowerTableThatSetsTheDacWords)
{
    attach("zuvi371", 1);
    const VU371PowerCalibration table = powersTable({4095, 0}, {5.0f, -35.0f, 5.0f, -35.0f}, 2, 1e9, 20e9);
    const auto bytes = vu371::serializePowerCalibration(table);
    ASSERT_TRUE(bytes);
    std::vector<std::uint8_t> file(bytes->size());
    std::memcpy(file.data(), bytes->data(), file.size());
    analyzer->fileTarget().putFile("power_port_1.bin", file);
    ::testing::internal::CaptureStderr();
    const auto errors = bind();
    ::testing::internal::GetCapturedStderr();
    // The simulated instrument holds no receiver-correction or system-terms files: reported, the connection
    // goes on.
    EXPECT_EQ(errors, std::vector<std::error_code>{memoryError(1)});
    auto* module = dynamic_cast<VU371VnaUsbDevice&>(*device).vu371PowerModule();
    ASSERT_TRUE(module->powerCalibration());
    EXPECT_EQ(*module->powerCalibration(), table);
    EXPECT_NE(module->dataFlags() & VU371ReflectPowerModule::PowerCalibrationHeld, 0);
    // -15 dBm lies halfway: union code 2047, its two DAC words.
    const std::uint32_t pair = vu371DacPair(2047);
    const auto settings = module->pointSettings(10e9, -15.0);
    EXPECT_EQ(settings.dacA, pair & 0xFFFF);
    EXPECT_EQ(settings.dacB, pair >> 16);
    EXPECT_EQ(settings.rfPower, 15);
    EXPECT_EQ(settings.loPower, 20);
    // With the power table off the manual words are sent.
    module->setPowerTableEnabled(false);
    EXPECT_EQ(module->pointSettings(10e9, -15.0), (VU371ReflectPowerModule::PointSettings{15, 20, 0, 4095}));
}

TEST_F(VU371PowersOnTheInstrument, AMissingPowerFileLeavesTheFullRangeDacWords)
{
    attach("zuvi371", 1);
    auto* module = dynamic_cast<VU371VnaUsbDevice&>(*device).vu371PowerModule();
    module->setPowerCalibration(powersTable({1000}, {0.0f}));
    ::testing::internal::CaptureStderr();
    bind();
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(module->powerCalibration());
    EXPECT_EQ(module->dataFlags() & VU371ReflectPowerModule::PowerCalibrationHeld, 0);
    EXPECT_EQ(module->pointSettings(10e9, -10.0), (VU371ReflectPowerModule::PointSettings{15, 20, 0, 4095}));
    EXPECT_EQ(module->pointSettings(40e9, -10.0), (VU371ReflectPowerModule::PointSettings{63, 20, 0, 4095}));
}

} // namespace
