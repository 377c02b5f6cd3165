// Limit lines and the limit test: the line's ordering and clamping rules, the collection's roles,
// judging of Max, Min and Single lines with the OR over lines, the line cap, removal, settings.
#include "tracetests_support.h"

#include <dud/core/tracetests/tracelimitlinecontroller.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dud::core;
using dud::test::abscissaOf;
using dud::test::failingPoints;
using dud::test::GHz;
using dud::test::gridPoints;
using dud::test::settle;
using dud::test::TestOutput;
using Type = TraceLimitLine::Type;

namespace {

// 1, 1.1, ... 3 GHz (21 points).
std::shared_ptr<dud::vna::IAbscissa> band13()
{
    return abscissaOf(gridPoints(21, 1 * GHz, 0.1 * GHz));
}

TEST(LimitLine, ResponseOrderingBySingleType)
{
    const auto abscissa = band13();
    // For a Single line the two responses bound a window, so they are sorted to low and high. The
    // Max line below keeps its order, because there they are the heights at the two stimulus ends
    // and a falling line is valid.
    TraceLimitLine single(Type::Single, *abscissa, {1.5 * GHz, 2 * GHz}, {-10, -20});
    EXPECT_EQ(single.responseStart(), -20);
    EXPECT_EQ(single.responseStop(), -10);
    TraceLimitLine max(Type::Max, *abscissa, {1.5 * GHz, 2 * GHz}, {-10, -20});
    EXPECT_EQ(max.responseStart(), -10);
    EXPECT_EQ(max.responseStop(), -20);

    struct Case
    {
        const char* name;
        bool start;
        double value;
        double expectedStart;
        double expectedStop;
    };
    // The line starts with the window -20..-10. Moving the start to -5 passes the stop, which
    // follows to -5; moving the stop to -30 passes the start, which follows to -30. A start of -15
    // stays inside and moves alone.
    const Case cases[] = {
        {"start above the stop drags the stop", true, -5, -5, -5},
        {"stop below the start drags the start", false, -30, -30, -30},
        {"start inside the window", true, -15, -15, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceLimitLine line(Type::Single, *abscissa, {1.5 * GHz, 1.5 * GHz}, {-20, -10});
        if (c.start)
            line.setResponseStart(c.value);
        else
            line.setResponseStop(c.value);
        EXPECT_EQ(line.responseStart(), c.expectedStart);
        EXPECT_EQ(line.responseStop(), c.expectedStop);
    }
    // A falling Max line made Single swaps its ends.
    QSignalSpy response(&max, &TraceLimitLine::responseRangeChanged);
    max.setType(Type::Single);
    EXPECT_EQ(max.responseStart(), -20);
    EXPECT_EQ(max.responseStop(), -10);
    // Both ends change in the swap, yet listeners get one signal for the range.
    EXPECT_EQ(response.count(), 1);
}

TEST(LimitLine, StimulusClampedAndDragged)
{
    const auto abscissa = band13();
    // The ends are given in reverse and lie outside the 1..3 GHz axis, so the expected result
    // needs both sorting and clamping.
    TraceLimitLine wide(Type::Max, *abscissa, {5 * GHz, 0.5 * GHz}, {0, 0});
    EXPECT_EQ(wide.stimulusStart(), 1 * GHz);
    EXPECT_EQ(wide.stimulusStop(), 3 * GHz);

    TraceLimitLine line(Type::Max, *abscissa, {1 * GHz, 2 * GHz}, {0, 0});
    // The start passes the stop at 2 GHz and takes it along, leaving a line of one stimulus value.
    line.setStimulusStart(2.5 * GHz);
    EXPECT_EQ(line.stimulusStart(), 2.5 * GHz);
    EXPECT_EQ(line.stimulusStop(), 2.5 * GHz);

    TraceLimitLine other(Type::Max, *abscissa, {1 * GHz, 2 * GHz}, {0, 0});
    // 0.5 GHz is clamped to the axis minimum of 1 GHz first. That equals the start, so the start
    // does not have to move.
    other.setStimulusStop(0.5 * GHz);
    EXPECT_EQ(other.stimulusStart(), 1 * GHz);
    EXPECT_EQ(other.stimulusStop(), 1 * GHz);

    QSignalSpy changed(&other, &TraceLimitLine::stimulusRangeChanged);
    // A relative step of 1e-14 is still a different double, so an exact comparison would emit
    // here.
    other.setStimulusStop(1 * GHz * (1 + 1e-14));
    EXPECT_EQ(changed.count(), 0) << "a change below the fuzzy tolerance emits nothing";
    other.setStimulusStart(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(other.stimulusStart(), 1 * GHz) << "not a number is refused";
}

TEST(LimitLine, FollowsTheAbscissa)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<dud::vna::IAbscissa> next;
        double start;
        double stop;
    };
    // The line lies on 1..2 GHz of a 0.5..3 GHz axis, which is 0.2 and 0.6 of its width. With the
    // same unit the values count: the sweep from 1.5 GHz pushes the start up to 1.5. With a new
    // unit the fractions count: on -10..10 they give -6 and 2.
    const Case cases[] = {
        {"same unit, wider sweep: values kept", abscissaOf(gridPoints(53, 0.8 * GHz, 0.1 * GHz)), 1 * GHz,
         2 * GHz},
        {"same unit, narrower sweep: clamped", abscissaOf(gridPoints(46, 1.5 * GHz, 0.1 * GHz)), 1.5 * GHz,
         2 * GHz},
        {"power sweep: same fractions of the new axis",
         abscissaOf(gridPoints(11, -10, 2), dud::units::UnitType::DecibelMilliwatt), -10 + 20 * 0.2,
         -10 + 20 * 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0.5 .. 3 GHz.
        const auto first = abscissaOf(gridPoints(26, 0.5 * GHz, 0.1 * GHz));
        TraceLimitLine line(Type::Max, *first, {1 * GHz, 2 * GHz}, {-10, -10});
        line.setStimulusAbscissa(*c.next);
        EXPECT_NEAR(line.stimulusStart(), c.start, 1e-3);
        EXPECT_NEAR(line.stimulusStop(), c.stop, 1e-3);
    }
}

// Time domain on, its range changed, and off again: the line is back on the frequencies it had.
TEST(LimitLine, ComesBackToItsRangeWhenTheAxisComesBack)
{
    const auto frequencies = abscissaOf(gridPoints(26, 0.5 * GHz, 0.1 * GHz));
    TraceLimitLine line(Type::Max, *frequencies, {1 * GHz, 2 * GHz}, {-10, -10});
    // The time axis runs from -5e-9 to 5e-9, so the start at 0.2 of the width lands on -3e-9.
    line.setStimulusAbscissa(*abscissaOf(gridPoints(26, -5e-9, 0.4e-9), dud::units::UnitType::Second));
    EXPECT_NEAR(line.stimulusStart(), -5e-9 + 10e-9 * 0.2, 1e-15) << "a new unit: the same fractions";
    // This second time axis starts at 0, so the start of -3e-9 no longer fits on it. Converting
    // back by fractions from here would miss 1 GHz, so the checks below pass only if the line
    // remembers its frequencies.
    line.setStimulusAbscissa(*abscissaOf(gridPoints(26, 0, 0.2e-9), dud::units::UnitType::Second));
    line.setStimulusAbscissa(*frequencies);
    EXPECT_DOUBLE_EQ(line.stimulusStart(), 1 * GHz);
    EXPECT_DOUBLE_EQ(line.stimulusStop(), 2 * GHz);
    // A narrower sweep on the way back still clamps.
    line.setStimulusAbscissa(*abscissaOf(gridPoints(26, 0, 0.2e-9), dud::units::UnitType::Second));
    // The axis covers 1.5..2 GHz. The remembered start of 1 GHz is clamped to 1.5, while the stop
    // of 2 GHz is just its last point.
    line.setStimulusAbscissa(*abscissaOf(gridPoints(6, 1.5 * GHz, 0.1 * GHz)));
    EXPECT_DOUBLE_EQ(line.stimulusStart(), 1.5 * GHz);
    EXPECT_DOUBLE_EQ(line.stimulusStop(), 2 * GHz);
}

TEST(LimitLine, ResponseAtIsFlatBeyondTheEnds)
{
    const auto abscissa = band13();
    TraceLimitLine line(Type::Max, *abscissa, {1.5 * GHz, 2.5 * GHz}, {-20, -10});
    EXPECT_EQ(line.responseAt(1 * GHz), -20);
    EXPECT_EQ(line.responseAt(3 * GHz), -10);
    // 2 GHz is halfway along the line, so the response is halfway between -20 and -10.
    EXPECT_DOUBLE_EQ(line.responseAt(2 * GHz), -15);
    // Equal stimulus ends leave no width to interpolate over, so one of the two responses has to
    // be chosen.
    TraceLimitLine point(Type::Max, *abscissa, {2 * GHz, 2 * GHz}, {-7, -3});
    EXPECT_EQ(point.responseAt(2 * GHz), -7) << "a line of one stimulus value takes its start";
}

TEST(LimitLineCollection, RolesAndRowUpdates)
{
    const auto abscissa = band13();
    TraceLimitLineCollection lines;
    lines.append(std::make_unique<TraceLimitLine>(Type::Max, *abscissa,
                                                  dud::utils::Range<double>{1 * GHz, 2 * GHz},
                                                  dud::utils::Range<double>{-10, -10}));
    QSignalSpy changed(&lines, &QAbstractItemModel::dataChanged);
    const QModelIndex row = lines.index(0, 0);
    EXPECT_TRUE(lines.setData(row, 1.5 * GHz, TraceLimitLineCollection::StimulusStartRole));
    ASSERT_EQ(changed.count(), 1);
    // Argument 2 of dataChanged is the role list. Two roles are expected although only the start
    // was edited, because the range is announced as a whole.
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), (QList<int>{257, 258}));
    EXPECT_TRUE(lines.setData(row, true, TraceLimitLineCollection::EditModeRole));
    EXPECT_EQ(changed.at(1).at(2).value<QList<int>>(), (QList<int>{261}));
    EXPECT_TRUE(lines.setData(row, 3, TraceLimitLineCollection::TypeRole));
    EXPECT_EQ(lines.data(row, TraceLimitLineCollection::TypeRole).value<Type>(), Type::Single);

