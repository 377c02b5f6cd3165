// The user correctors on the simulated analyzer: an enabled power corrector moves the source power
// the sensor absorbs by exactly its values; an enabled receiver corrector multiplies the raw
// reference and test receivers by its factors, and nothing when user receiver correction is off.
#include "power_bench.h"

#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/powercorrectionmanager.h>
#include <dud/core/power/receivercorrectionmanager.h>
#include <dud/core/traces/tracecollection.h>
#include <dud/core/traces/tracecontroller.h>
#include <dud/core/traces/traceview.h>

#include <cmath>

namespace {

using namespace power_test;
using Complex = std::complex<double>;

class CorrectionsOnTheBench : public PowerBench
{
protected:
    CorrectionsOnTheBench() { bench().setMatchedPorts(false); }

    // The power the sensor at port 1 truly absorbs at each point of one measurement, in dBm.
    std::vector<double> absorbedDbm()
    {
        PowerCalibrationController controller(&trigger);
        controller.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
        controller.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));
        device()->takeTruth();
        const auto started = controller.performMeasureProcess(channel.get(), 0);
        EXPECT_TRUE(started);
        if (!started)
            return {};
        QFuture<void> future = *started;
        EXPECT_TRUE(waitFinished(future, 20000));
        std::vector<double> dbm;
        for (const auto& [f, watts] : device()->takeTruth())
            dbm.push_back(10.0 * std::log10(1000.0 * watts));
        return dbm;
    }

    bool sweepOnce()
    {
        return waitFinished(channel->ratioMeasurement()->requestWaitConfigured()) &&
               waitFinished(trigger.requestExclusiveTrigger(channel.get(),
                                                            TriggerControl::ExclusiveRunMode::Immediate),
                            20000);
    }
    QList<Complex> receiver(const dud::id& type, int testPort, int activePort) const
    {
        const auto data =
            channel->measurement()->data(MeasureParameter(type, vna::ScanPorts(testPort, activePort)));
        return *data;
    }
};

TEST_F(CorrectionsOnTheBench, EnabledPowerCorrectorMovesTheSourcePowerByItsValues)
{
    ASSERT_TRUE(waitFinished(channel->ratioMeasurement()->requestEnableUserCorrection(true)));
    const std::vector<double> before = absorbedDbm();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(points));

    // +1 dB at the start rising to +3 dB at the stop, linear in frequency.
    PowerCorrectionManager* manager = channel->ratioMeasurement()->powerCorrectionManager();
    const QUuid id = manager->appendPowerCorrector(
        {{0, {{start, 1.0}, {stop, 3.0}}}}, CorrectionAxisType::FrequencyAxis, "hb6382", "00000101", false);
    ASSERT_FALSE(id.isNull());
    const std::vector<double> unchanged = absorbedDbm();
    for (int i = 0; i < points; ++i)
        EXPECT_NEAR(unchanged[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)], 1e-9)
            << "not enabled";

    TraceController* traces = channel->traceController();
    traces->removeAllTraces();
    const std::vector<TraceConfiguration> s11{{constants::scatteringTrace(), vna::ScanPorts(0, 0)}};
    traces->addTraces(s11);
    // The measurements put the channel's traces back as they were: the view is read anew each time.
    const auto label = [traces] {
        return traces->traces()->size() == 1 ? (*traces->traces())[0]->appliedPowerCorrectionLabel()
                                             : QStringLiteral("no trace");
    };
    EXPECT_TRUE(label().isEmpty());

    manager->setPowerCorrectorEnabled(id, true);
    EXPECT_EQ(label(), QStringLiteral("PC?")) << "points between the table's";
    const std::vector<double> after = absorbedDbm();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(points));
    const auto frequencies = test::linearPoints(points, start, stop);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        const double expected =
            1.0 + 2.0 * (frequencies[static_cast<std::size_t>(i)] - start) / (stop - start);
        EXPECT_NEAR(after[static_cast<std::size_t>(i)] - before[static_cast<std::size_t>(i)], expected, 1e-9);
    }

    // Switched off again, the source is back where it was.
    EXPECT_EQ(label(), QStringLiteral("PC?"));
    manager->setPowerCorrectorEnabled(id, false);
    EXPECT_TRUE(label().isEmpty());
    const std::vector<double> off = absorbedDbm();
    for (int i = 0; i < points; ++i)
        EXPECT_NEAR(off[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)], 1e-9);
}

