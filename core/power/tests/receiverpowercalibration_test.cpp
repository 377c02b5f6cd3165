// Whole quick receiver calibrations on the simulated analyzer: after Apply the corrected reference
// receiver reads the power the sensor truly absorbed and the corrected test receiver the power that
// truly arrives from the source port, as the simulation computes them.
#include "receiver_bench.h"

#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/tracestatuswatcher.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/devices/sim/signalmodel.h>

#include <QSignalSpy>

#include <cmath>

namespace {

using namespace power_test;
using Complex = std::complex<double>;
using Selection = ReceiverPowerCalibrationConfig::ReceiverSelection;
using Status = ReceiverCalibrationProcess::StepStatus;
using devices::sim::SimAccessories;

double wattsToDbm(double watts)
{
    return 10.0 * std::log10(1000.0 * watts);
}

class ReceiverCalibrationOnTheBench : public ReceiverBench
{
protected:
    QString serial() const { return SimAccessories::sensorSerial(0); }
    ReceiverCorrectionManager* receivers() const { return ratio()->receiverCorrectionManager(); }

    std::vector<double> takeTruthDbm()
    {
        std::vector<double> values;
        for (const auto& [f, watts] : device()->takeTruth())
            values.push_back(wattsToDbm(watts));
        return values;
    }

    // A calibration of both receivers of port 1 with port 2 as source, the sensor and the thru
    // where each step wants them; the record applied, or nothing.
    std::optional<ReceiverCorrectorRecord> calibrateBoth()
    {
        bench().accessories().attachSensor(serial(), 0);
        if (!startRun(Selection::Both, 0, 1) || calibration.process()->stepCount() != 3)
            return std::nullopt;
        device()->takeTruth();
        if (!measure(0))
            return std::nullopt;
        referenceTruth = takeTruthDbm();
        if (calibration.process()->stepStatusAt(1) != Status::Measured) {
            bench().accessories().attachSensor(serial(), 1);
            if (!measure(1))
                return std::nullopt;
        }
        bench().accessories().detachSensor(serial());
        bench().connectThru(0, 1);
        if (!measure(2))
            return std::nullopt;
        QSignalSpy completed(&calibration, &ReceiverPowerCalibration::calibrationCompleted);
        calibration.process()->applyCorrection();
        if (completed.count() != 1)
            return std::nullopt;
        return completed[0][0].value<ReceiverCorrectorRecord>();
    }

    // The power arriving at port 1 from port 2 as the simulation computes it, in dBm; `offsets` is
    // what a power correction adds to port 2's source.
    std::vector<double> arrivingTruthDbm(double power, const std::vector<double>& offsets = {})
    {
        const devices::sim::SignalModel model = bench().signalModel(2);
        const std::vector<double> frequencies = test::linearPoints(points, start, stop);
        std::vector<double> truth;
        for (std::size_t i = 0; i < frequencies.size(); ++i) {
            const double f = frequencies[i];
            const double offset = i < offsets.size() ? offsets[i] : 0.0;
            const double source = power + model.sourcePowerError(1, f) + offset;
            truth.push_back(
                wattsToDbm(std::norm(model.solve(1, f).b1[0]) * std::pow(10.0, (source - 30.0) / 10.0)));
        }
        return truth;
    }

    // The simulated sensor's stated accuracy and three standard deviations of its noise.
    static constexpr double sensorTolerance =
        SimAccessories::kSensorAccuracyDb + 3 * SimAccessories::kSensorNoiseDb;

    std::vector<double> referenceTruth;
};

class ReceiverCalibrationEndToEnd : public ReceiverCalibrationOnTheBench,
                                    public ::testing::WithParamInterface<bool>
{
};

TEST_P(ReceiverCalibrationEndToEnd, CorrectedReceiversReadTheTruePower)
{
    const bool matched = GetParam();
    bench().setNoiseEnabled(true);
    bench().setMatchedPorts(matched);
    const auto record = calibrateBoth();
    ASSERT_TRUE(record);
    ASSERT_EQ(referenceTruth.size(), static_cast<std::size_t>(points));
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(record->tablesR.keys(), QList<int>{0});
    EXPECT_EQ(record->tablesT.keys(), QList<int>{0});
    EXPECT_EQ(record->vnaInfo, "hb6382");
    ASSERT_EQ(receivers()->receiverCorrectorsCount(), 1);
    const ReceiverCorrectorRecord& stored = receivers()->receiverCorrectors().front();
    EXPECT_TRUE(stored.enabled);
    EXPECT_FALSE(stored.transient);
    EXPECT_EQ(stored.tablesT, record->tablesT);
    EXPECT_EQ(ratio()->measurementMode(), 0) << "the channel is no longer prepared";

    // The thru still in place: T1 reads what arrives from port 2 (the mismatch the method leaves
    // stays below 0.3 dB with the default error boxes).
    const auto [r, t] = readReceivers();
    ASSERT_EQ(t.size(), points);
    const std::vector<double> arriving = arrivingTruthDbm(setPower);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(dbm(t[i]), arriving[static_cast<std::size_t>(i)], matched ? sensorTolerance : 0.3);
    }

