// The FY synthesizer: default VCO tables, band and capacitor lookups, the register image of a frequency
// (divider, doubler, band, ratio), the output frequency it gives back, the point records with their IF, and
// the FY IF selection.
#include <sdk/fy/fyifselector.h>
#include <sdk/fy/fysynthesizer.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace sdk;

namespace {

// The output frequency's resolution: one fraction step of the ratio at multiplier 4.
constexpr double kFyResolution = 4 * FySynthesizer::kReference / 4294967295.0;

FyPllSetting fySettingOfRecord(const IDividers& set, int i, std::size_t at)
{
    const auto record = set.at(i);
    return FyPllSetting::fromBytes(record.subspan(at).first<FyPllSetting::kSize>());
}

} // namespace

TEST(FyVcoTables, DefaultBandOne)
{
    const VcoTablesDocument tables = defaultVcoTables(fyDefaultBandTable());
    EXPECT_EQ(tables.bandCount, 7);
    const VcoTable& t = tables.rf[0];
    EXPECT_EQ(t.Points, 516);
    EXPECT_EQ(t.VcoSel, 1);
    EXPECT_DOUBLE_EQ(t.BoundsMin, 3.55e9);
    EXPECT_DOUBLE_EQ(t.BoundsMax, 3.98e9);
    EXPECT_EQ(t.VcoCapCtrl[0], 8);
    EXPECT_EQ(t.VcoCapCtrl[150], 8);   // 3.55 GHz
    EXPECT_GT(t.VcoCapCtrl[200], 8);   // rising
    EXPECT_LT(t.VcoCapCtrl[200], 160);
    EXPECT_EQ(t.VcoCapCtrl[365], 160); // 3.98 GHz
    EXPECT_EQ(t.VcoCapCtrl[515], 160);
    for (int i = 0; i < t.Points; ++i)
        EXPECT_EQ(t.VcoValid[static_cast<std::size_t>(i)], 1);
    EXPECT_EQ(tables.lo[0], tables.rf[0]);
    EXPECT_EQ(defaultVcoTables(olpDefaultBandTable()).bandCount, 6);
}

TEST(FyVcoTables, BandAndCodeLookups)
{
    const VcoTablesDocument tables = defaultVcoTables(fyDefaultBandTable());
    struct Case
    {
        double f;
        std::uint8_t band;
    };
    for (const Case& c : {Case{3.6e9, 1}, Case{4.0e9, 2}, Case{5.4e9, 4}, Case{7.1e9, 7}, Case{1e9, 7}, Case{9e9, 7}}) {
        SCOPED_TRACE(c.f);
        EXPECT_EQ(vcoBandFor(tables, VcoSide::Rf, c.f), c.band);
    }
    // A grid point's own code, and a code between neighbours that never leaves 0..183.
    EXPECT_EQ(capCodeAt(tables, VcoSide::Rf, 3.55e9, 1), 8);
    EXPECT_EQ(capCodeAt(tables, VcoSide::Rf, 4.28e9, 1), 160);
    const int between = capCodeAt(tables, VcoSide::Rf, 3.7e9 + 1e6, 1);
    EXPECT_GT(between, 8);
    EXPECT_LT(between, 160);
    EXPECT_TRUE(vcoValidAt(tables, VcoSide::Lo, 3.7e9, 0));
}

TEST(FySynthesizer, RegisterImagesOfTheEdgeCases)
{
    FySynthesizer synthesizer(1e-7, 0);
    {
        SCOPED_TRACE("4.0 GHz: band 2, no divider, no doubler");
        const FyPllSetting s = synthesizer.fyPllSetting(4.0e9, VcoSide::Rf);
        EXPECT_EQ(s.band, 2);
        EXPECT_FALSE(s.dividerInUse);
        EXPECT_EQ(s.doubler, 1);
        EXPECT_EQ(s.multiplier, 2);
        EXPECT_TRUE(s.highFrequencyPath);
        EXPECT_NEAR(FySynthesizer::fyOutputFrequency(s), 4.0e9, kFyResolution);
    }
    {
        SCOPED_TRACE("7.2 GHz: doubled, g = 3.6 GHz, m = 4");
        const FyPllSetting s = synthesizer.fyPllSetting(7.2e9, VcoSide::Rf);
        EXPECT_EQ(s.doubler, 2);
        EXPECT_EQ(s.multiplier, 4);
        EXPECT_EQ(s.band, 1);
        EXPECT_NEAR(FySynthesizer::fyOutputFrequency(s), 7.2e9, kFyResolution);
    }
    struct Case
    {
        double x;
        std::uint8_t code;
    };
    for (const Case& c : {Case{1e9, 2}, Case{1183333333.4, 2}, Case{1183333333.5, 1}, Case{2e9, 0}, Case{20e6, 14},
                          Case{30e6, 13}}) {
        SCOPED_TRACE(c.x);
        const FyPllSetting s = synthesizer.fyPllSetting(c.x, VcoSide::Rf);
        EXPECT_TRUE(s.dividerInUse);
        EXPECT_EQ(s.dividerCode, c.code);
        EXPECT_NEAR(FySynthesizer::fyOutputFrequency(s), c.x, kFyResolution);
    }
    EXPECT_EQ(synthesizer.fyPllSetting(1e9, VcoSide::Rf).band, 2); // g = 4 GHz
}