TEST_F(CorrectionsOnTheBench, ReceiverCorrectorMultipliesRawReceiversAndNothingWhenOff)
{
    bench().connectDutEverywhere();
    TraceController* traces = channel->traceController();
    traces->removeAllTraces();
    const std::vector<TraceConfiguration> configurations{
        {constants::referenceReceiverTrace(), vna::ScanPorts(0, 0)},
        {constants::testReceiverTrace(), vna::ScanPorts(1, 0)}};
    traces->addTraces(configurations);
    ASSERT_TRUE(sweepOnce());
    const QList<Complex> rawR = receiver(constants::referenceRawType(), 0, 0);
    const QList<Complex> rawT = receiver(constants::testRawType(), 1, 0);
    ASSERT_EQ(rawR.size(), points);
    ASSERT_EQ(rawT.size(), points);

    // Factors along frequency: R of port 1 turns by 90 degrees, T of port 2 doubles at the start
    // and triples at the stop.
    ReceiverCorrectionManager* manager = channel->ratioMeasurement()->receiverCorrectionManager();
    QMap<int, ReceiverCorrectionTable> tablesR{{0, {{start, stop}, {Complex(0, 1), Complex(0, 1)}}}};
    QMap<int, ReceiverCorrectionTable> tablesT{{1, {{start, stop}, {Complex(2, 0), Complex(3, 0)}}}};
    const QUuid id = manager->appendReceiverCorrectorRecord(
        tablesR, tablesT, CorrectionAxisType::FrequencyAxis, "", "", "bench", false);
    manager->setReceiverCorrectorEnabled(id, true);
    const int adaptations = manager->adaptationCount();
    ASSERT_TRUE(sweepOnce());
    const QList<Complex> correctedR = receiver(constants::referenceRawType(), 0, 0);
    const QList<Complex> correctedT = receiver(constants::testRawType(), 1, 0);
    const auto frequencies = test::linearPoints(points, start, stop);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        const double t = (frequencies[static_cast<std::size_t>(i)] - start) / (stop - start);
        ASSERT_GT(std::abs(rawR[i]), 0.0);
        ASSERT_GT(std::abs(rawT[i]), 0.0) << "the bench's device passes the signal";
        EXPECT_LE(std::abs(correctedR[i] - rawR[i] * Complex(0, 1)), 1e-12 * std::abs(rawR[i]));
        EXPECT_LE(std::abs(correctedT[i] - rawT[i] * (2.0 + t)), 1e-12 * std::abs(rawT[i]));
    }
    EXPECT_EQ(manager->rangeStatusR(0),
              ReceiverCorrectionRangeStatusFlags(ReceiverCorrectionRangeStatus::Interpolated));

    // Sweeps on the same abscissa resample nothing.
    for (int sweep = 0; sweep < 100; ++sweep)
        ASSERT_TRUE(sweepOnce());
    EXPECT_EQ(manager->adaptationCount(), adaptations);

    // Globally off: the stage gets an empty snapshot and the data is raw again.
    manager->setGloballyEnabled(false);
    for (TraceView* view : *traces->traces())
        EXPECT_TRUE(view->appliedReceiverCorrectionLabel().isEmpty());
    ASSERT_TRUE(sweepOnce());
    EXPECT_EQ(receiver(constants::referenceRawType(), 0, 0), rawR);
    EXPECT_EQ(receiver(constants::testRawType(), 1, 0), rawT);
}

} // namespace
