// The Vi4817 power module's service settings, attenuation patterns and assigned power table.
#include <sdk/familypowermodules.h>
#include <sdk/vi4817ddscompensation.h>
#include <sdk/vi4817powersettings.h>
#include <sdk/vi4817powertable.h>
#include <sdk/vi4817registers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <iomanip>
#include <functional>
#include <string>
#include <vector>

using namespace sdk;

namespace {

// Exercises the settings, pattern generator, calibration table and DDS compensation on their own
// first, then the power module that combines them into a level code and a DAC code. Settings carry
// a changed mark that is set by a real change and cleared on request. The module also reports a
// change when the detector's switch frequency moves, and computing source codes takes that mark
// away. Tables arrive as bytes in 13-byte entries and are read by frequency, while the ramp
// depends on the order of calls.
TEST(Vi4817PowerSettings, SetterGivenItsCurrentValueMarksNothing)
{
    struct Case
    {
        std::string name;
        // Sets the value a new settings object already has, so each of these doubles as a check of
        // the default.
        std::function<void(Vi4817PowerSettings&)> same;
        std::function<void(Vi4817PowerSettings&)> changed;
    };
    const std::vector<Case> cases = {
        {"dac mode", [](auto& s) { s.setDacMode(0); }, [](auto& s) { s.setDacMode(1); }},
        {"output control", [](auto& s) { s.setOutputControl(0); }, [](auto& s) { s.setOutputControl(1); }},
        {"level mode", [](auto& s) { s.setLevelMode(0); }, [](auto& s) { s.setLevelMode(4); }},
        {"flag mode", [](auto& s) { s.setFlagMode(0); }, [](auto& s) { s.setFlagMode(2); }},
        {"output mode", [](auto& s) { s.setOutputMode(0); }, [](auto& s) { s.setOutputMode(2); }},
        {"dds correction mode", [](auto& s) { s.setDdsCorrectionMode(0); },
         [](auto& s) { s.setDdsCorrectionMode(1); }},
        {"dds correction enabled", [](auto& s) { s.setDdsCorrectionEnabled(1); },
         [](auto& s) { s.setDdsCorrectionEnabled(0); }},
        {"manual dac", [](auto& s) { s.setManualDac(0); }, [](auto& s) { s.setManualDac(16383); }},
        {"manual dac high", [](auto& s) { s.setManualDacHigh(0); }, [](auto& s) { s.setManualDacHigh(4095); }},
        {"manual dac dds", [](auto& s) { s.setManualDacDds(0); }, [](auto& s) { s.setManualDacDds(1); }},
        {"manual flag", [](auto& s) { s.setManualFlag(0); }, [](auto& s) { s.setManualFlag(1); }},
        {"manual attenuation", [](auto& s) { s.setManualAttenuation(0.0); },
         [](auto& s) { s.setManualAttenuation(31.5); }},
        {"attenuation steps", [](auto& s) { s.setManualAttenuationSteps(0); },
         [](auto& s) { s.setManualAttenuationSteps(3); }},
        {"pattern period", [](auto& s) { s.setPatternPeriod(0.0); }, [](auto& s) { s.setPatternPeriod(1e6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vi4817PowerSettings settings;
        c.same(settings);
        EXPECT_FALSE(settings.changed());
        c.changed(settings);
        EXPECT_TRUE(settings.changed());
        settings.clearChanged();
        // The value set before clearing is now the current one, so setting it again must leave the
        // mark clear.
        c.changed(settings);
        EXPECT_FALSE(settings.changed());
    }
}

TEST(Vi4817PowerSettings, RangesAreKept)
{
    Vi4817PowerSettings settings;
    // Values outside the range are refused, not clamped: 16384 leaves the DAC at 0 instead of
    // moving it to 16383.
    settings.setManualDac(16384);
    settings.setManualDacHigh(4096);
    settings.setManualDacDds(20000);
    settings.setManualAttenuation(31.6);
    settings.setManualAttenuation(-0.5);
    settings.setPatternPeriod(-1.0);
    EXPECT_FALSE(settings.changed());
    EXPECT_EQ(settings.manualDac(), 0);
    EXPECT_EQ(settings.manualAttenuation(), 0.0);

    settings.setManualAttenuation(31.5);
    // A step is 0.5 dB, so 31.5 dB is step 63, and all six attenuator bits (9 to 14) are set,
    // which gives 0x7E00.
    EXPECT_EQ(settings.manualAttenuationSteps(), 63);
    EXPECT_EQ(vi4817::attenuatorBits(settings.manualAttenuation()), 0x7E00);
    settings.setManualAttenuationSteps(41);
    EXPECT_EQ(settings.manualAttenuation(), 20.5);
}

// The output mode is stored even while output control is 0, but it reads as 0 until the control is
// switched on; the 2 set earlier then appears without being set again.
TEST(Vi4817PowerSettings, OutputModeOnlyUnderOutputControl)
{
    Vi4817PowerSettings settings;
    settings.setOutputMode(2);
    EXPECT_EQ(settings.outputMode(), 0);
    settings.setOutputControl(1);
    EXPECT_EQ(settings.outputMode(), 2);
}

TEST(Vi4817PowerSettings, RampRunsUpDownAndAgainOneStepPerNewFrequency)
{
    Vi4817PowerSettings settings;
    settings.setLevelMode(1);
    std::vector<double> values;
    double f = 1e6;
    // A full cycle has 127 positions: 63 up, 63 down and the wrapped one. The 130 calls run
    // through it and three steps into the next.
    for (int i = 0; i < 130; ++i) {
        values.push_back(settings.pattern().ramp(f));
        // The same frequency again does not advance the ramp.
        EXPECT_EQ(settings.pattern().ramp(f), values.back());
        f += 1e3;
    }
    std::vector<double> expected;
    for (int k = 1; k <= 63; ++k)
        expected.push_back(0.5 * k); // 0.5 .. 31.5
    for (int k = 62; k >= 0; --k)
        expected.push_back(0.5 * k); // 31.0 .. 0
    expected.push_back(0.0);         // the counter wraps
    expected.push_back(0.5);
    expected.push_back(1.0);
    expected.push_back(1.5);
    EXPECT_EQ(values, expected);

    // The mode in force set again leaves the ramp running; another mode restarts it.
    settings.setLevelMode(1);
    // The last value was 1.5, so a ramp left running gives 2.0 at the next new frequency; a
    // restarted one would give 0.5.
    EXPECT_EQ(settings.pattern().ramp(5e6), 2.0);
    settings.setLevelMode(2);
    settings.setLevelMode(1);
    EXPECT_EQ(settings.pattern().ramp(6e6), 0.5);
}

// The level depends on the whole number of periods in the frequency: even gives 0 dB, odd gives
// 31.5 dB. With a period of 1 MHz, 1.5 MHz holds one period and is high, 2 MHz holds two and is
// low, and 3.2 MHz holds three and is high again. Without a period, or at a NaN or infinite
// frequency, the result is the low level.
TEST(Vi4817PowerSettings, SquareFollowsTheFrequencyPeriod)
{
    Vi4817PowerSettings settings;
    EXPECT_EQ(settings.pattern().square(1.5e6), 0.0); // no period
    settings.setPatternPeriod(1e6);
    struct Case
    {
        double frequency;
        double db;
    };
    for (const Case& c : {Case{0.0, 0.0}, Case{0.999e6, 0.0}, Case{1e6, 31.5}, Case{1.5e6, 31.5}, Case{2e6, 0.0},
                          Case{3.2e6, 31.5}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0},
                          Case{std::numeric_limits<double>::infinity(), 0.0}}) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(settings.pattern().square(c.frequency), c.db);
    }
}

// Packs entries in the table's byte layout, 13 bytes each: the float64 frequency, the 16-bit DAC
// code, the 16-bit attenuator code and one flag byte. The words are split by shifts, lowest byte
// first, so their order does not depend on the host.
std::vector<std::uint8_t> tableBytes(std::initializer_list<vi4817::PowerTableEntry> entries)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& e : entries) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &e.frequency, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        bytes.push_back(static_cast<std::uint8_t>(e.dac));
        bytes.push_back(static_cast<std::uint8_t>(e.dac >> 8));
        bytes.push_back(static_cast<std::uint8_t>(e.attenuatorCode));
        bytes.push_back(static_cast<std::uint8_t>(e.attenuatorCode >> 8));
        bytes.push_back(e.discreteAttenuator);
    }
    return bytes;
}