TEST(FySynthesizer, CalibrationBandFixesEveryPoint)
{
    FySynthesizer synthesizer(1e-7, 0);
    synthesizer.setVcoCalibrationState(true);
    synthesizer.setCalibrationVcoBand(3);
    for (double x : {100e6, 4.5e9, 7.3e9}) {
        SCOPED_TRACE(x);
        const FyPllSetting s = synthesizer.fyPllSetting(x, VcoSide::Lo);
        EXPECT_EQ(s.band, 3);
        EXPECT_EQ(s.toBytes()[6], 0x01); // f = 1, code 0, no divider
    }
    synthesizer.setVcoCalibrationState(false);
    EXPECT_EQ(synthesizer.calibrationVcoBand(), 0);
}

// Every synthesized setting gives back its request within the fraction's resolution; the LO lies one IF
// above the RF setting's actual output.
TEST(FySynthesizer, PointRecordsAcrossTheRange)
{
    FySynthesizer synthesizer(1e-7, 0);
    std::vector<double> frequencies;
    for (int i = 0; i <= 400; ++i)
        frequencies.push_back(20e6 + i * (7.4e9 - 20e6) / 400);
    frequencies.push_back(1183333333.4);
    const auto set = synthesizer.synthesize(frequencies, false);
    ASSERT_EQ(set->size(), static_cast<int>(frequencies.size()));
    for (int i = 0; i < set->size(); ++i) {
        SCOPED_TRACE(frequencies[static_cast<std::size_t>(i)]);
        const FyPllSetting rf = fySettingOfRecord(*set, i, TAV8623Divider::kRfAt);
        const FyPllSetting lo = fySettingOfRecord(*set, i, TAV8623Divider::kLoAt);
        const double out = FySynthesizer::fyOutputFrequency(rf);
        EXPECT_NEAR(out, frequencies[static_cast<std::size_t>(i)], kFyResolution);
        EXPECT_EQ(set->at(i)[TAV8623Divider::kIfIndexAt], 1);
        EXPECT_EQ(lo, synthesizer.fyPllSetting(out + 1.14e6, VcoSide::Lo));
    }
    EXPECT_EQ(synthesizer.synthesize({}, false)->size(), 0);
}

TEST(FySynthesizer, ChangedIfSelectionIsClearedBySynthesis)
{
    FySynthesizer synthesizer(1e-7, 0, true);
    EXPECT_FALSE(synthesizer.hasChanged());
    synthesizer.measureContext().setManualEnabled(true);
    EXPECT_TRUE(synthesizer.hasChanged());
    const auto set = synthesizer.synthesize({22.8e6}, false);
    EXPECT_FALSE(synthesizer.hasChanged());
    EXPECT_EQ(set->at(0)[TAV8623Divider::kIfIndexAt], 0); // manual index 0
}

// The band code of a point is the IF index it is measured with (the automatic rule on an instrument with the
// IF switch).
TEST(FySynthesizer, BandCodesAreTheIfIndicesOfTheirPoints)
{
    FySynthesizer synthesizer(1e-7, 0, true);
    EXPECT_TRUE(synthesizer.providesBandCodes());
    const std::vector<double> frequencies{1e9, 22.8e6, 30.88e6, 18.5e6};
    const auto set = synthesizer.synthesize(frequencies, false);
    ASSERT_EQ(set->size(), 4);
    for (int i = 0; i < set->size(); ++i) {
        EXPECT_EQ(set->bandCode(i), FyIfSelector::automaticIf(frequencies[static_cast<std::size_t>(i)]));
        EXPECT_EQ(set->bandCode(i), set->at(i)[TAV8623Divider::kIfIndexAt]);
    }
}

TEST(FyIfSelection, AutomaticRuleAndItsFixedAnswers)
{
    struct Case
    {
        double x;
        std::int32_t index;
    };
    for (const Case& c : {Case{1e9, 1}, Case{22.8e6, 0}, Case{23.09e6, 0}, Case{30.86e6, 0}, Case{30.88e6, 1},
                          Case{28.5e6, 0}, Case{29.64e6, 1}, Case{17.1e6, 0}, Case{5e6, 1}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FyIfSelector::automaticIf(c.x), c.index);
        FyIfSelector flagged(true);
        EXPECT_EQ(flagged.selectedIf(c.x, false),
                  (FyIfSelector::Choice{c.index, c.index == 0 ? 1.29e6 : 1.14e6}));
    }
    FyIfSelector plain(false);
    for (double x : {22.8e6, 28.5e6, 1e9})
        EXPECT_EQ(plain.selectedIf(x, false), (FyIfSelector::Choice{1, 1.14e6}));
    EXPECT_EQ(plain.selectedIf(1e9, true).index, 0);
}

TEST(FyIfSelection, ManualIndexAndChangedFlag)
{
    FyIfSelector selector(true);
    selector.setManualEnabled(false);
    EXPECT_FALSE(selector.changed());
    selector.setManualIndex(0);
    EXPECT_FALSE(selector.changed());
    selector.setManualIndex(1);
    selector.setManualEnabled(true);
    EXPECT_TRUE(selector.changed());
    EXPECT_EQ(selector.selectedIf(22.8e6, true), (FyIfSelector::Choice{1, 1.14e6}));
    selector.clearChanged();
    // An index other than 0 or 1 is refused: the stored one stays, nothing changes.
    selector.setManualIndex(5);
    EXPECT_EQ(selector.manualIndex(), 1);
    EXPECT_FALSE(selector.changed());
    EXPECT_EQ(selector.ifFrequencies().size(), 2u);
}
