// The peak test (peak choice, failed sides, search range, publication of the failing point,
// range rules, peak line, settings) and the ripple test (value and position of a band, judging,
// band expansion, the band cap, settings).
#include "tracetests_support.h"

#include <dud/core/tracetests/tracepeaklinecontroller.h>
#include <dud/core/tracetests/traceripplelinecontroller.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dud::core;
using dud::test::abscissaOf;
using dud::test::failingPoints;
using dud::test::gridPoints;
using dud::test::settle;
using dud::test::TestOutput;
using Side = TracePeakEnums::TracePeakFailSide;
using Sides = TracePeakEnums::TracePeakFailSides;
using LimitType = TracePeakEnums::TracePeakLimitType;
using Polarity = TracePeakEnums::TracePeakPolarity;

namespace {

// 20 points at 0, 1, ... 19 (plain stimulus values keep the cases readable).
class PeakTest : public ::testing::Test
{
protected:
    // The test object takes the address of the output, so the output has to be declared first:
    // members are built in declaration order and destroyed in reverse. The test is switched on
    // here because the cases below judge peaks.
    PeakTest() : output(gridPoints(20, 0.0, 1.0), std::vector<double>(20, 0.0)), test(&output)
    {
        test.setIsEnabled(true);
        settle();
    }

    // Publishes a full sweep and then runs the test directly over 20 points from index 0, so a
    // case can read the result on the next line.
    void run(const std::vector<double>& values)
    {
        output.publish(values);
        test.runTest({0, 20});
    }

    // Builds a sweep that is 0 except at the given points. The zeros take part in the search too,
    // so a positive peak has to be above 0 and a negative one below it to be chosen. Indices have
    // to be 0 to 19, as the vector access is unchecked.
    static std::vector<double> withPeaks(std::initializer_list<std::pair<int, double>> peaks)
    {
        std::vector<double> values(20, 0.0);
        for (const auto& [index, value] : peaks)
            values[static_cast<std::size_t>(index)] = value;
        return values;
    }

    TestOutput output;
    TracePeakLineController test;
};

TEST_F(PeakTest, PeakChoiceAndFailedSides)
{
    // One sweep with its window: stimulus bounds the peak's position, response its height. An
    // empty failing list means that the peak passes.
    struct Case
    {
        const char* name;
        Polarity polarity;
        LimitType type;
        std::vector<double> values;
        dud::utils::Range<double> stimulus;
        dud::utils::Range<double> response;
        std::vector<int> failing;
        Sides sides;
    };
    // Ties go to the first minimum but to the last maximum, so the windows of the first two cases
    // are placed to make the other choice pass: with peaks at 3 and 9, the window 5 to 19 would
    // accept 9, and 0 to 5 would accept 3.
    const Case cases[] = {
        {"negative: the first of two equal minima",
         Polarity::Negative,
         LimitType::All,
         withPeaks({{3, -5}, {9, -5}}),
         {5, 19},
         {-10, 10},
         {3},
         Side::Left},
        {"positive: the last of two equal maxima",
         Polarity::Positive,
         LimitType::All,
         withPeaks({{3, 5}, {9, 5}}),
         {0, 5},
         {-10, 10},
         {9},
         Side::Right},
        {"exactly on the stimulus minimum and the response maximum passes",
         Polarity::Positive,
         LimitType::All,
         withPeaks({{4, 6}}),
         {4, 10},
         {0, 6},
         {},
         Side::None},
        {"left of and above the window: Left and Top",
         Polarity::Positive,
         LimitType::All,
         withPeaks({{2, 20}}),
         {5, 10},
         {0, 6},
         {2},
         Sides(Side::Left) | Side::Top},
        {"Stimulus type ignores the response",
         Polarity::Positive,
         LimitType::Stimulus,
         withPeaks({{7, 100}}),
         {5, 10},
         {0, 6},
         {},
         Side::None},
        {"Response type ignores the stimulus",
         Polarity::Negative,
         LimitType::Response,
         withPeaks({{15, -20}}),
         {0, 3},
         {-30, 0},
         {},
         Side::None},
        {"below the window: Bottom",
         Polarity::Negative,
         LimitType::Response,
         withPeaks({{15, -40}}),
         {0, 3},
         {-30, 0},
         {15},
         Side::Bottom},
    };
    // The failed sides are read from the peak line, which exists only while the lines are shown.
    test.setPeakLinesShown(true);
    // The controller is shared by all cases and keeps its settings, so each case sets the
    // polarity, the limit type and both ranges before it runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test.setPeakPolarity(c.polarity);
        test.setPeakLimitType(c.type);
        test.setStimulusRange(c.stimulus);
        test.setResponseRange(c.response);
        run(c.values);
        EXPECT_EQ(failingPoints(test.testResult()), c.failing);
        EXPECT_EQ(test.isFailed(), !c.failing.empty());
        ASSERT_NE(test.peakLine(), nullptr);
        // The sides can be combined: a peak of 20 at point 2 against the window 5 to 10 by 0 to 6
        // is both left of it and above it.
        EXPECT_EQ(test.peakLine()->failSides(), c.sides);
    }
}

