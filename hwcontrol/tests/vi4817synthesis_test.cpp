// The Vi4817 synthesizer and its default synthesis parameters: DDS and output-divider choice, VCO tables,
// calibration mode, power codes, IF and reference choice, and sweeps whose settings give back their
// frequencies.
#include <sdk/devicespec.h>
#include <sdk/vi4817synthesizer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace sdk;

namespace {

// The settings are packed records: a wider field may lie at an odd address, so the checks take its value
// (unary plus) instead of binding a reference to it.
TEST(Vi4817Synthesizer, DdsBelowTheSwitchFrequency)
{
    const Vi4817Synthesizer synthesizer;
    // floor(4e8 / 120e6) = 3, replaced by 2: a 240 MHz DDS clock and tuning word 2^31.
    const Vi4817SynthSetting low = synthesizer.synthesizeSetting(0, 120e6, 3);
    EXPECT_EQ(low.direct, 0);
    EXPECT_EQ(+low.ddsWord, 0x80000000u);
    EXPECT_EQ(low.dividerCode, 6); // 240 MHz > 3.55 GHz / 16
    EXPECT_EQ(low.control & 0x100, 0);
    const Vi4817SynthSetting at100 = synthesizer.synthesizeSetting(0, 100e6, 3);
    EXPECT_EQ(+at100.ddsWord, 0x40000000u); // m = 4
    // At and above the switch frequency, and always for the LO, the output is direct.
    for (const auto& [s, f] : {std::pair{0, 200e6}, std::pair{1, 120e6}}) {
        SCOPED_TRACE(f);
        const Vi4817SynthSetting direct = synthesizer.synthesizeSetting(s, f, 3);
        EXPECT_EQ(direct.direct, 1);
        EXPECT_EQ(+direct.ddsWord, 0u);
        EXPECT_EQ(direct.control & 0x100, 0x100);
    }
}

TEST(Vi4817Synthesizer, OutputDividerByStrictThresholds)
{
    const Vi4817Synthesizer synthesizer;
    struct Case
    {
        double frequency;
        std::uint8_t code;
    };
    const std::vector<Case> cases = {
        {3.55e9, 15}, {7e9, 15},      {3.549e9, 0},     {1.775e9, 2},       {1.7751e9, 0},
        {600e6, 3},   {500e6, 4},   {3.55e9 / 192 + 1, 14}, {3.55e9 / 192, 15}, {1e6, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(synthesizer.synthesizeSetting(1, c.frequency, 3).dividerCode, c.code);
    }
}

TEST(Vi4817Synthesizer, VcoTableLookup)
{
    Vi4817VcoTables tables;
    EXPECT_EQ(tables.lookup(1, 4e9), Vi4817VcoTableEntry{});
    tables.tables[1] = {{4.0e9, 2, 10, 100}, {4.5e9, 2, 20, 200}, {5.0e9, 3, 30, 300}, {6.0e9, 3, 50, 500}};
    EXPECT_EQ(tables.tableCount(), 1u);
    // Exactly on an entry.
    EXPECT_EQ(tables.lookup(1, 4.5e9), (Vi4817VcoTableEntry{4.5e9, 2, 20, 200}));
    // Between two entries of one core.
    EXPECT_EQ(tables.lookup(1, 4.25e9), (Vi4817VcoTableEntry{4.25e9, 2, 15, 150}));
    EXPECT_EQ(tables.lookup(1, 5.5e9), (Vi4817VcoTableEntry{5.5e9, 3, 40, 400}));
    // Between cores and outside: the nearest entry.
    EXPECT_EQ(tables.lookup(1, 4.6e9), (Vi4817VcoTableEntry{4.5e9, 2, 20, 200}));
    EXPECT_EQ(tables.lookup(1, 7e9), (Vi4817VcoTableEntry{6.0e9, 3, 50, 500}));
    EXPECT_EQ(tables.lookup(2, 4.5e9), Vi4817VcoTableEntry{});

    Vi4817Synthesizer synthesizer;
    synthesizer.applyVcoTables(tables);
    synthesizer.applyVcoTables(synthesizer.vcoTables());
    const Vi4817SynthSetting setting = synthesizer.synthesizeSetting(0, 4.5e9, 3);
    EXPECT_EQ(setting.core, 2);
    EXPECT_EQ(setting.tableByte, 20);
    EXPECT_EQ(+setting.capCode, 200);
}

TEST(Vi4817Synthesizer, CalibrationModeRunsTheLoAtTheRfOnReferenceThree)
{
    Vi4817Synthesizer synthesizer;
    synthesizer.setVcoCalibrationState(true);
    for (double f : {3.525e9, 5e9, 7.125e9}) {
        SCOPED_TRACE(f);
        const Vi4817Div record = synthesizer.dividerRecord(f);
        EXPECT_EQ(record.rf.referenceIndex, 3);
        EXPECT_EQ(record.lo.referenceIndex, 3);
        EXPECT_EQ(record.lo.n, record.rf.n);
        EXPECT_EQ(+record.lo.fraction, +record.rf.fraction);
        EXPECT_EQ(record.rf.dividerCode, 15);
        EXPECT_EQ(record.lo.dividerCode, 15);
    }
    synthesizer.setVcoCalibrationState(false);
    const Vi4817Div normal = synthesizer.dividerRecord(5e9);
    EXPECT_NE(+normal.lo.fraction, +normal.rf.fraction);
}

// The frequency a setting makes: the VCO from N and the fraction on its reference, through the output
// divider and, below the switch frequency, the DDS.
double vi4817Output(const Vi4817SynthSetting& s)
{
    static constexpr int kDividers[16] = {2, 1, 4, 6, 8, 12, 16, 24, 32, 36, 48, 64, 96, 128, 192, 1};
    const double vco = (s.n + s.fraction / 4294967295.0) * 2.0 * vi4817::kReferenceFrequencies[s.referenceIndex];
    const double e = vco / kDividers[s.dividerCode & 0xF];
    return s.direct ? e : e * s.ddsWord / 4294967296.0;
}

TEST(Vi4817Synthesizer, SweepSettingsGiveBackTheirFrequencies)
{
    DeviceSpec spec;
    spec.maxFrequency = 6e9;
    const Vi4817Synthesizer synthesizer(&spec);
    std::vector<double> frequencies;
    for (int i = 0; i < 101; ++i)
        frequencies.push_back(100e3 + (6e9 - 100e3) * i / 100);
    const auto dividers = synthesizer.synthesize(frequencies, false);
    ASSERT_EQ(dividers->size(), 101);
    for (int i = 0; i < dividers->size(); ++i) {
        const double f = frequencies[static_cast<std::size_t>(i)];
        SCOPED_TRACE(::testing::Message() << std::fixed << f);
        Vi4817Div record;
        std::memcpy(&record, dividers->at(i).data(), sizeof record);
        const double rf = vi4817Output(record.rf);
        EXPECT_NEAR(rf, f, 1.0);
        const double ifq = record.ifCode == 0 ? 12.9e6 : record.ifCode == 1 ? 13.2e6 : record.ifCode == 2 ? 18.6e6 : 18.5e6;
        EXPECT_NEAR(vi4817Output(record.lo), f + ifq, 1.0);
        EXPECT_EQ(record.lo.level, 20);
        EXPECT_LT(record.rf.referenceIndex, 7);
        // The band code: the IF index of the factory corrections (12.9 MHz 1, 13.2 MHz 0, 18.6 MHz 2,
        // 18.5 MHz 3).
        const int band = record.ifCode == 0 ? 1 : record.ifCode == 1 ? 0 : record.ifCode;
        EXPECT_EQ(dividers->bandCode(i), band);
    }
    EXPECT_TRUE(synthesizer.providesBandCodes());
}

TEST(Vi4817Synthesizer, FilterAndCapacitorBitsOfTheRfControlWord)
{
    const Vi4817Synthesizer synthesizer;
    struct Case
    {
        double frequency;
        std::uint16_t bits; // bits 0, 3, 4 (filter bank), 5 and 6 (capacitors out of band)
    };
    const std::vector<Case> cases = {
        {35e3, 0x40},         // capacitor 0 in band, below every filter: bank bits as initialised (0x10)
        {15e3, 0x20},         // capacitor 1 in band
        {40e3, 0x60},         // the upper bound is strict
        {150e3, 0x60},        // filter 2 clears 0, 3, 4
        {400e6, 0x60 | 0x01}, // filter 3
        {800e6, 0x60 | 0x08}, // filter 1
        {2e9, 0x60 | 0x10},   // filter 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        const std::uint16_t control = synthesizer.synthesizeSetting(0, c.frequency, 3).control;
        const std::uint16_t bank = c.frequency < 150e3 ? 0x10 : 0;
        EXPECT_EQ(control & 0x79, (c.bits | bank) & 0x79);
    }
}

TEST(Vi4817SynthesisParameters, DefaultPlan)
{
    const Vi4817DefaultSynthesisParameters parameters;
    EXPECT_EQ(parameters.rfPower(1.5e9), 14);
    EXPECT_EQ(parameters.rfPower(1'499'999'999), 19);
    EXPECT_EQ(parameters.rfPower(100e3), 20);
    EXPECT_EQ(parameters.rfPower(150e3), 31);
    EXPECT_EQ(parameters.loPower(), 20);
    EXPECT_EQ(parameters.ddsSwitchFreq(), 200e6);
    EXPECT_EQ(parameters.measureDelay(), 20e-6);

    for (double f : {5.6e6, 10e6, 1e9}) {
        SCOPED_TRACE(f);
        const double ifq = parameters.ifFrequency(f);
        EXPECT_TRUE(ifq == 12.9e6 || ifq == 13.2e6);
    }
    for (double f : {5'599'999.0, 1e6, 100e3}) {
        SCOPED_TRACE(f);
        const double ifq = parameters.ifFrequency(f);
        EXPECT_TRUE(ifq == 18.6e6 || ifq == 18.5e6);
    }

    const std::vector<std::pair<double, std::int32_t>> expected = {{1.98e9, 22}, {1.98e9, 23}, {1.98e9, 24},
                                                                   {2.5e9, 28},  {2.5e9, 29},  {2.5e9, 30}};
    ASSERT_EQ(parameters.candidates().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parameters.candidates()[i].base, expected[i].first);
        EXPECT_EQ(parameters.candidates()[i].divisor, expected[i].second);
    }

    EXPECT_EQ(Vi4817DefaultSynthesisParameters::referenceIndexOf(90e6), 0);
    EXPECT_EQ(Vi4817DefaultSynthesisParameters::referenceIndexOf(2.5e9 / 30), 6);
    EXPECT_EQ(Vi4817DefaultSynthesisParameters::referenceIndexOf(85e6), 3);
    EXPECT_EQ(Vi4817DefaultSynthesisParameters::referenceIndexOf(90e6 + 1e-6), 3);
    for (double f : {1e6, 1e9, 4e9})
        EXPECT_LT(parameters.referenceIndexFor(f, parameters.ifFrequency(f)), 7);
}

} // namespace