    // Raising the set power by 5 dB raises both readings by 5 dB.
    ASSERT_TRUE(waitFinished(stimulus()->power()->requestSetPower(setPower + 5.0)));
    const auto [r5, t5] = readReceivers();
    ASSERT_EQ(r5.size(), points);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(dbm(r5[i]) - dbm(r[i]), 5.0, 0.01);
        EXPECT_NEAR(dbm(t5[i]) - dbm(t[i]), 5.0, 0.01);
    }
    ASSERT_TRUE(waitFinished(stimulus()->power()->requestSetPower(setPower)));

    // The sensor back at port 1 as in the reference step: R1 reads what the sensor absorbed.
    bench().connectDut(1);
    bench().accessories().attachSensor(serial(), 0);
    const auto [reference, unused] = readReceivers();
    ASSERT_EQ(reference.size(), points);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(dbm(reference[i]), referenceTruth[static_cast<std::size_t>(i)], sensorTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, ReceiverCalibrationEndToEnd, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Matched" : "DefaultErrorBoxes"; });

// A receiver calibration made over the frequency sweep applies on a sweep at one of its frequencies, over time (CW)
// and over power at the calibrated level: the sensor back at port 1, the corrected R1 reads at every point what
// the sensor absorbed at that frequency during the calibration, each frequency in turn (the correction follows
// the sweep's frequency when it moves). The label carries no mark: the frequency is one of the table's.
TEST_F(ReceiverCalibrationOnTheBench, CorrectionAppliesOnASweepAtOneOfItsFrequencies)
{
    bench().setMatchedPorts(true);
    const auto record = calibrateBoth();
    ASSERT_TRUE(record);
    ASSERT_EQ(referenceTruth.size(), static_cast<std::size_t>(points));
    const std::vector<double> frequencies = test::linearPoints(points, start, stop);
    bench().connectDut(1);
    bench().accessories().attachSensor(serial(), 0);
    for (const IStimulus::Type type : {IStimulus::Type::ContinuousWave, IStimulus::Type::Power}) {
        SCOPED_TRACE(type == IStimulus::Type::Power ? "power sweep" : "CW sweep");
        ASSERT_TRUE(waitFinished(active()->stimulusKeeper()->requestSetType(type)));
        IStimulus* swept = active()->stimulusKeeper()->currentStimulus();
        FixedFrequencySweepController* controller = nullptr;
        if (auto* power = qobject_cast<PowerStimulus*>(swept)) {
            // Levels of 0, 1 and 2 dB above the calibrated one.
            ASSERT_TRUE(waitFinished(power->controller()->requestSetPowerRange({setPower, setPower + 2.0})));
            controller = power->controller();
        } else if (auto* cw = qobject_cast<ContinuousWaveStimulus*>(swept)) {
            ASSERT_TRUE(waitFinished(cw->controller()->requestSetPower(setPower)));
            controller = cw->controller();
        }
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(waitFinished(controller->requestSetPointCount(3)));
        for (const int k : {3, 8, 1}) {
            SCOPED_TRACE(frequencies[static_cast<std::size_t>(k)]);
            ASSERT_TRUE(waitFinished(controller->requestSetFrequency(frequencies[static_cast<std::size_t>(k)])));
            const QList<std::complex<double>> reference = readReceivers().first;
            ASSERT_EQ(reference.size(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(dbm(reference[i]),
                            referenceTruth[static_cast<std::size_t>(k)] + (type == IStimulus::Type::Power ? i : 0),
                            sensorTolerance)
                    << "point " << i;
            EXPECT_EQ(receiverCorrectionLabel(receivers()->rangeStatusR(0).toInt()), QStringLiteral("RC"));
        }
    }
}

// Over a power sweep (1 GHz, 11 or 101 levels from -20 to 0 dBm) the sensor is read at the sweep's frequency and
// each point is calibrated at its own level: the record follows the level, applies to the sweep it was made on at
// its own points (neither interpolated nor beyond its range: the trace label carries no mark), and the corrected
// R1 reads what the sensor absorbed at every level.
class ReceiverCalibrationOverAPowerSweep : public ReceiverCalibrationOnTheBench,
                                           public ::testing::WithParamInterface<int>
{};

TEST_P(ReceiverCalibrationOverAPowerSweep, ReferenceReceiverReadsWhatTheSensorAbsorbed)
{
    const int levelCount = GetParam();
    const double step = 20.0 / (levelCount - 1);
    ASSERT_TRUE(waitFinished(active()->stimulusKeeper()->requestSetType(IStimulus::Type::Power)));
    auto* power = qobject_cast<PowerStimulus*>(active()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(power, nullptr);
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPowerRange({-20.0, 0.0})));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetPointCount(levelCount)));
    ASSERT_TRUE(waitFinished(power->controller()->requestSetFrequency(1e9)));
    ASSERT_TRUE(waitFinished(ratio()->requestWaitConfigured(), 20000));

    bench().accessories().attachSensor(serial(), 0);
    ASSERT_TRUE(startRun(Selection::Reference, 0, 0));
    device()->takeTruth();
    ASSERT_TRUE(measure(0));
    const std::vector<double> absorbed = takeTruthDbm();
    ASSERT_EQ(absorbed.size(), static_cast<std::size_t>(levelCount));
    QSignalSpy completed(&calibration, &ReceiverPowerCalibration::calibrationCompleted);
    calibration.process()->applyCorrection();
    ASSERT_EQ(completed.count(), 1);
    const auto record = completed[0][0].value<ReceiverCorrectorRecord>();
    EXPECT_EQ(record.axis, CorrectionAxisType::PowerAxis);
    ASSERT_TRUE(record.tablesR.contains(0));
    const QList<double>& levels = record.tablesR.value(0).abscissa;
    ASSERT_EQ(levels.size(), levelCount);
    for (int i = 0; i < levelCount; ++i)
        EXPECT_NEAR(levels[i], -20.0 + step * i, 1e-9) << "point " << i;
    EXPECT_EQ(receivers()->rangeStatusR(0).toInt(), 0) << "it applies to the sweep at its own levels";
    EXPECT_EQ(receiverCorrectionLabel(receivers()->rangeStatusR(0).toInt()), QStringLiteral("RC"));

    const QList<std::complex<double>> reference = readReceivers().first;
    ASSERT_EQ(reference.size(), levelCount);
    for (int i = 0; i < levelCount; ++i)
        EXPECT_NEAR(dbm(reference[i]), absorbed[static_cast<std::size_t>(i)], sensorTolerance) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, ReceiverCalibrationOverAPowerSweep, ::testing::Values(11, 101),
                         [](const auto& info) { return std::to_string(info.param) + "Levels"; });