TEST_F(PeakTest, MovingPeakPublishesOldAndNewPoint)
{
    test.setPeakPolarity(Polarity::Positive);
    test.setPeakLimitType(LimitType::Stimulus);
    // With the Stimulus type only the position counts, so the peak at 12 fails for being outside 0
    // to 5, whatever its height.
    test.setStimulusRange({0, 5});
    run(withPeaks({{12, 3}}));
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{12}));
    // The spy is attached after the first failing run, so it counts only what the move from 12 to
    // 15 announces.
    QSignalSpy published(&test, &BaseTraceTest::testResultChanged);
    run(withPeaks({{15, 3}}));
    // Two one-point segments are announced, the old point first. Without the first, a view that
    // repaints only the announced points would keep showing 12 as failed.
    ASSERT_EQ(published.count(), 2);
    EXPECT_EQ(published.at(0).at(0).value<dud::utils::Segment>(), (dud::utils::Segment{12, 1}));
    EXPECT_EQ(published.at(1).at(0).value<dud::utils::Segment>(), (dud::utils::Segment{15, 1}));
    // A passing peak clears the old flag and announces only that point.
    published.clear();
    run(withPeaks({{4, 3}}));
    EXPECT_TRUE(failingPoints(test.testResult()).empty());
    EXPECT_FALSE(test.isFailed());
    ASSERT_EQ(published.count(), 1);
    EXPECT_EQ(published.at(0).at(0).value<dud::utils::Segment>(), (dud::utils::Segment{15, 1}));
}

TEST_F(PeakTest, SearchRangeMode)
{
    test.setPeakPolarity(Polarity::Positive);
    test.setPeakLimitType(LimitType::Stimulus);
    test.setStimulusRange({0, 5});
    // Over the whole span the higher peak at 12 wins and fails; the lower one at 2 is inside the
    // window.
    run(withPeaks({{12, 3}, {2, 2}}));
    EXPECT_TRUE(test.isFailed());
    test.setSearchMode(TracePeakLineController::SearchMode::Range);
    // No run() follows: changing the search mode or range has to judge the present data again by
    // itself.
    test.setSearchRange({0.5, 6.5});
    // Only points 1..6 are searched: the peak at 2 passes.
    EXPECT_FALSE(test.isFailed());
    // A search range with no point inside: an empty search area passes.
    test.setSearchMode(TracePeakLineController::SearchMode::CurrentSpan);
    run(withPeaks({{12, 3}}));
    EXPECT_TRUE(test.isFailed());
    test.setSearchMode(TracePeakLineController::SearchMode::Range);
    // No point lies between 5.2 and 5.6. The earlier range would not pass here: points 1 to 6 are
    // all 0, the last of equal maxima is 6, and that is outside the window 0 to 5.
    test.setSearchRange({5.2, 5.6});
    EXPECT_FALSE(test.isFailed());
}

