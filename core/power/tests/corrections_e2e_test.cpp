// The user correctors on the simulated analyzer: an enabled power corrector moves the source power
// the sensor absorbs by exactly its values; an enabled receiver corrector multiplies the raw
// reference and test receivers by its factors, and nothing when user receiver correction is off.
#include "power_bench.h"

#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/tracestatuswatcher.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/powerstimulus.h>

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
    // The channel with one trace, S11.
    void showS11Only()
    {
        TraceController* traces = channel->traceController();
        traces->removeAllTraces();
        const std::vector<TraceConfiguration> s11{{constants::scatteringTrace(), vna::ScanPorts(0, 0)}};
        traces->addTraces(s11);
    }
    // The power correction label of that trace. The measurements put the channel's traces back as they were:
    // the view is read anew each time.
    QString s11PowerLabel() const
    {
        TraceController* traces = channel->traceController();
        return traces->traces()->size() == 1 ? (*traces->traces())[0]->appliedPowerCorrectionLabel()
                                             : QStringLiteral("no trace");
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

    showS11Only();
    const auto label = [this] { return s11PowerLabel(); };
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

// A receiver corrector along frequency over a sweep at one frequency, over time (CW) and over power, is taken at
// the sweep's frequency: each point's factor is the table's value there (linear between its points, held beyond
// its ends; computed here from the table), re-fitted when the frequency moves, and the reference receiver reads
// the raw reading times that factor. The label tells it as a calibration's is told on such a sweep: "RC" at one
// of the table's points, "RC?" between them, "RC!" beyond its ends.
TEST_F(CorrectionsOnTheBench, ReceiverCorrectorOnASweepAtOneFrequencyIsTakenAtThatFrequency)
{
    RatioMeasurement* ratio = channel->ratioMeasurement();
    TraceController* traces = channel->traceController();
    traces->removeAllTraces();
    const std::vector<TraceConfiguration> reference{{constants::referenceReceiverTrace(), vna::ScanPorts(0, 0)}};
    traces->addTraces(reference);
    // Factors that change with frequency, phase and magnitude both, at the bench's 11 frequencies.
    const std::vector<double> frequencies = test::linearPoints(points, start, stop);
    ReceiverCorrectionTable table;
    for (int k = 0; k < points; ++k) {
        table.abscissa.append(frequencies[static_cast<std::size_t>(k)]);
        table.values.append(std::polar(1.0 + 0.25 * k, 0.3 * k));
    }
    const auto expectedAt = [&](double f) {
        if (f <= table.abscissa.front())
            return table.values.front();
        if (f >= table.abscissa.back())
            return table.values.back();
        int k = 0;
        while (table.abscissa[k + 1] < f)
            ++k;
        const double t = (f - table.abscissa[k]) / (table.abscissa[k + 1] - table.abscissa[k]);
        return table.values[k] + t * (table.values[k + 1] - table.values[k]);
    };
    ReceiverCorrectionManager* manager = ratio->receiverCorrectionManager();
    const QUuid id = manager->appendReceiverCorrectorRecord({{0, table}}, {}, CorrectionAxisType::FrequencyAxis,
                                                            "", "", "along frequency", false);
    ASSERT_FALSE(id.isNull());
    manager->setReceiverCorrectorEnabled(id, true);
    ASSERT_TRUE(waitFinished(ratio->requestEnableUserCorrection(true)));

    struct Case
    {
        double frequency;
        const char* label;
    };
    const Case cases[] = {
        {frequencies[3], "RC"},                               // a point of the table: its value as it is
        {(frequencies[6] + frequencies[7]) / 2, "RC?"},       // between two
        {frequencies[6] + 0.1 * (frequencies[7] - frequencies[6]), "RC?"},
        {start / 2, "RC!"},                                   // below its first
    };
    for (const IStimulus::Type type : {IStimulus::Type::ContinuousWave, IStimulus::Type::Power}) {
        SCOPED_TRACE(type == IStimulus::Type::Power ? "power sweep" : "CW sweep");
        ASSERT_TRUE(waitFinished(channel->stimulusKeeper()->requestSetType(type)));
        IStimulus* stimulus = channel->stimulusKeeper()->currentStimulus();
        FixedFrequencySweepController* controller =
            type == IStimulus::Type::Power
                ? static_cast<FixedFrequencySweepController*>(qobject_cast<PowerStimulus*>(stimulus)->controller())
                : static_cast<FixedFrequencySweepController*>(
                      qobject_cast<ContinuousWaveStimulus*>(stimulus)->controller());
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(waitFinished(controller->requestSetPointCount(5)));
        // Each frequency in turn: the factors follow it.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.frequency);
            ASSERT_TRUE(waitFinished(controller->requestSetFrequency(c.frequency)));
            ASSERT_DOUBLE_EQ(controller->frequency(), c.frequency);
            const Complex expected = expectedAt(c.frequency);
            manager->setGloballyEnabled(false);
            ASSERT_TRUE(sweepOnce());
            const QList<Complex> raw = receiver(constants::referenceRawType(), 0, 0);
            manager->setGloballyEnabled(true);
            ASSERT_TRUE(sweepOnce());
            const QList<Complex> corrected = receiver(constants::referenceRawType(), 0, 0);
            ASSERT_EQ(raw.size(), 5);
            ASSERT_EQ(corrected.size(), 5);
            const QList<Complex> factors = manager->makeSnapshot().correctionsR.value(0);
            ASSERT_EQ(factors.size(), 5);
            for (int i = 0; i < 5; ++i) {
                SCOPED_TRACE(i);
                EXPECT_LE(std::abs(factors[i] - expected), 1e-12 * std::abs(expected));
                ASSERT_GT(std::abs(raw[i]), 0.0);
                EXPECT_LE(std::abs(corrected[i] - raw[i] * expected), 1e-9 * std::abs(raw[i] * expected));
            }
            EXPECT_EQ(receiverCorrectionLabel(manager->rangeStatusR(0).toInt()), QString::fromLatin1(c.label));
            ASSERT_EQ(traces->traces()->size(), 1);
            EXPECT_EQ((*traces->traces())[0]->appliedReceiverCorrectionLabel(), QString::fromLatin1(c.label));
        }
    }
}