TEST_F(ReceiverCalibrationOnTheBench, CorrectedSourceIsNotMeasuredAgainAndGivesTheSameResult)
{
    bench().setMatchedPorts(true);
    // Port 2's source corrected to the set power at the sensor, through the manager directly.
    bench().accessories().attachSensor(serial(), 1);
    PowerCalibrationController power(&trigger);
    power.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
    power.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));
    device()->takeTruth();
    const auto started = power.performMeasureProcess(active(), 1);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitFinished(*started, 20000));
    const std::vector<double> absorbed = takeTruthDbm();
    ASSERT_EQ(absorbed.size(), static_cast<std::size_t>(points));
    const std::vector<double> frequencies = test::linearPoints(points, start, stop);
    QList<PowerCorrectionPoint> table;
    std::vector<double> offsets;
    for (int i = 0; i < points; ++i) {
        offsets.push_back(setPower - absorbed[static_cast<std::size_t>(i)]);
        table.append({frequencies[static_cast<std::size_t>(i)], offsets.back()});
    }
    PowerCorrectionManager* manager = ratio()->powerCorrectionManager();
    const QUuid id =
        manager->appendPowerCorrector({{1, table}}, CorrectionAxisType::FrequencyAxis, "hb6382", "", false);
    manager->setPowerCorrectorEnabled(id, true);
    ASSERT_TRUE(manager->powerCorrectionEnabledForPort(1));

    bench().accessories().attachSensor(serial(), 0);
    ASSERT_TRUE(startRun(Selection::Both, 0, 1));
    EXPECT_EQ(calibration.process()->stepStatusAt(1), Status::Measured)
        << "the source step starts as measured";
    EXPECT_EQ(calibration.process()->measuredStepCount(), 1);
    calibration.cancelCalibration();
    const auto record = calibrateBoth();
    ASSERT_TRUE(record);

    const auto [r, t] = readReceivers();
    const std::vector<double> arriving = arrivingTruthDbm(setPower, offsets);
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(arriving[static_cast<std::size_t>(i)], setPower, sensorTolerance)
            << "the corrected source";
        EXPECT_NEAR(dbm(t[i]), arriving[static_cast<std::size_t>(i)], sensorTolerance);
    }
}