TEST_F(PeakTest, RangeRules)
{
    // Abscissa 0..19.
    test.setStimulusRange({5, 2});
    // Ends given in reverse are put in order, so 5 and 2 become 2 to 5.
    EXPECT_EQ(test.stimulusStart(), 2);
    EXPECT_EQ(test.stimulusStop(), 5);
    test.setStimulusRange({-10, -5});
    // Both ends lie below the abscissa and are clamped to its first value, which leaves a window
    // of zero width rather than an error.
    EXPECT_EQ(test.stimulusStart(), 0);
    EXPECT_EQ(test.stimulusStop(), 0);
    test.setStimulusRange({2, 5});
    // An end moved past the other one takes it along: start 8 pulls the stop from 5 to 8, and
    // below stop 1 pulls the start from 2 to 1.
    test.setStimulusStart(8);
    EXPECT_EQ(test.stimulusStart(), 8);
    EXPECT_EQ(test.stimulusStop(), 8);
    test.setStimulusRange({2, 5});
    test.setStimulusStop(1);
    EXPECT_EQ(test.stimulusStart(), 1);
    EXPECT_EQ(test.stimulusStop(), 1);
    // The response ends are put in order as well, but they are not limited to the trace's values,
    // which are all 0 here.
    test.setResponseRange({3, -3});
    EXPECT_EQ(test.responseStart(), -3);
    EXPECT_EQ(test.responseStop(), 3);

    // The line applies the same rules itself: 5 and 2 are put in order and limited to 1 to 3,
    // which leaves 2 to 3.
    TracePeakLine line(LimitType::All, Polarity::Positive, {1, 3}, {5, 2}, {0, 0});
    EXPECT_EQ(line.stimulusStart(), 2);
    EXPECT_EQ(line.stimulusStop(), 3);
}

TEST_F(PeakTest, AbscissaChangesKeepOrResetTheRanges)
{
    test.setStimulusRange({4, 8});
    // The new abscissa ends at 9, so the window 4 to 8 still fits and is kept.
    output.setAbscissa(abscissaOf(gridPoints(10, 0.0, 1.0)));
    EXPECT_EQ(test.stimulusStart(), 4);
    EXPECT_EQ(test.stimulusStop(), 8) << "same unit: clamped only";
    output.setAbscissa(abscissaOf(gridPoints(7, 0.0, 1.0)));
    EXPECT_EQ(test.stimulusStop(), 6);
    // Clamping would be wrong across units: the window 4 to 6 would collapse to 0 to 0 on this
    // abscissa of -10 to 0.
    output.setAbscissa(abscissaOf(gridPoints(11, -10.0, 1.0), dud::units::UnitType::DecibelMilliwatt));
    EXPECT_EQ(test.stimulusStart(), -10) << "another unit: the whole new abscissa";
    EXPECT_EQ(test.stimulusStop(), 0);
    EXPECT_EQ(test.stimulusUnit(), dud::units::UnitType::DecibelMilliwatt);
}

TEST_F(PeakTest, PeakLineShownAndHidden)
{
    QSignalSpy lineChanged(&test, &TracePeakLineController::peakLineChanged);
    test.setPeakLinesShown(true);
    ASSERT_EQ(lineChanged.count(), 1);
    ASSERT_NE(test.peakLine(), nullptr);
    EXPECT_EQ(test.peakLine()->failSides(), Sides(Side::None));
    // Moving the window updates the existing line in place. The signal is not sent for it, which
    // is why the count below is 2: once for showing and once for hiding.
    test.setResponseRange({-1, 1});
    EXPECT_EQ(test.peakLine()->responseStop(), 1) << "the line follows the window";
    test.setPeakLinesShown(false);
    // The line is gone once hidden, so a pointer fetched earlier must not be used after this.
    EXPECT_EQ(test.peakLine(), nullptr);
    EXPECT_EQ(lineChanged.count(), 2) << "QML is told when the line goes";
}