    // An unknown number must be refused outright and not stored as some fallback type. Recalling
    // settings is more lenient and turns the same 7 into Off.
    EXPECT_FALSE(lines.setData(row, 7, TraceLimitLineCollection::TypeRole)) << "no such type";
    EXPECT_FALSE(lines.setData(row, "abc", TraceLimitLineCollection::ResponseStartRole));
    // This role hands out the line object, as the next check shows, so it cannot be written.
    EXPECT_FALSE(lines.setData(row, 1.0, Qt::DisplayRole));
    EXPECT_EQ(lines.data(row, Qt::DisplayRole).value<TraceLimitLine*>(), lines[0]);
    // True is the value written through EditModeRole above, which is what makes this check tell
    // the roles apart.
    EXPECT_EQ(lines.data(row, 300).toBool(), true) << "roles past the last read the edit mode";
}

// A limit test on 21 points of 1..3 GHz.
class LimitTest : public ::testing::Test
{
protected:
    LimitTest() : output(gridPoints(21, 1 * GHz, 0.1 * GHz), std::vector<double>(21, -20.0)), test(&output)
    {
        test.setIsEnabled(true);
        settle();
    }

    void publish(const std::vector<double>& values) { output.publish(values); }
    // Publishes part of a sweep and tests just that part. The braces give the first point and the
    // number of points, so 9 with four values means points 9 to 12.
    void chunk(int begin, const std::vector<double>& values)
    {
        output.publish(begin, values);
        test.runTest({begin, static_cast<int>(values.size())});
    }
    // In the program TraceTests calls runTest() when data arrives. The fixture has no such object
    // and calls it by hand.
    void runAll() { test.runTest({0, 21}); }

