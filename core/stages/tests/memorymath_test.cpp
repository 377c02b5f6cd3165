// Memory math: the trace's values combined with a stored memory, with the unit rules, and the
// static data source that holds the memory.
#include <dud/core/stages/memorymathstage.h>
#include <dud/core/stages/staticdatasource.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "stage_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;
using Op = trace::MathOperation;
using units::UnitType;

// An empty list can stand for "unchanged" because none of the cases expects an output without
// points.
struct MathCase
{
    Op operation;
    int memoryPoints;
    QList<Complex> expected; // empty: values unchanged
    UnitType unit;
};

TEST(MemoryMath, OperationsAndUnitRules)
{
    const QList<Complex> data{{2, 1}, {4, -2}, {-1, 3}};
    // The memory holds the trace's own values, which makes the results easy to check: a difference
    // is 0, a quotient 1 and a sum twice the value. Sums and differences keep the decibel unit,
    // products and quotients become plain numbers.
    const MathCase cases[] = {
        {Op::None, 3, {}, UnitType::Decibel},
        {Op::Substraction, 3, {{0, 0}, {0, 0}, {0, 0}}, UnitType::Decibel},
        {Op::Addition, 3, {{4, 2}, {8, -4}, {-2, 6}}, UnitType::Decibel},
        {Op::Division, 3, {{1, 0}, {1, 0}, {1, 0}}, UnitType::Plain},
        {Op::Multiplication, 3, {data[0] * data[0], data[1] * data[1], data[2] * data[2]}, UnitType::Plain},
        // A memory one point short: nothing combined, but a quotient is still a plain number.
        {Op::Division, 2, {}, UnitType::Plain},
        {Op::Addition, 2, {}, UnitType::Decibel},
    };
    for (const MathCase& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.operation)) + " memory " +
                     std::to_string(c.memoryPoints));
        const ListSource source(data, abscissaOf(3), UnitType::Decibel);
        auto math = std::make_shared<TraceDataMathStage>();
        StageChain chain(source, {math});
        // The memory is cut from the front of the trace, so with 2 points its length no longer
        // matches the 3 points of the sweep.
        auto memory = std::make_shared<StaticDataSource>(data.first(c.memoryPoints),
                                                         abscissaOf(c.memoryPoints), UnitType::Decibel);
        math->requestSetMathData(memory);
        math->requestSetMathOperation(c.operation);
        chain.runAll();
        EXPECT_EQ(chain.output(), c.expected.isEmpty() ? data : c.expected);
        // The unit is checked apart from the values because the two can differ in outcome: the
        // short-memory division leaves the values alone and still changes the unit.
        EXPECT_EQ(math->stageData().lock()->unitType, c.unit);
    }

    // No memory: nothing changes.
    const ListSource source(data, abscissaOf(3), UnitType::Decibel);
    auto math = std::make_shared<TraceDataMathStage>();
    StageChain chain(source, {math});
    // Unlike a memory of the wrong length, a missing memory leaves even the unit of a division at
    // decibels.
    math->requestSetMathOperation(Op::Division);
    chain.runAll();
    EXPECT_EQ(chain.output(), data);
    EXPECT_EQ(math->stageData().lock()->unitType, UnitType::Decibel);

    // A segment beyond the abscissa stops the chain.
    QSignalSpy ready(math.get(), &TraceStage::dataReady);
    // The segment starts at point 2 and has 5 points, so it would end at point 6, while the
    // abscissa stops at point 2. The stage must not signal data for it.
    chain.run(utils::Segment(2, 5));
    EXPECT_EQ(ready.count(), 0);
}

TEST(MemoryMath, SettingsAndSignals)
{
    TraceDataMathStage stage;
    QSignalSpy changed(&stage, &TraceDataMathStage::operationChanged);
    // None is already the mode of a new stage, and setting the current value again must not signal
    // a change.
    stage.requestSetMathOperation(Op::None);
    EXPECT_EQ(changed.count(), 0);
    stage.requestSetMathOperation(Op::Substraction);
    EXPECT_EQ(changed.count(), 1);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    TraceDataMathStage recalled;
    // The settings are still empty here, so this recall shows the result of a missing key.
    recalled.recall(settings);
    EXPECT_EQ(recalled.mathOperation(), Op::None);
    stage.save(settings);
    recalled.recall(settings);
    EXPECT_EQ(recalled.mathOperation(), Op::Substraction);
    // The recalled stage holds Substraction at this point, so the result None shows that recall
    // resets the operation and does not merely skip a bad number.
    settings.setValue("operation", 17);
    recalled.recall(settings);
    EXPECT_EQ(recalled.mathOperation(), Op::None) << "an unknown operation means none";

    auto memory = std::make_shared<StaticDataSource>(QList<Complex>{{1, 0}}, abscissaOf(1), UnitType::Plain);
    stage.requestSetMathData(memory);
    TraceDataMathStage copy;
    copy.copyTraceStageSettings(stage);
    EXPECT_EQ(copy.mathOperation(), Op::Substraction);
    // The pointers are compared: after copying, both stages refer to the same memory object rather
    // than to two equal ones.
    EXPECT_EQ(copy.mathData(), memory);
}

TEST(StaticDataSource, NewDataAndChannelAbscissa)
{
    StaticDataSource source({{1, 0}, {2, 0}}, abscissaOf(2), UnitType::Plain);
    // A static source has no channel behind it, so it reports no channel abscissa, although it
    // does have an abscissa of its own.
    EXPECT_EQ(source.channelAbscissa(), nullptr);
    const auto axis = abscissaOf(2, 5, 6);
    {
        // The list passed in is the source's own, reached through the guard. Emptying the stored
        // list before reading the argument would lose the values. The inner scope ends the guard
        // before the data is asked for again.
        const DataGuard guard = source.data();
        source.setNewData(*guard, UnitType::Decibel, axis);
    }
    EXPECT_EQ(*source.data(), (QList<Complex>{{1, 0}, {2, 0}})) << "its own list stays";
    EXPECT_EQ(source.unitType(), UnitType::Decibel);
    EXPECT_EQ(source.abscissa(), axis);
    // A list of another length may replace the old one as long as the abscissa passed with it has
    // the same number of points.
    source.setNewData({{3, 0}}, UnitType::Plain, abscissaOf(1));
    EXPECT_EQ(*source.data(), (QList<Complex>{{3, 0}}));
}

} // namespace