TEST_F(PeakTest, DisablingClearsTheFailure)
{
    test.setPeakPolarity(Polarity::Positive);
    test.setStimulusRange({0, 5});
    run(withPeaks({{12, 3}}));
    EXPECT_TRUE(test.isFailed());
    // Switching off has to clear both the overall failure and the flag of point 12; otherwise the
    // old failure would stay visible with no test behind it.
    test.setIsEnabled(false);
    settle();
    EXPECT_FALSE(test.isFailed());
    EXPECT_TRUE(failingPoints(test.testResult()).empty());
}

TEST_F(PeakTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    test.setPeakPolarity(Polarity::Positive);
    test.setPeakLimitType(LimitType::Response);
    test.setSearchMode(TracePeakLineController::SearchMode::Range);
    test.setSearchRange({2, 9});
    test.setStimulusRange({3, 7});
    test.setResponseRange({-6, -1});
    test.setPeakLinesShown(true);
    test.save(settings);

    // The second output has the same 20 points, so the recalled ranges fit its abscissa and come
    // back uncut.
    TestOutput other(gridPoints(20, 0.0, 1.0), std::vector<double>(20, 0.0));
    TracePeakLineController recalled(&other);
    recalled.recall(settings);
    EXPECT_TRUE(recalled.isEnabled());
    EXPECT_EQ(recalled.peakPolarity(), Polarity::Positive);
    EXPECT_EQ(recalled.peakLimitType(), LimitType::Response);
    EXPECT_EQ(recalled.searchMode(), TracePeakLineController::SearchMode::Range);
    EXPECT_EQ(recalled.searchStop(), 9);
    EXPECT_EQ(recalled.stimulusStart(), 3);
    EXPECT_EQ(recalled.responseStart(), -6);
    // The line is not stored as such: the recalled switch creates it, and it has to carry the
    // recalled window.
    ASSERT_NE(recalled.peakLine(), nullptr);
    EXPECT_EQ(recalled.peakLine()->responseStart(), -6);

    // Without the polarity the window is incomplete: kept, and the lines stay hidden.
    settings.remove("peak_polarity");
    // The entries that are present are still taken, while the polarity stays at its default,
    // Negative. The stored switch says that the lines are shown, so hiding them is a decision of
    // recall().
    settings.setValue("peak_limit_type", 0);
    TracePeakLineController partial(&other);
    partial.recall(settings);
    EXPECT_EQ(partial.peakLimitType(), LimitType::All);
    EXPECT_EQ(partial.peakPolarity(), Polarity::Negative);
    EXPECT_FALSE(partial.peakLinesShown());
    EXPECT_EQ(partial.peakLine(), nullptr);
}

// Ripple ------------------------------------------------------------------------------------

class RippleTest : public ::testing::Test
{
protected:
    // Unlike the peak fixture this one leaves the test off, because one case measures with a
    // disabled test. The output again has to be declared before the test that points to it.
    RippleTest() : output(gridPoints(20, 0.0, 1.0), std::vector<double>(20, 0.0)), test(&output) {}

    void enable()
    {
        test.setIsEnabled(true);
        settle();
    }
    // The chunk can be narrowed to show how far a small update reaches; the values are published
    // as a full sweep either way.
    void run(const std::vector<double>& values, dud::utils::Segment chunk = {0, 20})
    {
        output.publish(values);
        test.runTest(chunk);
    }
    // Fetches the line anew on each call, since adding and removing rows changes which line a row
    // holds. The row has to exist.
    TraceRippleLine* line(int row) { return (*test.rippleLineCollection())[row]; }

    TestOutput output;
    TraceRippleLineController test;
};