    // Declared before the controller, which keeps a pointer to it, so the output is built first
    // and destroyed last.
    TestOutput output;
    TraceLimitLineController test;
};

TEST_F(LimitTest, MaxMinAndOverlap)
{
    test.addLimit(Type::Max, {1 * GHz, 3 * GHz}, {-10, -10});
    struct Case
    {
        const char* name;
        double value;
        bool fails;
    };
    // The two values sit on either side of a strict comparison with the limit of -10: equality
    // passes and the smallest excess shown fails.
    const Case onMax[] = {{"on the line passes", -10.0, false}, {"just above fails", -9.999, true}};
    for (const Case& c : onMax) {
        SCOPED_TRACE(c.name);
        std::vector<double> values(21, -20.0);
        values[5] = c.value;
        publish(values);
        runAll();
        // Only point 5 differs from the flat -20, so another index in the list would mean that the
        // wrong point was judged.
        EXPECT_EQ(failingPoints(test.testResult()), c.fails ? std::vector<int>{5} : std::vector<int>{});
        EXPECT_EQ(test.isFailed(), c.fails);
    }
    // A Min line under the Max line over the first half: the OR of the lines.
    test.addLimit(Type::Min, {1 * GHz, 2 * GHz}, {-30, -30});
    // Point 2 breaks only the Max line and point 4 only the Min line, so both show up if the lines
    // are joined by OR. Point 15 is at 2.5 GHz, beyond the Min line's stop at 2 GHz.
    std::vector<double> values(21, -20.0);
    values[2] = -5.0;
    values[4] = -35.0;
    values[15] = -35.0; // outside the Min line: passes
    publish(values);
    runAll();
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{2, 4}));
    EXPECT_EQ(test.failedPointCount(), 2);
}