// A source corrector of port 2 made over a power sweep (its axis the level) is not in force over the frequency
// sweep the receiver calibration runs on: the source is not corrected there, so its power is measured, never
// taken as corrected. Over the frequency axis the same corrector counts as in force.
TEST_F(ReceiverCalibrationOnTheBench, SourceCorrectedOnlyOverAnotherAxisIsMeasured)
{
    bench().setMatchedPorts(true);
    PowerCorrectionManager* manager = ratio()->powerCorrectionManager();
    struct Case
    {
        CorrectionAxisType axis;
        QList<PowerCorrectionPoint> table;
        Status sourceStep;
        int measured;
    };
    const Case cases[] = {
        {CorrectionAxisType::PowerAxis, {{-20.0, 1.0}, {0.0, 1.0}}, Status::Pending, 0},
        {CorrectionAxisType::FrequencyAxis, {{start, 1.0}, {stop, 1.0}}, Status::Measured, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis == CorrectionAxisType::PowerAxis ? "power axis" : "frequency axis");
        const QUuid id = manager->appendPowerCorrector({{1, c.table}}, c.axis, "hb6382", "", false);
        manager->setPowerCorrectorEnabled(id, true);
        ASSERT_TRUE(manager->powerCorrectionEnabledForPort(1));
        bench().accessories().attachSensor(serial(), 0);
        ASSERT_TRUE(startRun(Selection::Both, 0, 1));
        EXPECT_EQ(calibration.process()->stepStatusAt(1), c.sourceStep);
        EXPECT_EQ(calibration.process()->measuredStepCount(), c.measured);
        calibration.cancelCalibration();
        manager->removePowerCorrectorById(id);
    }
}