TEST_F(RippleTest, ValuePositionAndJudging)
{
    enable();
    struct Case
    {
        double limit;
        std::vector<int> failing;
    };
    // The values 1, 3 and 2 give a ripple of 3 - 1 = 2. A limit of exactly 2.0 passes, and 1.9
    // fails the lowest and the highest point but not point 4, which lies in the middle.
    const Case cases[] = {{2.0, {}}, {1.9, {2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        // Row 0 has to be the band of the present case, so the previous one is removed first. On
        // the first pass the table is still empty.
        test.removeRipple(0);
        test.addRipple(TraceRippleLine::Type::On, {2, 4}, c.limit);
        std::vector<double> values(20, 0.0);
        values[2] = 1;
        values[3] = 3;
        values[4] = 2;
        run(values);
        EXPECT_DOUBLE_EQ(line(0)->rippleValue(), 2.0);
        EXPECT_DOUBLE_EQ(line(0)->responsePosition(), 2.0);
        EXPECT_EQ(failingPoints(test.testResult()), c.failing);
    }
}

TEST_F(RippleTest, OffBandsAndDisabledTestMeasureWithoutJudging)
{
    // The band is Off but has a limit that its ripple of 5 clearly exceeds, so a pass can only
    // come from not judging it.
    test.addRipple(TraceRippleLine::Type::Off, {2, 4}, 0.5);
    std::vector<double> values(20, 0.0);
    values[3] = 5;
    run(values);
    EXPECT_EQ(line(0)->rippleValue(), 5.0) << "a disabled test still measures";
    EXPECT_FALSE(test.isFailed());
    // Enabling alone must not produce a failure, as the only band is still Off.
    enable();
    EXPECT_FALSE(test.isFailed()) << "an Off band never fails";
    ASSERT_TRUE(test.rippleLineCollection()->setData(test.rippleLineCollection()->index(0, 0), 1,
                                                     TraceRippleLineCollection::TypeRole));
    // The type was changed through the model, as a table view would do it, and no sweep followed.
    EXPECT_TRUE(test.isFailed()) << "switching the band on reruns the test";
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{2, 3, 4}));
}

TEST_F(RippleTest, OverlappingBandsAreJudgedWhole)
{
    enable();
    // The bands share points 10 to 12. The peak at 5 lies only in the first band and the one at 15
    // only in the second, so both exceed their limit of 1 independently.
    test.addRipple(TraceRippleLine::Type::On, {3, 12}, 1.0);
    test.addRipple(TraceRippleLine::Type::On, {10, 16}, 1.0);
    std::vector<double> values(20, 0.0);
    values[5] = 4;
    values[15] = 4;
    run(values);
    EXPECT_FALSE(failingPoints(test.testResult()).empty());
    QSignalSpy published(&test, &BaseTraceTest::testResultChanged);
    // The chunk is the single point 5. It grows to its band 3 to 12, which touches 10 to 16, so
    // one segment 3 to 16 is announced.
    run(values, {5, 1});
    ASSERT_EQ(published.count(), 1);
    EXPECT_EQ(published.at(0).at(0).value<dud::utils::Segment>(), dud::utils::Segment::fromFirstLast(3, 16))
        << "a chunk in the first band judges both bands entirely";
}