TEST_F(LimitTest, CoveredPointsAndChunks)
{
    // Start between points 3 and 4, stop on point 9.
    test.addLimit(Type::Max, {1.35 * GHz, 1.9 * GHz}, {-30, -30});
    runAll();
    // The flat -20 lies above the limit of -30, so a point fails exactly when the line covers it.
    // 1.35 GHz falls between points 3 and 4, and 1.9 GHz is point 9, which is included.
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{4, 5, 6, 7, 8, 9}));
    // A chunk of points 9..12 tests its covered end point and leaves the others alone.
    chunk(9, {-40, -20, -20, -20});
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{4, 5, 6, 7, 8}));
    // Point 3 is before the line and is not judged; point 4 now passes at -40 and leaves the list.
    chunk(3, {-20, -40});
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{5, 6, 7, 8}));
}

TEST_F(LimitTest, SlopedLineIsInterpolatedAtEachPoint)
{
    test.addLimit(Type::Min, {1 * GHz, 3 * GHz}, {-40, 0});
    std::vector<double> values;
    // The limit rises from -40 to 0 over 20 steps, so it is -40 + 2i at point i. The values stay
    // 0.01 above it except at point 10, where -20.01 is below the limit of -20. A limit not
    // interpolated per point would fail other points too.
    for (int i = 0; i < 21; ++i)
        values.push_back(-40.0 + 2.0 * i + (i == 10 ? -0.01 : 0.01));
    publish(values);
    runAll();
    EXPECT_EQ(failingPoints(test.testResult()), (std::vector<int>{10}));
}