TEST(Vi4817PowerTable, ParsesWholeEntriesOnly)
{
    // 1e9 as a little-endian float64, dac 1000, code 10, flag 0.
    const std::vector<std::uint8_t> golden = {0x00, 0x00, 0x00, 0x00, 0x65, 0xCD, 0xCD, 0x41,
                                              0xE8, 0x03, 0x0A, 0x00, 0x00};
    const auto one = vi4817::parsePowerTable(golden);
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (vi4817::PowerTable{{1e9, 1000, 10, 0}}));

    struct Case
    {
        std::size_t length;
        // No value means that the parser must refuse the length, which differs from a table with
        // zero entries.
        std::optional<std::size_t> entries;
    };
    const std::vector<std::uint8_t> bytes(27, 0x11);
    // The length must be a multiple of 13: 26 gives two entries, 27 leaves one byte over and is
    // refused as a whole, and 0 is a valid empty table.
    for (const Case& c : {Case{26, 2}, Case{27, std::nullopt}, Case{12, std::nullopt}, Case{0, 0}, Case{1, std::nullopt}}) {
        SCOPED_TRACE(c.length);
        const auto table = vi4817::parsePowerTable(std::span(bytes).first(c.length));
        // Asserted so that a wrong refusal or acceptance stops the test before the entry counts
        // are compared.
        ASSERT_EQ(table.has_value(), c.entries.has_value());
        if (table) {
            EXPECT_EQ(table->size(), *c.entries);
        }
    }
    const auto two = vi4817::parsePowerTable(tableBytes({{1e9, 1000, 10, 0}, {2e9, 2000, 21, 1}}));
    ASSERT_TRUE(two);
    EXPECT_EQ((*two)[1], (vi4817::PowerTableEntry{2e9, 2000, 21, 1}));
}