TEST_F(ReceiverCalibrationOnTheBench, OffsetsAndLossTables)
{
    bench().setMatchedPorts(true);
    const auto baseline = calibrateBoth();
    ASSERT_TRUE(baseline);
    LossCompensationsModel* referenceLoss = config()->referenceLossCompensations();
    LossCompensationsModel* testLoss = config()->testLossCompensations();
    referenceLoss->addEntry(start, 3.0);
    referenceLoss->addEntry(stop, 3.0);
    testLoss->addEntry(stop, 7.0);
    testLoss->addEntry(start, 5.0); // unsorted on purpose

    struct Case
    {
        const char* name;
        double referenceOffset;
        double testOffset;
        bool loss;
        ReceiverPowerCalibrationConfig::LossTableMode mode;
        double referenceShift;
        double testShiftAtStart; // the test loss rises linearly from 5 to 7 dB
        double testShiftAtStop;
    };
    using Mode = ReceiverPowerCalibrationConfig::LossTableMode;
    const Case cases[] = {
        {"offsets", 1.5, -2.0, false, Mode::Shared, 1.5, -2.0, -2.0},
        {"tables without loss compensation", 0.0, 0.0, false, Mode::Separate, 0.0, 0.0, 0.0},
        {"shared table", 0.0, 0.0, true, Mode::Shared, -3.0, -3.0, -3.0},
        {"separate tables", 0.0, 1.0, true, Mode::Separate, -3.0, -4.0, -6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config()->setReferenceOffsetDb(c.referenceOffset);
        config()->setTestOffsetDb(c.testOffset);
        config()->setLossCompensationEnabled(c.loss);
        config()->setLossTableMode(c.mode);
        bench().connectDut(0);
        bench().connectDut(1);
        const auto record = calibrateBoth();
        ASSERT_TRUE(record);
        const auto& r0 = baseline->tablesR[0].values;
        const auto& t0 = baseline->tablesT[0].values;
        const auto& r = record->tablesR[0].values;
        const auto& t = record->tablesT[0].values;
        ASSERT_EQ(r.size(), points);
        ASSERT_EQ(t.size(), points);
        for (int i = 0; i < points; ++i) {
            const double at = static_cast<double>(i) / (points - 1);
            EXPECT_NEAR(dbm(r[i]) - dbm(r0[i]), c.referenceShift, 1e-6) << i;
            EXPECT_NEAR(dbm(t[i]) - dbm(t0[i]),
                        c.testShiftAtStart + at * (c.testShiftAtStop - c.testShiftAtStart), 1e-6)
                << i;
        }
    }
}

TEST_F(ReceiverCalibrationOnTheBench, RunEndsWithoutLeftoversWhenThePointsChangeOrTheWindowCloses)
{
    QSignalSpy failed(&calibration, &ReceiverPowerCalibration::calibrationFailed);
    ASSERT_TRUE(startRun(Selection::Both, 0, 1));
    ASSERT_TRUE(measure(0));

    // IF bandwidth and power changes leave the run alone.
    ASSERT_TRUE(waitFinished(stimulus()->requestSetIfbw(1000)));
    ASSERT_TRUE(waitFinished(stimulus()->power()->requestSetPower(setPower + 1.0)));
    EXPECT_EQ(calibration.state(), QuickCalibration::InProgress);
    ASSERT_TRUE(calibration.process());
    EXPECT_EQ(calibration.process()->stepStatusAt(0), Status::Measured);

    // A point-count change ends it, with no corrector and the channel as it was.
    ASSERT_TRUE(waitFinished(stimulus()->requestSetPointCount(points + 4)));
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), "Calibration cancelled: channel configuration changed.");
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(receivers()->receiverCorrectorsCount(), 0);
    EXPECT_EQ(ratio()->measurementMode(), 0);

    // Hiding the window while a step measures.
    bench().setSpeedFactor(1.0);
    ASSERT_TRUE(waitFinished(stimulus()->requestSetIfbw(100)));
    calibration.startCalibration();
    ASSERT_TRUE(calibration.process());
    calibration.process()->measureCurrentStep();
    ASSERT_TRUE(waitFor([&] { return ratio()->measurementMode() == 1; }, 5000));
    calibration.deinitialize();
    EXPECT_EQ(calibration.state(), QuickCalibration::Uninitialized);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_TRUE(waitFor([&] { return ratio()->measurementMode() == 0; }, 5000));
    EXPECT_EQ(receivers()->receiverCorrectorsCount(), 0);
    EXPECT_EQ(failed.count(), 1);

    // Another analyzer ends a run as a failure.
    bench().setSpeedFactor(0.0);
    ASSERT_TRUE(startRun(Selection::Reference));
    calibration.setVnaDeviceView(nullptr);
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(config()->errorStatus(), ReceiverPowerCalibrationConfig::ErrorStatus::VnaDeviceNotSet);
    calibration.startCalibration();
    EXPECT_EQ(calibration.process(), nullptr) << "nothing starts without an analyzer";
}

TEST_F(ReceiverCalibrationOnTheBench, StepsFollowTheSelection)
{
    struct Case
    {
        Selection selection;
        std::vector<ReceiverMeasurementType> types;
    };
    using T = ReceiverMeasurementType;
    const Case cases[] = {{Selection::Reference, {T::ReferenceReceiver}},
                          {Selection::Test, {T::SourcePower, T::TestReceiver}},
                          {Selection::Both, {T::ReferenceReceiver, T::SourcePower, T::TestReceiver}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.selection));
        ASSERT_TRUE(startRun(c.selection, 0, 1));
        const ReceiverCalibrationProcess* process = calibration.process();
        ASSERT_EQ(process->stepCount(), static_cast<int>(c.types.size()));
        for (int i = 0; i < process->stepCount(); ++i) {
            EXPECT_EQ(process->measurementTypeAt(i), c.types[static_cast<std::size_t>(i)]);
            EXPECT_EQ(process->portIndexAt(i),
                      c.types[static_cast<std::size_t>(i)] == T::SourcePower ? 1 : 0);
            EXPECT_EQ(process->sourcePortIndexAt(i),
                      c.types[static_cast<std::size_t>(i)] == T::ReferenceReceiver ? 0 : 1);
        }
        calibration.cancelCalibration();
        EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    }
    // Nothing starts while the configuration reports an error (no sensor to use).
    config()->setPowerSensor(nullptr);
    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return config()->errorStatus() == Config::ErrorStatus::PowerSensorNotSet; }, 5000));
    calibration.startCalibration();
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
}

