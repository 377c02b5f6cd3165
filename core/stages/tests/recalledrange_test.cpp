// The time or distance range of a recalled time-domain or gating stage: a trace is recalled while
// its stages still see another sweep than the one it was saved with, and the saved range must
// come back whole once that sweep arrives, however narrow the sweeps met on the way, in the saved
// unit; a range the user sets meanwhile wins, and once the recall has ended (the stage is told so)
// the stage keeps its range over sweep changes as before.
#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/gatingstage.h>
#include <dud/core/stages/timedomainstage.h>

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "stage_support.h"

#include <memory>

namespace {

using namespace dud;
using namespace dud::core;
using namespace dud::core::testing;

// The half-width of the alias-free range of an n-point sweep over [start, stop], one way, in s.
double halfRange(int n, double start, double stop)
{
    return n / (stop - start) / 2;
}

// The source's sweep becomes n points over [start, stop], as the channel's sweep reaches a trace.
void changeSweep(ListSource& source, StageChain& chain, int n, double start, double stop)
{
    {
        std::lock_guard lock(source.mutex);
        source.values = QList<Complex>(n, Complex(1, 0));
        source.axis = abscissaOf(n, start, stop);
    }
    chain.pipeline.handleEvent(std::make_shared<AbscissaChangedEvent>(source.axis));
}

// The two stages seen through the same few operations.
template <class Stage>
struct Ranged;

template <>
struct Ranged<TraceDataTimeDomainTransformationStage>
{
    static std::shared_ptr<TraceDataTimeDomainTransformationStage> make()
    {
        return std::make_shared<TraceDataTimeDomainTransformationStage>();
    }
    static double max(const TraceDataTimeDomainTransformationStage& stage) { return stage.transformMax(); }
    // A narrower sweep brings the range within its own.
    static constexpr bool clampsToANarrowerSweep = true;
};

template <>
struct Ranged<TraceDataGatingStage>
{
    static std::shared_ptr<TraceDataGatingStage> make()
    {
        return std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::OneWay);
    }
    static double max(const TraceDataGatingStage& stage) { return stage.gateMax(); }
    // The gate keeps its range over any sweep.
    static constexpr bool clampsToANarrowerSweep = false;
};

template <class Stage>
class RecalledRange : public ::testing::Test
{
protected:
    using R = Ranged<Stage>;
};

using Stages = ::testing::Types<TraceDataTimeDomainTransformationStage, TraceDataGatingStage>;
TYPED_TEST_SUITE(RecalledRange, Stages);

// A state saved on a 401-point sweep from 200 MHz is recalled by a trace that first sees the
// default 201-point sweep from 10 MHz; the recalled sweep then arrives in steps, as the channel
// applies it: the points, a two-point sweep (a segment sweep's table before its own), the start.
TYPED_TEST(RecalledRange, TheSavedRangeComesBackOnceItsSweepArrives)
{
    using R = typename TestFixture::R;
    const double wide = halfRange(401, 2e8, 9e9);
    const double narrow = halfRange(201, 1e7, 9e9);
    ASSERT_GT(wide, narrow);

    struct Case
    {
        const char* what;
        double start, stop; // the saved range, as a fraction of the saved sweep's half-width
    };
    const Case cases[] = {
        {"the whole range", -1, 1},
        {"a user's range past the first sweep's", -0.2, 0.9},
        {"a user's range within the first sweep's", -0.3, 0.4},
        {"a range at one edge", 0.95, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListSource saving(QList<Complex>(401, Complex(1, 0)), abscissaOf(401, 2e8, 9e9));
        auto saved = R::make();
        StageChain savedChain(saving, {saved});
        saved->requestSetStart(c.start * wide);
        saved->requestSetStop(c.stop * wide);
        QTemporaryDir dir;
        QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
        saved->save(settings);

        ListSource source(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 1e7, 9e9));
        auto recalled = R::make();
        StageChain chain(source, {recalled});
        recalled->recall(settings);
        EXPECT_LE(recalled->stop(), R::max(*recalled)) << "within the sweep seen now";
        changeSweep(source, chain, 401, 1e7, 9e9);
        changeSweep(source, chain, 2, 1e5, 9e9);
        changeSweep(source, chain, 401, 2e8, 9e9);
        EXPECT_DOUBLE_EQ(recalled->start(), saved->start());
        EXPECT_DOUBLE_EQ(recalled->stop(), saved->stop());

        // A measured sweep (or a restart of processing) leaves the range held: the recall may
        // still bring another sweep.
        chain.runAll();
        changeSweep(source, chain, 2, 1e5, 9e9);
        changeSweep(source, chain, 401, 2e8, 9e9);
        EXPECT_DOUBLE_EQ(recalled->stop(), saved->stop());

        // Once the recall has ended the range follows the sweep as any range does: a narrower
        // sweep clamps it (the gate keeps it), and a wider one later does not bring the saved
        // range back.
        recalled->requestReleaseRecalledRange();
        changeSweep(source, chain, 101, 2e8, 9e9);
        const double clampedStop = recalled->stop();
        EXPECT_DOUBLE_EQ(clampedStop, R::clampsToANarrowerSweep ? std::min(saved->stop(), halfRange(101, 2e8, 9e9))
                                                                 : saved->stop());
        changeSweep(source, chain, 401, 2e8, 9e9);
        EXPECT_DOUBLE_EQ(recalled->stop(), clampedStop);
    }
}