// The DAC and attenuator codes are interpolated linearly, while the flag byte is taken from an
// entry as it stands. Outside the table's frequency range the interpolated setting is zero, but
// the flag stays that of the nearest end.
TEST(Vi4817PowerTable, InterpolationAndStepBetweenTwoEntries)
{
    const vi4817::PowerTable table = {{1e9, 1000, 10, 0}, {2e9, 2000, 21, 1}};
    struct Case
    {
        double frequency;
        vi4817::PowerTableSetting setting;
    };
    // At 1.25 GHz the attenuator code is 10 + 0.25 * 11 = 12.75, rounded to 13, which is 6.5 dB.
    // The bits for 4, 2 and 0.5 dB are 13, 12 and 10, hence 0x3400. At 1.5 GHz 15.5 rounds to 16,
    // which is 8 dB and bit 14 alone.
    const std::vector<Case> cases = {
        {1.5e9, {0x4000, 1500}}, {1.25e9, {0x3400, 1250}}, {1e9 + 0.005, {0x2800, 1000}},
        {2e9, {0x5400, 2000}},   {0.5e9, {0, 0}},          {1e9 - 0.02, {0, 0}},
        {3e9, {0, 0}},           {std::nan(""), {0, 0}},
    };
    for (const Case& c : cases) {
        // With the default six digits, 1e9 - 0.02 and 1e9 + 0.005 would both print as 1e+09.
        SCOPED_TRACE(::testing::Message() << std::setprecision(12) << c.frequency);
        EXPECT_EQ(vi4817::powerTableInterpolate(table, c.frequency), c.setting);
    }
    struct StepCase
    {
        double frequency;
        std::uint8_t step;
    };
    // The flag changes only when the next entry is reached: 1.5 GHz still has the 0 of the 1 GHz
    // entry, and 2 GHz has the 1.
    for (const StepCase& c : {StepCase{0.5e9, 0}, StepCase{1e9, 0}, StepCase{1.5e9, 0}, StepCase{2e9, 1},
                              StepCase{3e9, 1}}) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(vi4817::powerTableStep(table, c.frequency), c.step);
    }
}

