// The user correctors on the simulated analyzer: an enabled power corrector moves the source power
// the sensor absorbs by exactly its values; an enabled receiver corrector multiplies the raw
// reference and test receivers by its factors, and nothing when user receiver correction is off.
#include "power_bench.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <cmath>

namespace {

using namespace power_test;
using Complex = std::complex<double>;

class CorrectionsOnTheBench : public PowerBench
{
protected:
    CorrectionsOnTheBench() { bench().setMatchedPorts(false); }

    // The power the sensor at port 1 truly absorbs at each point of one sweep that reads it, in
    // dBm: a power trace of port 1 is added for the sweep and removed after it, so the channel's
    // corrections stay as the test set them (a power calibration would measure without them).
    std::vector<double> absorbedDbm()
    {
        RatioMeasurement* ratio = channel->ratioMeasurement();
        EXPECT_TRUE(waitFinished(ratio->selectPowerSensor(sensor())));
        TraceController* traces = channel->traceController();
        const int count = traces->traces()->size();
        const std::vector<TraceConfiguration> power{{constants::powerTrace(), vna::ScanPorts(0, 0)}};
        traces->addTraces(power);
        device()->takeTruth();
        const bool swept = sweepOnce();
        EXPECT_TRUE(swept);
        const auto truth = device()->takeTruth();
        traces->removeTraces(count, traces->traces()->size() - count);
        if (!swept)
            return {};
        std::vector<double> dbm;
        for (const auto& [f, watts] : truth)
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

// User correction off switches the user power and receiver correctors off in the measurement, on
// brings them back; a new power corrector switches user correction on.
TEST_F(CorrectionsOnTheBench, UserCorrectionSwitchesPowerAndReceiverCorrectorsWithIt)
{
    RatioMeasurement* ratio = channel->ratioMeasurement();
    const auto userCorrection = [&](bool on) {
        return waitFinished(ratio->requestEnableUserCorrection(on)) && ratio->isUserCorrectionEnabled() == on;
    };
    ASSERT_TRUE(userCorrection(true));
    bench().connectDutEverywhere();
    TraceController* traces = channel->traceController();
    traces->removeAllTraces();
    const std::vector<TraceConfiguration> testReceiver{{constants::testReceiverTrace(), vna::ScanPorts(0, 0)}};
    traces->addTraces(testReceiver);
    ASSERT_TRUE(sweepOnce());
    const QList<Complex> raw = receiver(constants::testRawType(), 0, 0);
    ASSERT_EQ(raw.size(), points);

    // Twice the test receiver of port 1.
    ReceiverCorrectionManager* receivers = ratio->receiverCorrectionManager();
    const QUuid id = receivers->appendReceiverCorrectorRecord(
        {}, {{0, {{start, stop}, {Complex(2, 0), Complex(2, 0)}}}}, CorrectionAxisType::FrequencyAxis, "", "",
        "twice", false);
    ASSERT_FALSE(id.isNull());
    receivers->setReceiverCorrectorEnabled(id, true);
    const auto expectReceiver = [&](double factor) {
        ASSERT_TRUE(sweepOnce());
        const QList<Complex> measured = receiver(constants::testRawType(), 0, 0);
        ASSERT_EQ(measured.size(), points);
        for (int i = 0; i < points; ++i) {
            SCOPED_TRACE(i);
            ASSERT_GT(std::abs(raw[i]), 0.0);
            EXPECT_LE(std::abs(measured[i] - raw[i] * factor), 1e-12 * std::abs(raw[i]));
        }
    };
    expectReceiver(2.0);
    ASSERT_TRUE(userCorrection(false));
    EXPECT_FALSE(receivers->isGloballyEnabled());
    expectReceiver(1.0);
    ASSERT_TRUE(userCorrection(true));
    expectReceiver(2.0);
    receivers->setReceiverCorrectorEnabled(id, false);

    // +1 dB on the source of port 1.
    const std::vector<double> before = absorbedDbm();
    ASSERT_EQ(before.size(), static_cast<std::size_t>(points));
    PowerCorrectionManager* powers = ratio->powerCorrectionManager();
    const QUuid power = powers->appendPowerCorrector({{0, {{start, 1.0}, {stop, 1.0}}}},
                                                     CorrectionAxisType::FrequencyAxis, "hb6382", "", false);
    ASSERT_FALSE(power.isNull());
    powers->setPowerCorrectorEnabled(power, true);
    const devices::IMeasurePlan* plan = dud::testing::RatioMeasurementTest::measurePlan(*ratio);
    const auto expectSource = [&](double shift) {
        ASSERT_TRUE(waitFinished(ratio->requestWaitConfigured()));
        EXPECT_EQ(plan->portPowerCorrection(0), shift != 0.0);
        EXPECT_FALSE(plan->portPowerCorrection(1));
        const std::vector<double> absorbed = absorbedDbm();
        ASSERT_EQ(absorbed.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR(absorbed[i] - before[i], shift, 1e-9) << i;
    };
    expectSource(1.0);
    ASSERT_TRUE(userCorrection(false));
    expectSource(0.0);
    ASSERT_TRUE(userCorrection(true));
    expectSource(1.0);

    // A new power corrector while user correction is off switches it on.
    ASSERT_TRUE(userCorrection(false));
    expectSource(0.0);
    EXPECT_FALSE(powers
                     ->appendPowerCorrector({{1, {{start, 0.5}, {stop, 0.5}}}}, CorrectionAxisType::FrequencyAxis,
                                            "hb6382", "", false)
                     .isNull());
    EXPECT_TRUE(waitFor([&] { return ratio->isUserCorrectionEnabled(); }));
    EXPECT_TRUE(receivers->isGloballyEnabled());
    expectSource(1.0);
}

} // namespace