// A range set while the recalled one waits for its sweep replaces it; so does a copy of another
// stage's settings.
TYPED_TEST(RecalledRange, ARangeSetMeanwhileWins)
{
    using R = typename TestFixture::R;
    const double wide = halfRange(401, 2e8, 9e9);
    ListSource saving(QList<Complex>(401, Complex(1, 0)), abscissaOf(401, 2e8, 9e9));
    auto saved = R::make();
    StageChain savedChain(saving, {saved});
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    saved->save(settings);
    ASSERT_DOUBLE_EQ(saved->stop(), wide);

    // The range the stage shows after `meanwhile` ran between the recall and the arrival of the
    // recalled sweep must stay as it was then: a range set anew is kept over the sweep change.
    const auto keptOverTheSweep = [&](const char* what, auto&& meanwhile) {
        SCOPED_TRACE(what);
        ListSource source(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 1e7, 9e9));
        auto stage = R::make();
        StageChain chain(source, {stage});
        stage->recall(settings);
        meanwhile(*stage);
        const std::pair set(stage->start(), stage->stop());
        changeSweep(source, chain, 401, 2e8, 9e9);
        EXPECT_EQ(std::pair(stage->start(), stage->stop()), set);
        EXPECT_NE(stage->stop(), wide);
        return set;
    };
    EXPECT_EQ(keptOverTheSweep("stop", [](auto& stage) { stage.requestSetStop(2e-9); }).second, 2e-9);
    EXPECT_EQ(keptOverTheSweep("start", [](auto& stage) { stage.requestSetStart(-3e-9); }).first, -3e-9);
    const auto spanSet = keptOverTheSweep("span", [](auto& stage) { stage.requestSetSpan(4e-9); });
    EXPECT_NEAR(spanSet.second - spanSet.first, 4e-9, 1e-18);
    keptOverTheSweep("center", [](auto& stage) { stage.requestSetCenter(1e-9); });

    ListSource other(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 1e7, 9e9));
    auto copied = R::make();
    StageChain otherChain(other, {copied});
    copied->requestSetStart(-1e-9);
    copied->requestSetStop(1e-9);
    EXPECT_EQ(keptOverTheSweep("copy", [&](auto& stage) { stage.copyTraceStageSettings(*copied); }),
              std::pair(-1e-9, 1e-9));
}

// A range saved in metres comes back in metres, whatever unit the new stage started in.
TYPED_TEST(RecalledRange, ADistanceRangeComesBackInItsUnit)
{
    using R = typename TestFixture::R;
    ListSource saving(QList<Complex>(401, Complex(1, 0)), abscissaOf(401, 2e8, 9e9));
    auto saved = R::make();
    StageChain savedChain(saving, {saved});
    saved->requestSetCableVelocityFactor(0.66);
    saved->requestSetUnit(vna::ValueDimension::Distance);
    saved->requestSetStart(-0.5);
    saved->requestSetStop(2.5);
    ASSERT_DOUBLE_EQ(saved->stop(), 2.5);
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    saved->save(settings);

    ListSource source(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 1e7, 9e9));
    auto recalled = R::make();
    StageChain chain(source, {recalled});
    recalled->recall(settings);
    changeSweep(source, chain, 401, 2e8, 9e9);
    EXPECT_EQ(recalled->unit(), vna::ValueDimension::Distance);
    EXPECT_DOUBLE_EQ(recalled->start(), -0.5);
    EXPECT_DOUBLE_EQ(recalled->stop(), 2.5);
}

// A gate keeps its range over a narrower sweep, so a state may hold a gate wider than its own
// sweep's range: it comes back as far as the widest sweep the recall met allows.
TEST(RecalledGate, AGateWiderThanItsSweepComesBackAsFarAsTheRecallsSweepsAllow)
{
    ListSource saving(QList<Complex>(201, Complex(1, 0)), abscissaOf(201, 1e7, 9e9));
    auto saved = std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::OneWay);
    StageChain savedChain(saving, {saved});
    const double wide = saved->stop();
    changeSweep(saving, savedChain, 51, 1e7, 9e9);
    ASSERT_DOUBLE_EQ(saved->stop(), wide) << "the gate keeps its range";
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    saved->save(settings);

    struct Case
    {
        const char* what;
        int firstPoints; // the sweep the new trace is made on, from 10 MHz to 9 GHz
        double expected;
    };
    const Case cases[] = {
        {"made on as wide a sweep", 201, wide},
        {"made on a wider sweep", 401, wide},
        {"made on a narrower sweep", 101, 101 / (9e9 - 1e7) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListSource source(QList<Complex>(c.firstPoints, Complex(1, 0)), abscissaOf(c.firstPoints, 1e7, 9e9));
        auto recalled = std::make_shared<TraceDataGatingStage>(vna::ValueDimension::Time, vna::ReflectionType::OneWay);
        StageChain chain(source, {recalled});
        recalled->recall(settings);
        changeSweep(source, chain, 51, 1e7, 9e9);
        recalled->requestReleaseRecalledRange();
        EXPECT_DOUBLE_EQ(recalled->stop(), c.expected);
        EXPECT_DOUBLE_EQ(recalled->start(), -c.expected);
    }
}

} // namespace