// Interpolation needs two entries, so a single one gives zero codes even at its own frequency, yet
// its flag applies at all three frequencies tried.
TEST(Vi4817PowerTable, ShortTablesGiveNeutralValues)
{
    const vi4817::PowerTable one = {{1e9, 1000, 10, 1}};
    for (double f : {0.5e9, 1e9, 2e9}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(vi4817::powerTableInterpolate(one, f), (vi4817::PowerTableSetting{0, 0}));
        EXPECT_EQ(vi4817::powerTableStep(one, f), 1);
    }
    EXPECT_EQ(vi4817::powerTableInterpolate({}, 1e9), (vi4817::PowerTableSetting{0, 0}));
    EXPECT_EQ(vi4817::powerTableStep({}, 1e9), 0);
    // Code 40 (20 dB) and codes beyond 31.5 dB.
    const vi4817::PowerTable codes = {{1e9, 7, 40, 0}, {2e9, 8, 64, 0}};
    // 20 dB is 16 + 4. The 16 dB bit is bit 9, below the others, and the 4 dB bit is bit 13, so
    // the result is 0x2200 and not a plain shift of 40.
    EXPECT_EQ(vi4817::powerTableInterpolate(codes, 1e9), (vi4817::PowerTableSetting{0x2200, 7}));
    // Code 64 would be 32 dB, past the attenuator's range; the attenuation falls to 0 while the
    // DAC code 8 is kept.
    EXPECT_EQ(vi4817::powerTableInterpolate(codes, 2e9), (vi4817::PowerTableSetting{0, 8}));
}

// A length too large for its field gives no value. A plain cast would turn 256 or 65536 into 0 and
// describe the data as empty.
TEST(Vi4817PowerTable, NarrowingLengths)
{
    EXPECT_EQ(detail::shortLength(255), std::optional<std::uint8_t>(255));
    EXPECT_EQ(detail::shortLength(256), std::nullopt);
    EXPECT_EQ(detail::shortLength16(65535), std::optional<std::uint16_t>(65535));
    EXPECT_EQ(detail::shortLength16(65536), std::nullopt);
}

} // namespace