// A power corrector along the level holds at the frequency of the power sweep it was made on: there its label
// is "PC" (the sweep's levels are the table's); where the sweep's frequency has moved, above or below, the
// corrector is held as it is beyond a table's ends and labelled so, "PC!"; back at its frequency, "PC" again.
// One whose frequency is not known (read from a corrector file) keeps its plain label.
TEST_F(CorrectionsOnTheBench, PowerCorrectorAlongTheLevelIsMarkedWhereTheSweepsFrequencyMoved)
{
    RatioMeasurement* ratio = channel->ratioMeasurement();
    ASSERT_TRUE(waitFinished(ratio->requestEnableUserCorrection(true)));
    ASSERT_TRUE(waitFinished(channel->stimulusKeeper()->requestSetType(IStimulus::Type::Power)));
    auto* power = qobject_cast<PowerStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(power, nullptr);
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPowerRange({-20.0, 0.0})));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPointCount(3)));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetFrequency(1e9)));
    showS11Only();
    const auto label = [this] { return s11PowerLabel(); };
    PowerCorrectionManager* manager = ratio->powerCorrectionManager();
    const QList<PowerCorrectionPoint> table{{-20.0, 1.0}, {-10.0, 1.5}, {0.0, 2.0}};
    struct Case
    {
        std::optional<double> madeAt;
        double sweptAt;
        const char* label;
    };
    const Case cases[] = {
        {1e9, 1e9, "PC"},   {1e9, 1.5e9, "PC!"},          {1e9, 0.5e9, "PC!"},
        {1e9, 1e9, "PC"},   {std::nullopt, 1.5e9, "PC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.madeAt ? *c.madeAt : -1.0) << " Hz swept at " << c.sweptAt);
        const QUuid id = manager->appendPowerCorrector({{0, table}}, CorrectionAxisType::PowerAxis, "hb6382",
                                                       "00000101", false, c.madeAt);
        ASSERT_FALSE(id.isNull());
        EXPECT_EQ(manager->powerCorrectorById(id)->sweepFrequency, c.madeAt);
        manager->setPowerCorrectorEnabled(id, true);
        ASSERT_TRUE(waitFinished(power->controller()->requestSetFrequency(c.sweptAt)));
        ASSERT_TRUE(waitFinished(ratio->requestWaitConfigured()));
        EXPECT_TRUE(waitFor([&] { return label() == QString::fromLatin1(c.label); })) << label().toStdString();
        manager->removePowerCorrectorById(id);
    }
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