TEST_F(LimitTest, SingleLines)
{
    struct Case
    {
        const char* name;
        double stimulus;
        double value;
        int chunkBegin;
        std::vector<int> failing;
    };
    // On the 0.1 GHz grid 2.2 GHz is point 12, and 2.28 GHz is position 12.8, whose nearest point
    // is 13. A line exactly on a point is judged even by a chunk of points 0 to 2, while one
    // between points waits for the chunk that holds its flagged point.
    const Case cases[] = {
        {"on point 12, at the window's top: passes", 2.2 * GHz, -10.0, 0, {}},
        {"on point 12, above the window: fails even from a chunk without it", 2.2 * GHz, -9.9, 0, {12}},
        {"between 12 and 13, nearer 13: judged interpolated, flagged at 13", 2.28 * GHz, -9.9, 13, {13}},
        {"between 12 and 13: a chunk without 13 does not judge it", 2.28 * GHz, -9.9, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the line of the previous case. In the first case the collection is empty and the
        // call does nothing.
        test.removeLimit(0);
        // -15 is inside the window, so adding the line fails nothing and a later failure can only
        // come from the value of the case.
        publish(std::vector<double>(21, -15.0));
        test.addLimit(Type::Single, {c.stimulus, c.stimulus}, {-20, -10});
        ASSERT_FALSE(test.isFailed());
        // A constant trace makes the interpolated value equal to the case value wherever the line
        // sits.
        publish(std::vector<double>(21, c.value));
        test.runTest({c.chunkBegin, 3});
        EXPECT_EQ(failingPoints(test.testResult()), c.failing);
    }
}

TEST_F(LimitTest, EditModeAndOffLinesAreSkipped)
{
    test.addLimit(Type::Max, {1 * GHz, 3 * GHz}, {-30, -30});
    settle();
    // No runTest() call is made here, so adding the line has to bring about the run itself. The
    // trace at -20 is above the limit of -30.
    EXPECT_TRUE(test.isFailed());
    TraceLimitLine* line = (*test.limitLineCollection())[0];
    line->setEditMode(true);
    // There is no settle() from here on: a change to a line must have updated the result by the
    // time the setter returns.
    EXPECT_FALSE(test.isFailed()) << "edit mode reruns the test without the line";
    line->setEditMode(false);
    EXPECT_TRUE(test.isFailed());
    line->setType(Type::Off);
    EXPECT_FALSE(test.isFailed());
}

TEST_F(LimitTest, CapRemovalAndDefaultLine)
{
    test.addLimit();
    TraceLimitLine* first = (*test.limitLineCollection())[0];
    EXPECT_EQ(first->type(), Type::Off);
    EXPECT_EQ(first->stimulusStart(), 1 * GHz);
    EXPECT_EQ(first->stimulusStop(), 3 * GHz);
    EXPECT_EQ(first->responseStart(), 0.0);
    // With the default line this makes 101 attempts, one more than the cap, and the last one is
    // dropped without an error.
    for (int i = 1; i < 101; ++i)
        test.addLimit(Type::Max, {1 * GHz, 3 * GHz}, {static_cast<double>(i), 0});
    EXPECT_EQ(test.limitLineCollection()->size(), TraceLimitLineController::MaxLimitLines);

    QSignalSpy removed(test.limitLineCollection(), &QAbstractItemModel::rowsAboutToBeRemoved);
    // The rows are expected to go from the highest down. Removing 2 first would shift the line at
    // 5 to 4, and the wrong one would go next.
    test.removeLimit(QList<int>{2, 5});
    ASSERT_EQ(removed.count(), 2);
    // Argument 1 of rowsAboutToBeRemoved is the first row being removed.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 5);
    EXPECT_EQ(removed.at(1).at(1).toInt(), 2);
    test.removeLimit(-1);
    test.removeLimit(500);
    // The full collection of 100 less the two removed rows; the calls with -1 and 500 took nothing
    // away.
    EXPECT_EQ(test.limitLineCollection()->size(), 98);
}

TEST_F(LimitTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    test.addLimit(Type::Max, {1.5 * GHz, 2 * GHz}, {-10, -12});
    test.addLimit(Type::Single, {2.2 * GHz, 2.2 * GHz}, {-20, -10});
    test.setLimitLinesShown(true);
    test.save(settings);

    // A second output with the same grid keeps the stored stimulus values clear of clamping, so a
    // difference after recall would come from saving or reading.
    TestOutput other(gridPoints(21, 1 * GHz, 0.1 * GHz), std::vector<double>(21, -20.0));
    TraceLimitLineController recalled(&other);
    recalled.recall(settings);
    EXPECT_TRUE(recalled.isEnabled());
    EXPECT_TRUE(recalled.limitLinesShown());
    ASSERT_EQ(recalled.limitLineCollection()->size(), 2);
    const TraceLimitLine* line = (*recalled.limitLineCollection())[0];
    EXPECT_EQ(line->type(), Type::Max);
    EXPECT_EQ(line->stimulusStart(), 1.5 * GHz);
    EXPECT_EQ(line->responseStop(), -12);
    EXPECT_EQ((*recalled.limitLineCollection())[1]->type(), Type::Single);
}

TEST_F(LimitTest, RecallOfHostileSettings)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("is_enabled", true);
    settings.beginWriteArray("limit_lines");
    // Writes more entries than the cap and spoils the first four in different ways: an unknown
    // type, a text stimulus, a "nan" response and an absent key.
    for (int i = 0; i < 150; ++i) {
        settings.setArrayIndex(i);
        settings.setValue("limit_type", i == 0 ? 7 : 1);
        settings.setValue("limit_stimulus_start", i == 1 ? QVariant("abc") : QVariant(1.2 * GHz));
        settings.setValue("limit_stimulus_stop", 9 * GHz);
        settings.setValue("limit_response_start", i == 2 ? QVariant("nan") : QVariant(-10.0));
        if (i != 3)
            settings.setValue("limit_response_stop", -10.0);
    }
    settings.endArray();
    test.recall(settings);
    const auto* lines = test.limitLineCollection();
    // The cap counts stored entries, not accepted ones: entries 0 to 99 are read and entry 3 is
    // skipped, with entry 100 not taking its place.
    ASSERT_EQ(lines->size(), 99) << "the first 100 entries, without the incomplete fourth";
    EXPECT_EQ((*lines)[0]->type(), Type::Off) << "type 7 reads as Off";
    EXPECT_EQ((*lines)[1]->stimulusStart(), 1 * GHz) << "a non-number reads as 0 and is clamped";
    EXPECT_EQ((*lines)[2]->responseStart(), 0.0) << "not a number is no limit";
    // Because entry 3 was skipped, index 3 now holds stored entry 4. Its stop of 9 GHz is cut to
    // the end of the axis.
    EXPECT_EQ((*lines)[3]->stimulusStop(), 3 * GHz) << "clamped into the abscissa";

    // Without an abscissa nothing is recalled.
    TestOutput empty;
    TraceLimitLineController blank(&empty);
    blank.recall(settings);
    EXPECT_EQ(blank.limitLineCollection()->size(), 0);
    // The stored flag is true, so a disabled test shows that recall stopped before applying it,
    // not just before the lines.
    EXPECT_FALSE(blank.isEnabled());
}

} // namespace
