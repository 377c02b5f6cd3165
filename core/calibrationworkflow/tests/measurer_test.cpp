// The calibration measurer on a channel of the simulated analyzer: the channel is prepared for
// the standard and restored afterwards, data is handed out once, and a cancelled run never
// touches the channel of a newer one.
#include <dud/core/calibrationworkflow/standardmeasure.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stimulus/frequencypoints.h>
#include <dud/core/traceviews/tracecollection.h>

#include "calibration_fixture.h"

namespace calibration_test {
namespace {

class MeasurerTest : public CalibrationBench
{
protected:
    MeasurerTest()
    {
        channel->traceController()->removeAllTraces();
        channel->traceController()->addTrace(TraceConfiguration{constants::scatteringTrace(), {1, 0}});
    }

    QStringList traceNames() const
    {
        QStringList names;
        const TraceCollection* traces = channel->traces();
        for (int row = 0; row < traces->size(); ++row)
            names << traces->get(row, TraceCollection::DisplayingNameRole).toString();
        return names;
    }

    static MeasureParameter s(int t, int a) { return MeasureParameter(constants::scattering(), {t, a}); }

    CalibrationMeasurer measurer{&trigger, channel.get()};
};

TEST_F(MeasurerTest, PreparesMeasuresAndRestoresTheChannel)
{
    EXPECT_FALSE(measurer.inProgress());
    EXPECT_TRUE(measurer.takeData(s(0, 0), utils::Segment(0, points)).isEmpty());
    const QStringList before = traceNames();
    ASSERT_EQ(before.size(), 1);
    ASSERT_TRUE(waitFinished(channel->ratioMeasurement()->requestEnableSystemCorrection(true)));
    ReceiverCorrectionManager* receivers = channel->ratioMeasurement()->receiverCorrectionManager();
    ASSERT_TRUE(receivers);
    receivers->setGloballyEnabled(true);
    undo.clear();

    bench().connectOpen(0);
    const std::vector<MeasureParameter> parameters{s(0, 0),
                                                   MeasureParameter(constants::referenceRawType(), {0, 0})};
    QFuture<void> run = measurer.requestMeasure(parameters);
    EXPECT_TRUE(measurer.inProgress());
    EXPECT_TRUE(measurer.isChannelPrepared());
    EXPECT_EQ(traceNames().size(), 2); // an "S" and an "R" trace while the standard is measured
    EXPECT_FALSE(receivers->isGloballyEnabled()) << "raw data: no user receiver correction";
    // A second request while running is refused and leaves the run alone.
    EXPECT_TRUE(measurer.requestMeasure(parameters).isCanceled());
    ASSERT_TRUE(waitFinished(run, 20000));
    EXPECT_FALSE(run.isCanceled());
    EXPECT_FALSE(measurer.inProgress());
    EXPECT_FALSE(measurer.isChannelPrepared());
    EXPECT_EQ(traceNames(), before);
    ASSERT_TRUE(waitFinished(channel->ratioMeasurement()->requestWaitConfigured()));
    EXPECT_TRUE(channel->ratioMeasurement()->isSystemCorrectionEnabled()); // the user's setting is back
    EXPECT_TRUE(receivers->isGloballyEnabled());
    EXPECT_FALSE(undo.canUndo());

    // The open's raw reflection, cut to the segment, handed out once.
    const QList<std::complex<double>> data = measurer.takeData(s(0, 0), utils::Segment(3, 5));
    ASSERT_EQ(data.size(), 5);
    EXPECT_GT(std::abs(data[0]), 0.1);
    EXPECT_TRUE(measurer.takeData(s(0, 0), utils::Segment(3, 5)).isEmpty());
    EXPECT_EQ(measurer.takeData(parameters[1], utils::Segment(0, points)).size(), points);

    // A suppressed finalization keeps the channel prepared for the next standard.
    measurer.suppressNextFinalize();
    ASSERT_TRUE(waitFinished(measurer.requestMeasure(parameters), 20000));
    EXPECT_TRUE(measurer.isChannelPrepared());
    ASSERT_TRUE(waitFinished(measurer.requestMeasure(parameters), 20000));
    EXPECT_FALSE(measurer.isChannelPrepared());
    EXPECT_EQ(traceNames(), before);
}

// A slow sweep is cancelled and a new run started at once: the old run's late finishing step
// (when the trigger system has stopped its sweep) leaves the new run's prepared channel alone.
TEST_F(MeasurerTest, CancelledRunNeverTouchesTheNextRun)
{
    bench().setSpeedFactor(1.0);
    ASSERT_TRUE(test::setLinearSweep(*channel->ratioMeasurement(), 201, start, stop, 100));
    const QStringList before = traceNames();

    const std::vector<MeasureParameter> first{s(0, 0)};
    QFuture<void> old = measurer.requestMeasure(first);
    ASSERT_TRUE(waitFor([&] { return channel->isOnTrigger(); }, 5000));
    measurer.cancel();
    EXPECT_FALSE(measurer.inProgress());
    EXPECT_TRUE(old.isCanceled());
    EXPECT_EQ(traceNames(), before); // restored at once

    const std::vector<MeasureParameter> second{s(1, 1), s(0, 1)};
    QFuture<void> current = measurer.requestMeasure(second);
    ASSERT_TRUE(measurer.isChannelPrepared());
    const QStringList prepared = traceNames();
    ASSERT_EQ(prepared.size(), 2);
    ASSERT_TRUE(waitFinished(old, 20000)); // the old run's late finishing step has run
    ASSERT_FALSE(current.isFinished());    // the new sweep takes its real time
    EXPECT_TRUE(measurer.isChannelPrepared());
    EXPECT_EQ(traceNames(), prepared);
    ASSERT_TRUE(waitFinished(current, 20000));
    EXPECT_FALSE(current.isCanceled());
    EXPECT_EQ(measurer.takeData(s(1, 1), utils::Segment(0, 201)).size(), 201);
    EXPECT_EQ(traceNames(), before);
    EXPECT_FALSE(measurer.isChannelPrepared());
}

// A standard's sweep whose data the calibration cannot take (here a pool expecting more points
// than the channel swept) fails its measurement: it is never reported as measured.
TEST_F(MeasurerTest, AStandardWhoseDataDoesNotFitThePoolFailsItsMeasurement)
{
    const auto* open = qobject_cast<const IOnePortStandard*>(solt().reflection2()->at(0)->standard());
    ASSERT_TRUE(open);
    PortPreset preset;
    const struct
    {
        int poolPoints;
        bool stored;
    } cases[] = {{points + 10, false}, {points, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poolPoints);
        calibration::CalibrationDataPool pool;
        pool.setFrequencies(std::make_shared<LinearPoints>(start, stop, c.poolPoints));
        pool.setImpedanceProvider(std::make_unique<PortPresetImpedanceProvider>(&preset));
        const auto step = makeReflectionStandardMeasure(*open, "open", 0, ClassType::Open, &pool);
        bench().connectOpen(0);
        const QFuture<void> measured = step->measure(&measurer);
        ASSERT_TRUE(waitFinished(measured, 20000));
        EXPECT_EQ(utils::hasException(measured), !c.stored);
        EXPECT_EQ(measured.isCanceled(), !c.stored); // a failed future counts as cancelled too
        EXPECT_EQ(pool.contains(0, ClassType::Open, open->definition()), c.stored);
        EXPECT_EQ(step->isMeasured(), c.stored);
    }
}

TEST_F(MeasurerTest, GoneChannelRefusesQuietly)
{
    channel.reset();
    EXPECT_TRUE(measurer.requestMeasure(std::vector<MeasureParameter>{s(0, 0)}).isCanceled());
    EXPECT_EQ(measurer.frequencies(), nullptr);
    EXPECT_FALSE(measurer.powerConfiguration());
    EXPECT_EQ(measurer.abscissa(), nullptr);
}

} // namespace
} // namespace calibration_test