TEST_F(RippleTest, CapDefaultsAndValueBand)
{
    test.setRippleValueBand(2);
    EXPECT_EQ(test.rippleValueBand(), 0) << "nothing to activate on an empty table";
    // Without arguments a band is Off, spans the whole abscissa and has a limit of 0. As the first
    // row it also becomes the active one.
    test.addRipple();
    EXPECT_EQ(line(0)->type(), TraceRippleLine::Type::Off);
    EXPECT_EQ(line(0)->stimulusStart(), 0);
    EXPECT_EQ(line(0)->stimulusStop(), 19);
    EXPECT_EQ(line(0)->rippleLimit(), 0);
    EXPECT_EQ(test.activeRipple(), line(0));
    for (int i = 0; i < 20; ++i)
        test.addRipple(TraceRippleLine::Type::On, {1, 2}, 1.0);
    // One band plus twenty more are requested; the requests beyond the cap add nothing.
    EXPECT_EQ(test.rippleLineCollection()->size(), TraceRippleLineController::MaxRippleLines);
    test.setRippleValueBand(3);
    EXPECT_EQ(test.rippleValueBand(), 3);
    EXPECT_EQ(test.activeRipple(), line(3));

    QSignalSpy removed(test.rippleLineCollection(), &QAbstractItemModel::rowsAboutToBeRemoved);
    // Rows are removed from the highest down, whatever the order of the list. Removing row 1 first
    // would shift the old row 3 to 2, and the wrong bands would go.
    test.removeRipple(QList<int>{1, 3, 2});
    ASSERT_EQ(removed.count(), 3);
    // The arguments of this Qt signal are parent, first and last, so index 1 is the first removed
    // row.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 3);
    EXPECT_EQ(removed.at(2).at(1).toInt(), 1);
}

TEST_F(RippleTest, NegativeLimitsAreNoLimits)
{
    // The line is built directly on the abscissa, without the controller, so the clamping seen
    // here is its own.
    TraceRippleLine line(TraceRippleLine::Type::On, *output.abscissa(), {0, 5}, -3.0);
    EXPECT_EQ(line.rippleLimit(), 0.0) << "the constructor clamps as the setter does";
    line.setRippleLimit(-1.0);
    EXPECT_EQ(line.rippleLimit(), 0.0);
    line.setRippleLimit(2.0);
    EXPECT_EQ(line.rippleLimit(), 2.0);
}

TEST_F(RippleTest, SaveAndRecallWithHostileEntries)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("ripple_test_enabled", true);
    settings.setValue("ripple_value_band", 2);
    settings.setValue("ripple_value_type", 2);
    settings.beginWriteArray("ripple_lines");
    // Fifteen elements exceed the cap. Element 0 has an unknown type, element 1 a negative limit,
    // and element 3 has no limit at all.
    for (int i = 0; i < 15; ++i) {
        settings.setArrayIndex(i);
        settings.setValue("ripple_type", i == 0 ? 9 : 1);
        settings.setValue("ripple_stimulus_start", 1.0);
        settings.setValue("ripple_stimulus_stop", 4.0);
        if (i != 3)
            settings.setValue("ripple_limit", i == 1 ? -5.0 : 1.5);
    }
    // Closing the array also closes its group; without this the next key would be stored inside
    // the array.
    settings.endArray();
    settings.setValue("ripple_lines_shown", true);
    test.recall(settings);
    // The cap counts the elements read, not the lines accepted: the dropped element 3 is not
    // replaced by element 12, so 12 - 1 = 11 lines remain.
    ASSERT_EQ(test.rippleLineCollection()->size(), 11) << "elements 0..11 without the fourth";
    EXPECT_EQ(line(0)->type(), TraceRippleLine::Type::Off);
    EXPECT_EQ(line(1)->rippleLimit(), 0.0) << "a negative limit recalled is no limit";
    EXPECT_EQ(line(2)->rippleLimit(), 1.5);
    EXPECT_TRUE(test.isEnabled());
    EXPECT_EQ(test.rippleValueBand(), 2);
    EXPECT_EQ(test.rippleValueType(), TraceLimitEnums::TraceRippleValueType::Margin);
    EXPECT_TRUE(test.rippleLinesShown());

    QSettings saved(dir.filePath("saved.ini"), QSettings::IniFormat);
    // Saving what was recalled and reading it again has to give the same table, with the dropped
    // and surplus elements gone for good.
    test.save(saved);
    TestOutput other(gridPoints(20, 0.0, 1.0), std::vector<double>(20, 0.0));
    TraceRippleLineController again(&other);
    again.recall(saved);
    EXPECT_EQ(again.rippleLineCollection()->size(), 11);
    EXPECT_EQ(again.rippleValueBand(), 2);
}

} // namespace
