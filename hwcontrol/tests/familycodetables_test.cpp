// The ZE3146 frequency plan's code tables and the Vi4817 frequency functions and DDS detector.
#include <sdk/vi4817ddsdetector.h>
#include <sdk/vi4817functions.h>
#include <sdk/ze3146codes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

using namespace sdk;

namespace {

// Counts the groups of adjacent nonzero flags: 0, 1, 1, 0, 1 gives 2. lastIndex receives the
// position of the last set flag and is left untouched when none is set, so callers initialize it.
int runs(std::span<const std::uint8_t> flags, std::size_t* lastIndex = nullptr)
{
    int n = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        // A run starts where the previous flag is clear; testing i == 0 first keeps the read of
        // flags[i - 1] inside the span.
        if (flags[i] && (i == 0 || !flags[i - 1]))
            ++n;
        if (flags[i] && lastIndex)
            *lastIndex = i;
    }
    return n;
}

TEST(Ze3146Codes, TablesHaveTheirSizesRangesAndRuns)
{
    // The sizes include both ends: 0 to 30 MHz in steps of 1 kHz makes 30001 entries, 30 MHz to 9
    // GHz in steps of 50 kHz makes 179401.
    EXPECT_EQ(ze3146::lowCodes().size(), 30001u);
    EXPECT_EQ(ze3146::lowFlags().size(), 30001u);
    EXPECT_EQ(ze3146::highCodes().size(), 179401u);
    EXPECT_EQ(ze3146::highFlags().size(), 179401u);
    for (auto table : {ze3146::lowCodes(), ze3146::highCodes()})
        EXPECT_LE(*std::ranges::max_element(table), 5);
    std::size_t lastLow = 0, lastHigh = 0;
    EXPECT_EQ(runs(ze3146::lowFlags(), &lastLow), 93);
    EXPECT_EQ(runs(ze3146::highFlags(), &lastHigh), 127);
    EXPECT_EQ(lastLow, 14297u);
    EXPECT_LE(lastHigh, 14297u);
    const auto low = ze3146::lowFlags();
    // The number of runs would not notice a shifted table. These set entries and the clear
    // neighbours below pin the positions: 291 and 292 are set, 290 and 293 are not.
    for (std::size_t i : {291u, 292u, 297u, 299u, 301u, 303u, 14057u, 14297u})
        EXPECT_EQ(low[i], 1) << i;
    for (std::size_t i : {290u, 293u, 296u, 300u, 304u, 14056u, 14298u})
        EXPECT_EQ(low[i], 0) << i;

    const auto bands = ze3146::bandTable();
    // The assertion stops the test before front() and back() could be called on an empty table.
    ASSERT_EQ(bands.size(), 139u);
    EXPECT_EQ(bands.front().lower, 300'000);
    EXPECT_EQ(bands.back().upper, 744'900'000);
    for (std::size_t i = 1; i < bands.size(); ++i) {
        // Rows ascend without overlap, but may share an edge or leave a gap; the band lookup below
        // has cases for both.
        EXPECT_LE(bands[i - 1].upper, bands[i].lower) << i;
        EXPECT_GE(bands[i].limit, 1000);
        EXPECT_LE(bands[i].limit, 300000);
    }
}

TEST(Ze3146Codes, FrequencyCodesComeFromTheTableOfTheirRange)
{
    struct Case
    {
        double f;
        bool high;
        std::size_t index;
    };
    // The index is the nearest step: 291,400 Hz gives 291 and 291,600 Hz gives 292. From 30 MHz on
    // it is (f - 30 MHz) / 50 kHz, so 30,025,000 Hz is 0.5 and rounds up to 1, while one hertz
    // less stays at 0. Inputs outside the range, such as -5 and 1e300, take the first or last
    // entry.
    const Case cases[] = {{29'999'999.0, false, 30000}, {30'000'000.0, true, 0}, {9.5e9, true, 179400},
                          {291'400.0, false, 291},      {291'600.0, false, 292}, {-5.0, false, 0},
                          {1e300, true, 179400},        {30'025'000.0, true, 1}, {30'024'999.0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        int code = -1;
        std::uint8_t flag = 9;
        const std::uint8_t returned = ze3146::lookupFrequencyCodes(c.f, code, flag);
        const auto codes = c.high ? ze3146::highCodes() : ze3146::lowCodes();
        const auto flags = c.high ? ze3146::highFlags() : ze3146::lowFlags();
        EXPECT_EQ(code, codes[c.index]);
        EXPECT_EQ(flag, flags[c.index]);
        EXPECT_EQ(returned, flag);
    }
    int code = -1;
    std::uint8_t flag = 9;
    ze3146::lookupFrequencyCodes(std::numeric_limits<double>::quiet_NaN(), code, flag);
    // NaN has no nearest step; it must still give a valid entry, the first one of the high table.
    EXPECT_EQ(code, ze3146::highCodes()[0]);
}

TEST(Ze3146Codes, BandCodesOfTheFirstBandOrNothing)
{
    struct Case
    {
        double f;
        int code1, code0;
    };
    // Each row lists code1 before code0, while the remarks name code0 first. The outputs start at
    // 7, so an expected 7, 7 means that the lookup wrote nothing.
    const Case cases[] = {
        {300'500.0, 1, 0},     // first row: codes 0, 1
        {301'000.0, 1, 0},     // in two rows: the first wins
        {302'000.0, 0, 1},     // second row: codes 1, 0
        {305'500.0, 7, 7},     // a gap: the outputs keep their values
        {299'999.0, 7, 7},     // below the table
        {744'900'001.0, 7, 7}, // above it
        {744'900'000.0, 0, 0}, // the last edge belongs to the last row
        {16'700'000.0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.f);
        std::uint8_t code1 = 7, code0 = 7;
        ze3146::lookupBandCodes(c.f, code1, code0);
        EXPECT_EQ(code1, c.code1);
        EXPECT_EQ(code0, c.code0);
    }
}

TEST(Vi4817Functions, DividerAndIfTranslations)
{
    // The results fit the largest power of two that keeps the product within 400 MHz: 120 MHz
    // times 2 is 240, but times 4 would be 480. At 500 MHz even a factor of 1 is too much, hence
    // 0.
    EXPECT_EQ(vi4817::computeDivider(120e6), 2u);
    EXPECT_EQ(vi4817::computeDivider(100e6), 4u);
    EXPECT_EQ(vi4817::computeDivider(200e6), 2u);
    EXPECT_EQ(vi4817::computeDivider(400e6), 1u);
    EXPECT_EQ(vi4817::computeDivider(500e6), 0u);
    // Zero, negative, vanishingly small and NaN inputs also give 0, so a caller must handle 0
    // before dividing by the result.
    for (double f : {0.0, -1.0, 1e-300, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(vi4817::computeDivider(f), 0u) << f;

    EXPECT_EQ(vi4817::ifIndexOfFrequency(12.9e6), 0);
    // The legacy numbering swaps 0 and 1 and agrees on 2 and 3, so mixing the two confuses 12.9
    // MHz with 13.2 MHz.
    EXPECT_EQ(vi4817::legacyIfIndexOfFrequency(12.9e6), 1);
    EXPECT_EQ(vi4817::ifIndexOfFrequency(13.2e6), 1);
    EXPECT_EQ(vi4817::legacyIfIndexOfFrequency(13.2e6), 0);
    EXPECT_EQ(vi4817::ifIndexOfFrequency(18.6e6), 2);
    EXPECT_EQ(vi4817::legacyIfIndexOfFrequency(18.6e6), 2);
    // The match is exact: one hertz beside 12.9 MHz already falls to index 3, the same as 18.5
    // MHz.
    for (double f : {18.5e6, 12.9e6 + 1.0}) {
        EXPECT_EQ(vi4817::ifIndexOfFrequency(f), 3);
        EXPECT_EQ(vi4817::legacyIfIndexOfFrequency(f), 3);
    }
    // A selection is not an index: 1 means 18.6 MHz here but 13.2 MHz in the index table below.
    // Selection 255 gives 18.5 MHz, as 2 does.
    const std::pair<int, double> bySelection[] = {{0, 12.9e6}, {1, 18.6e6}, {2, 18.5e6}, {255, 18.5e6}};
    for (const auto& [s, f] : bySelection)
        EXPECT_EQ(vi4817::ifFrequencyOfSelection(static_cast<std::uint8_t>(s)), f);
    const std::pair<int, double> byIndex[] = {{0, 12.9e6}, {1, 13.2e6}, {2, 18.6e6}, {3, 18.5e6}};
    for (const auto& [i, f] : byIndex) {
        EXPECT_EQ(vi4817::ifFrequencyOfIndex(static_cast<std::uint8_t>(i)), f);
        EXPECT_EQ(vi4817::ifIndexOfFrequency(vi4817::ifFrequencyOfIndex(static_cast<std::uint8_t>(i))), i);
    }
}

// Counts the notifications and ignores the kind of change, so a test can tell one call from two.
class SwitchObserver : public IVi4817DdsDetector::IWatcher::IObserver
{
public:
    void switchFrequencyChanged(IVi4817DdsDetector::IWatcher::Change) override { ++changes; }
    int changes = 0;
};

TEST(Vi4817DdsDetector, TellsEveryObserverOnceOfAChange)
{
    Vi4817DdsDetector detector;
    EXPECT_FALSE(detector.isBelow(0.0));
    SwitchObserver a, b;
    auto watcher = detector.watcher();
    watcher->addObserver(&a);
    watcher->addObserver(&a); // already present
    watcher->addObserver(&b);
    // A null observer must be tolerated both here and when the next change is announced.
    watcher->addObserver(nullptr);
    detector.setFrequency(200e6);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 1);
    EXPECT_TRUE(detector.isBelow(199e6));
    // The comparison is strict: the switch frequency itself is not below.
    EXPECT_FALSE(detector.isBelow(200e6));
    // One removal is enough although a was added twice; the next change reaches b alone.
    watcher->removeObserver(&a);
    detector.setFrequency(100e6);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 2);
    // as_const picks the const access, which must hand out the same watcher as the earlier call.
    EXPECT_EQ(std::as_const(detector).watcher(), watcher);
}

} // namespace