namespace {

TEST(Vi4817DdsCompensation, CodesByDivider)
{
    struct Case
    {
        double frequency;
        std::int32_t code;
    };
    // The code does not follow the frequency steadily: it is 8327 at 40 MHz, 9098 at 100 MHz and
    // 6433 at 120 MHz. Zero, the tiny negative value and 450 MHz give 0.
    const std::vector<Case> cases = {{100e6, 9098}, {120e6, 6433}, {150e6, 6433}, {40e6, 8327}, {1e6, 8191},
                                     {450e6, 0},    {0.0, 0},      {-1e-13, 0},   {300e6, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(vi4817::ddsCompensationCode(c.frequency), c.code);
    }
    // The scale is a fraction of 16384 and the result is truncated: 9098 * 8192 / 16384 = 4549,
    // and 9098 * 40000 / 16384 = 22211.9 becomes 22211. There is no limit to 16383 at this stage.
    EXPECT_EQ(vi4817::scaleCompensation(9098, 8192), 4549);
    EXPECT_EQ(vi4817::scaleCompensation(9098, 40000), 22211);
    EXPECT_EQ(vi4817::scaleCompensation(0, 40000), 0);
    EXPECT_EQ(vi4817::scaleCompensation(9098, 0), 0);
}

// The upper 16 bits of the word come in as the scale and go out as the compensation code. A scale
// of 0 here means the full code, whereas scaleCompensation turns a scale of 0 into 0, so the two
// cases must be kept apart before scaling.
TEST(Vi4817DdsCompensation, LevelCodeKeepsItsLowHalf)
{
    // No scale: the unscaled code; a scale: the scaled code, limited to 16383.
    EXPECT_EQ(vi4817::ddsCompensatedLevel(0x00008A00u, 100e6), (9098u << 16) | 0x8A00u);
    EXPECT_EQ(vi4817::ddsCompensatedLevel((8192u << 16) | 0x1234u, 100e6), (4549u << 16) | 0x1234u);
    EXPECT_EQ(vi4817::ddsCompensatedLevel((40000u << 16) | 0x0001u, 100e6), (0x3FFFu << 16) | 0x0001u);
    // Divider 1 saturates instead of an undefined conversion.
    EXPECT_EQ(vi4817::ddsCompensatedLevel(0x00000005u, 300e6), (0x3FFFu << 16) | 0x0005u);
}

// Steps above 60 switch the discrete attenuator on and leave the rest to the step attenuator: 75
// becomes 15 with the flag set. Step 60 itself still goes without it.
TEST(Vi4817DdsCompensation, LevelStepAboveSixtyIsTheDiscreteAttenuator)
{
    EXPECT_EQ(vi4817::splitLevelStep(75), (vi4817::LevelStep{15, true}));
    EXPECT_EQ(vi4817::splitLevelStep(60), (vi4817::LevelStep{60, false}));
    EXPECT_EQ(vi4817::splitLevelStep(0), (vi4817::LevelStep{0, false}));
}

} // namespace

namespace {

TEST(Vi4817PowerModuleTable, RefusedAssignmentKeepsTheTableAndEmptyMeansNone)
{
    Vi4817DdsDetector detector;
    Vi4817PowerModule module(detector.watcher());
    std::vector<std::uint8_t> two(26, 0);
    // An empty error code converts to false, so this means the table was accepted.
    EXPECT_FALSE(module.assignPowerCalibrationTable(two));
    ASSERT_TRUE(module.assignedTable());
    EXPECT_EQ(module.assignedTable()->size(), 2u);
    EXPECT_TRUE(module.hasChanged());

    struct Case
    {
        std::size_t length;
        std::error_code result;
        // The number of entries the module holds after the call, which for a refused table is the
        // earlier count.
        std::optional<std::size_t> entries;
    };
    // The order matters because one module is used throughout: both refused lengths must still
    // find the two entries assigned above, then 13 bytes replace them with one, and 0 bytes remove
    // the table.
    for (const Case& c : {Case{27, std::make_error_code(std::errc::invalid_argument), 2},
                          Case{12, std::make_error_code(std::errc::invalid_argument), 2}, Case{13, {}, 1},
                          Case{0, {}, std::nullopt}}) {
        SCOPED_TRACE(c.length);
        const std::vector<std::uint8_t> bytes(c.length, 0);
        EXPECT_EQ(module.assignPowerCalibrationTable(bytes), c.result);
        ASSERT_EQ(module.assignedTable().has_value(), c.entries.has_value());
        if (c.entries) {
            EXPECT_EQ(module.assignedTable()->size(), *c.entries);
        }
    }
}

TEST(Vi4817PowerModuleTable, ModuleOnAnExpiredWatcherBuilds)
{
    std::shared_ptr<IVi4817DdsDetector::IWatcher> expired;
    {
        Vi4817DdsDetector detector;
        expired = detector.watcher();
    }
    // The watcher outlives its detector and is then released, so the module is built on a null
    // pointer.
    expired.reset();
    Vi4817PowerModule module(expired);
    EXPECT_FALSE(module.hasChanged());
}

} // namespace

namespace {

// One setup of the module and the low 16 bits expected in its level and DAC codes. In the level
// code, bit 15 is the flag and bits 9 to 14 are the attenuator.
struct ModeCase
{
    std::string name;
    std::function<void(Vi4817PowerModule&)> set;
    double frequency;
    std::uint16_t level;
    std::uint16_t dac;
};

// Each case changes a new module's settings and asks for its codes at one frequency. The detector
// switches at 200 MHz, so 100 MHz takes the DDS branch and 1 GHz and above do not. The expected
// values combine the table, pattern and compensation results tested separately above.
TEST(Vi4817PowerCodes, CodesByDacLevelAndFlagMode)
{
    const auto table = [](Vi4817PowerModule& m) {
        std::vector<std::uint8_t> bytes;
        for (const auto& e : {vi4817::PowerTableEntry{1e9, 1000, 10, 0}, vi4817::PowerTableEntry{2e9, 2000, 21, 1}}) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &e.frequency, 8);
            for (int i = 0; i < 8; ++i)
                bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
            for (std::uint16_t w : {e.dac, e.attenuatorCode}) {
                bytes.push_back(static_cast<std::uint8_t>(w));
                bytes.push_back(static_cast<std::uint8_t>(w >> 8));
            }
            bytes.push_back(e.discreteAttenuator);
        }
        // A failed assertion here leaves only the lambda; the case would go on without a table and
        // fail on its codes.
        ASSERT_FALSE(m.assignPowerCalibrationTable(bytes));
    };
    const std::vector<ModeCase> cases = {
        {"defaults above the DDS", [](auto&) {}, 1e9, 0, 0},
        {"defaults below the DDS: the compensation", [](auto&) {}, 100e6, 0, 9098},
        {"manual DAC", [](auto& m) { m.settings().setDacMode(1); m.settings().setManualDac(1000); }, 1e9, 0, 1000},
        {"manual DAC scales the compensation",
         [](auto& m) { m.settings().setDacMode(1); m.settings().setManualDac(8192); }, 100e6, 0, 4549},
        {"DDS correction only when enabled",
         [](auto& m) {
             m.settings().setDacMode(2);
             m.settings().setManualDacDds(2000);
             m.settings().setDdsCorrectionMode(1);
             // With the correction disabled, the correction mode has no effect and the DDS code of
             // 2000 passes through unscaled.
             m.settings().setDdsCorrectionEnabled(0);
         },
         100e6, 0, 2000},
        {"manual DAC above the DDS",
         [](auto& m) { m.settings().setDacMode(2); m.settings().setManualDacHigh(3000); }, 1e9, 0, 3000},
        {"manual attenuation and flag",
         [](auto& m) {
             // 31.5 dB sets bits 9 to 14 (0x7E00) and the manual flag adds bit 15, which makes
             // 0xFE00.
             m.settings().setLevelMode(4);
             m.settings().setManualAttenuation(31.5);
             m.settings().setFlagMode(1);
             m.settings().setManualFlag(1);
         },
         1e9, 0xFE00, 0},
        {"point table between entries",
         [&](auto& m) {
             table(m);
             m.settings().setDacMode(3);
             m.settings().setLevelMode(3);
             m.settings().setFlagMode(2);
         },
         1.5e9, 0x4000, 1500},
        {"point table at the flagged entry",
         [&](auto& m) {
             // At 2 GHz the entry's code 21 gives 0x5400, and its flag byte of 1 adds 0x8000,
             // which makes 0xD400. Between the entries the flag is still 0, so the case before has
             // no bit 15.
             table(m);
             m.settings().setDacMode(3);
             m.settings().setLevelMode(3);
             m.settings().setFlagMode(2);
         },
         2e9, 0xD400, 2000},
        {"point modes without a table",
         [](auto& m) {
             // All three point modes fall back to zero codes when no table is assigned.
             m.settings().setDacMode(3);
             m.settings().setLevelMode(3);
             m.settings().setFlagMode(2);
         },
         1.5e9, 0, 0},
        {"square pattern in an odd period",
         [](auto& m) { m.settings().setLevelMode(2); m.settings().setPatternPeriod(1e9); }, 1.5e9, 0x7E00, 0},
        // A quotient that is NaN or beyond the 64-bit range is the low level, never the high one.
        {"square pattern at a NaN frequency",
         [](auto& m) { m.settings().setLevelMode(2); m.settings().setPatternPeriod(1e9); },
         std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {"square pattern beyond the 64-bit range",
         [](auto& m) { m.settings().setLevelMode(2); m.settings().setPatternPeriod(1e-9); }, 3e10, 0, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Vi4817DdsDetector detector;
        detector.setFrequency(200e6);
        Vi4817PowerModule module(&detector);
        c.set(module);
        const PowerCodes codes = module.sourceCodes(0, c.frequency, 0.0);
        // Only the low half of each code is compared; the upper half is not part of what the cases
        // state.
        EXPECT_EQ(static_cast<std::uint16_t>(codes.level), c.level);
        EXPECT_EQ(static_cast<std::uint16_t>(codes.dac), c.dac);
        // Most cases changed a setting just before, so a clear mark shows that computing the codes
        // has taken the change.
        EXPECT_FALSE(module.hasChanged());
        // Source index 1 gets zero codes whatever the settings are.
        EXPECT_EQ(module.sourceCodes(1, c.frequency, 0.0), (PowerCodes{0, 0}));
    }
}

TEST(Vi4817PowerCodes, RampAdvancesOneStepPerNewFrequency)
{
    Vi4817DdsDetector detector;
    detector.setFrequency(200e6);
    Vi4817PowerModule module(&detector);
    module.settings().setLevelMode(1);
    EXPECT_TRUE(module.hasChanged());
    // The first ramp step is 0.5 dB, which is bit 10 (0x0400). Repeating 1 GHz does not advance
    // it, and 1.1 GHz moves on to 1 dB, bit 11 (0x0800).
    EXPECT_EQ(static_cast<std::uint16_t>(module.sourceCodes(0, 1e9, 0).level), 0x0400);
    EXPECT_EQ(static_cast<std::uint16_t>(module.sourceCodes(0, 1e9, 0).level), 0x0400);
    EXPECT_EQ(static_cast<std::uint16_t>(module.sourceCodes(0, 1.1e9, 0).level), 0x0800);
    // A change of the switch frequency marks the module changed.
    detector.setFrequency(150e6);
    EXPECT_TRUE(module.hasChanged());
}

} // namespace