TEST_F(ReceiverCalibrationOnTheBench, ZeroingRunsOnceAtATimeAndPutsTheRfOutputBack)
{
    QSignalSpy done(&calibration, &ReceiverPowerCalibration::zeroingCompleted);
    QSignalSpy busy(&calibration, &ReceiverPowerCalibration::zeroingInProgressChanged);
    calibration.initialize();
    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return config()->usedPowerSensor() == nullptr; }, 5000));
    config()->requestZeroCorrection();
    EXPECT_EQ(busy.count(), 0) << "no sensor chosen and none connected";
    sensor()->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return config()->usedPowerSensor() == sensor(); }, 5000));
    config()->setPowerSensor(sensor());
    ASSERT_TRUE(vna->rfOut());
    config()->requestZeroCorrection();
    EXPECT_TRUE(calibration.zeroingInProgress());
    config()->requestZeroCorrection();
    ASSERT_TRUE(waitFor([&] { return done.count() > 0; }, 10000));
    EXPECT_EQ(done.count(), 1) << "a second request while zeroing does nothing";
    EXPECT_EQ(done[0][0].value<ReceiverPowerCalibration::ZeroingResult>(),
              ReceiverPowerCalibration::ZeroingResult::Succeeded);
    EXPECT_TRUE(done[0][1].toString().isEmpty());
    EXPECT_FALSE(calibration.zeroingInProgress());
    EXPECT_TRUE(waitFor([&] { return vna->rfOut(); }, 5000));

    // Hidden, the window's zeroing requests no longer reach the calibration.
    calibration.deinitialize();
    config()->requestZeroCorrection();
    EXPECT_FALSE(calibration.zeroingInProgress());
}

// The reference receiver of port 1 at -45 dBm, where the zero offset of the bench's sensor moves its readings
// by more than 0.01 dB: read by the sensor not zeroed, Apply is refused naming the offset and applies
// nothing, also when the sensor is zeroed between the reading and Apply; read after a zeroing, it is applied.
TEST_F(ReceiverCalibrationOnTheBench, ReadingsOfAnUnzeroedSensorAtALowLevelAreRefused)
{
    ASSERT_TRUE(waitFinished(stimulus()->power()->requestSetPower(-45.0)));
    bench().accessories().attachSensor(serial(), 0);
    QSignalSpy zeroings(&calibration, &ReceiverPowerCalibration::zeroingCompleted);
    const auto zero = [&] {
        const qsizetype before = zeroings.count();
        config()->requestZeroCorrection();
        return waitFor([&] { return zeroings.count() > before; }, 20000) &&
               zeroings.last()[0].value<ReceiverPowerCalibration::ZeroingResult>() ==
                   ReceiverPowerCalibration::ZeroingResult::Succeeded;
    };
    struct Case
    {
        const char* name;
        bool zeroBefore;
        bool zeroBetween;
        bool applied;
    };
    // In this order: the sensor stays zeroed once it has been.
    const Case cases[] = {
        {"not zeroed", false, false, false},
        {"zeroed between the reading and Apply", false, true, false},
        {"zeroed before the reading", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calibration.initialize();
        config()->setPowerSensor(sensor());
        if (c.zeroBefore) {
            ASSERT_TRUE(zero());
        }
        EXPECT_EQ(sensor()->isZeroed(), c.zeroBefore);
        ASSERT_TRUE(startRun(Selection::Reference, 0, 1));
        ASSERT_TRUE(measure(0));
        if (c.zeroBetween) {
            ASSERT_TRUE(zero());
            ASSERT_TRUE(sensor()->isZeroed());
        }
        QSignalSpy failed(&calibration, &ReceiverPowerCalibration::calibrationFailed);
        QSignalSpy completed(&calibration, &ReceiverPowerCalibration::calibrationCompleted);
        ASSERT_NE(calibration.process(), nullptr);
        calibration.process()->applyCorrection();
        if (c.applied) {
            EXPECT_EQ(failed.count(), 0) << (failed.isEmpty() ? "" : failed[0][0].toString().toStdString());
            EXPECT_EQ(completed.count(), 1);
            EXPECT_EQ(receivers()->receiverCorrectorsCount(), 1);
        } else {
            ASSERT_EQ(failed.count(), 1);
            const QString message = failed[0][0].toString();
            EXPECT_TRUE(message.contains("is not zeroed") && message.contains("Zero the sensor"))
                << message.toStdString();
            EXPECT_EQ(completed.count(), 0);
            EXPECT_EQ(receivers()->receiverCorrectorsCount(), 0);
            EXPECT_EQ(calibration.process(), nullptr);
        }
    }
}

} // namespace
