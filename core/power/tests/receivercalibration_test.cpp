// The quick receiver calibration: the correction factors, the controller and its steps, the
// process, and whole calibrations on the simulated analyzer judged against the simulation's truth.
#include "receiver_bench.h"

#include <dud/core/power/receivercalibrationstep.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/devices/sim/signalmodel.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

using namespace power_test;
using Complex = std::complex<double>;
using Type = ReceiverMeasurementType;
using ReceiverCode = ReceiverCalibrationController::ErrorCode;
using Status = ReceiverCalibrationProcess::StepStatus;
using State = ReceiverCalibrationProcess::State;
using Selection = ReceiverPowerCalibrationConfig::ReceiverSelection;

// ---- The factors ----

TEST(ReceiverCorrectionFactors, ExpectedLevelOverTheReading)
{
    // The five readings each stand for one case: a real value, exactly zero, a complex value of
    // magnitude 5, a NaN and a purely imaginary value.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    ReceiverCalibrationPortData data;
    data.abscissaValues = {1e9, 2e9, 3e9, 4e9, 5e9};
    data.receiverValues = {Complex(0.5, 0.0), Complex(0.0, 0.0), Complex(3.0, 4.0), Complex(nan, 1.0),
                           Complex(0.0, -2.0)};
    // P - s + offset - l = -10 - (-2) + 1 - 3 = -10 dB at every point: A = 10^-0.5.
    const QList<PowerCorrectionPoint> loss{{1e9, 3.0}, {5e9, 3.0}};
    // A table with a single point at 0 Hz holds its -2 dB at each frequency, so the source term is
    // the same for all five points.
    const QList<PowerCorrectionPoint> source{{0.0, -2.0}};
    const ReceiverCorrectionTable table =
        ReceiverPowerCalibration::computeCorrectionTable(data, -10.0, 1.0, loss, source);
    ASSERT_EQ(table.abscissa, data.abscissaValues);
    ASSERT_EQ(table.values.size(), 5);
    // The level is turned into an amplitude, hence the division by 20 that makes -10 dB into
    // 10^-0.5, about 0.316. The factor is this amplitude over the reading, so the first point gets
    // 0.316 / 0.5, about 0.632.
    const double a = std::pow(10.0, -0.5);
    EXPECT_NEAR(std::abs(table.values[0] - Complex(a / 0.5, 0.0)), 0.0, 1e-15);
    EXPECT_EQ(table.values[1], Complex(1.0, 0.0)) << "a reading of exactly zero gives 1";
    // The product of factor and reading is compared as a complex number, so the phase counts too:
    // 3+4i must come out as the real 0.316, not merely with that magnitude.
    EXPECT_NEAR(std::abs(table.values[2] * Complex(3.0, 4.0) - a), 0.0, 1e-15);
    // A NaN in the real part of the reading spoils both parts of the factor. It is passed on,
    // unlike the zero reading, which is replaced by the neutral factor 1.
    EXPECT_TRUE(std::isnan(table.values[3].real()) && std::isnan(table.values[3].imag()));
    EXPECT_NEAR(std::abs(table.values[4] * Complex(0.0, -2.0) - a), 0.0, 1e-15);

    // Losses and source corrections between their points are interpolated; none without tables.
    const ReceiverCorrectionTable plain =
        ReceiverPowerCalibration::computeCorrectionTable(data, -10.0, 0.0, {{1e9, 0.0}, {3e9, 2.0}}, {});
    // With no source table and no offset only the loss counts. At 1 GHz it is 0 dB, leaving -10
    // dBm; at 3 GHz it is 2 dB, leaving -12 dBm; at 5 GHz the 2 dB of the last point still hold.
    EXPECT_NEAR(dbm(plain.values[0] * Complex(0.5, 0.0)), -10.0, 1e-12);
    EXPECT_NEAR(dbm(plain.values[2] * Complex(3.0, 4.0)), -12.0, 1e-12);
    EXPECT_NEAR(dbm(plain.values[4] * Complex(0.0, -2.0)), -12.0, 1e-12) << "held beyond the last point";
}

TEST(ReceiverCorrectionFactors, AbscissaIsCutToTheFactors)
{
    ReceiverCalibrationPortData data;
    // Three frequencies meet only two readings. The table must keep the first two frequencies,
    // since a factor and its abscissa value are paired by index.
    data.abscissaValues = {1e9, 2e9, 3e9};
    data.receiverValues = {Complex(1.0, 0.0), Complex(2.0, 0.0)};
    const ReceiverCorrectionTable table =
        ReceiverPowerCalibration::computeCorrectionTable(data, 0.0, 0.0, {}, {});
    EXPECT_EQ(table.abscissa, (QList<double>{1e9, 2e9}));
    EXPECT_EQ(table.values.size(), 2);
    EXPECT_TRUE(isValidReceiverCorrectionTable(table));
}

TEST(ReceiverCalibrationStepNames, OneBasedPortsByKind)
{
    const utils::Range<double> range{0.0, 1.0};
    EXPECT_EQ(ReceiverCalibrationStep(0, 0, Type::ReferenceReceiver, range).name(),
              "Reference Receiver (Port 1)");
    // The name takes the first index, the measured port, plus one. The second index, the source
    // port, does not show: ports 1 and 0 give "Port 2".
    EXPECT_EQ(ReceiverCalibrationStep(1, 0, Type::TestReceiver, range).name(), "Test Receiver (Port 2)");
    EXPECT_EQ(ReceiverCalibrationStep(2, 2, Type::SourcePower, range).name(), "Source Power (Port 3)");
    ReceiverCalibrationStep step(0, 0, Type::ReferenceReceiver, range);
    EXPECT_FALSE(step.inProgress());
    EXPECT_FALSE(step.isMeasured());
    // A reference receiver step asks for two parameters, while the test receiver step below asks
    // for just the raw test receiver of the pair of measured port and source port.
    ASSERT_EQ(step.paramsToMeasure().size(), 2u);
    EXPECT_EQ(
        ReceiverCalibrationStep(0, 1, Type::TestReceiver, range).paramsToMeasure(),
        (std::vector<MeasureParameter>{MeasureParameter(constants::testRawType(), vna::ScanPorts(0, 1))}));
}

TEST(ReceiverCalibrationErrors, CategoryTexts)
{
    const std::error_category& category = ReceiverCalibrationController::errorCategory();
    EXPECT_STREQ(category.name(), "receiver calibration controller");
    EXPECT_EQ(category.message(1), "Unknown error code.");
    EXPECT_EQ(category.message(3), "Cannot start a new measurement while one is already in progress.");
    EXPECT_EQ(category.message(6),
              "The channel measurement does not support receiver measurement on the given port.");
    // 0 and 7 lie on either side of the codes that have texts, so both must reach the fallback.
    // Its wording differs from that of code 1, which is a code of its own.
    EXPECT_EQ(category.message(0), "Unrecognized error code.");
    EXPECT_EQ(category.message(7), "Unrecognized error code.");
}

// ---- The controller on the bench ----

class ReceiverControllerOnTheBench : public ReceiverBench
{
protected:
    ReceiverControllerOnTheBench()
    {
        engine.setVnaDevice(ReceiverCalibrationController::VnaAssociation(vna.get()));
        engine.setPowerSensor(sensor());
    }

    // True only if the measurement was accepted, ended within 30 seconds and was not cancelled. A
    // finished future alone is not enough, because a cancelled measurement finishes as well.
    bool run(int port, int source, Type type)
    {
        const auto started = engine.performMeasureProcess(active(), port, source, type);
        return started && waitFinished(*started, 30000) && !started->isCanceled();
    }

    ReceiverCalibrationController engine{&trigger};
};

TEST_F(ReceiverControllerOnTheBench, RefusalsInTheirOrder)
{
    ReceiverCalibrationController bare(&trigger);
    const auto code = [&](ReceiverCalibrationController& c, int port, int source, Type type) {
        const auto result = c.performMeasureProcess(active(), port, source, type);
        // An accepted request is mapped to Unknown, a code that none of the expectations below
        // names, so a measurement that starts by mistake fails the comparison.
        return result ? ReceiverCode::Unknown : result.error().value();
    };
    // The controller has no analyzer here, yet the source power type is refused for its kind. This
    // shows that the type is checked before the analyzer; the next line, with a supported type,
    // gets as far as the missing analyzer.
    EXPECT_EQ(code(bare, 0, 0, Type::SourcePower), ReceiverCode::ReceiverMeasurementNotSupported);
    EXPECT_EQ(code(bare, 0, 0, Type::ReferenceReceiver), ReceiverCode::NoVnaDevice);
    EXPECT_FALSE(bare.isVnaConnected());
    EXPECT_EQ(bare.makeCalibrationData(active()).error().value(), ReceiverCode::DataUnavailable);
    EXPECT_TRUE(engine.isVnaConnected());
    EXPECT_EQ(code(engine, 2, 0, Type::TestReceiver), ReceiverCode::InvalidPortIndex);
    EXPECT_EQ(code(engine, -1, 0, Type::TestReceiver), ReceiverCode::InvalidPortIndex);
    // The source port is checked as well as the measured one, even for a reference receiver.
    EXPECT_EQ(code(engine, 0, 5, Type::ReferenceReceiver), ReceiverCode::InvalidPortIndex);
    engine.setPowerSensor(nullptr);
    // Ports and analyzer are in order now, so what stops the request is the missing power sensor,
    // which a reference receiver measurement needs.
    EXPECT_EQ(code(engine, 0, 0, Type::ReferenceReceiver), ReceiverCode::ReceiverMeasurementNotSupported);
    EXPECT_EQ(engine.makeCalibrationData(active()).error().value(), ReceiverCode::DataUnavailable)
        << "refusals before the record leave no record";
}

TEST_F(ReceiverControllerOnTheBench, EntriesReplaceTheirPairAndGoToTheEnd)
{
    // Left running on purpose, so that the next request meets a busy controller.
    const auto started = engine.performMeasureProcess(active(), 0, 0, Type::ReferenceReceiver);
    ASSERT_TRUE(started);
    const auto busy = engine.performMeasureProcess(active(), 1, 0, Type::TestReceiver);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().value(), ReceiverCode::MeasurementInProgress);
    // The record is created when a measurement starts, not when it ends. From then on a caller
    // gets data with an empty list rather than an error.
    ASSERT_TRUE(engine.makeCalibrationData(active()));
    EXPECT_TRUE(engine.makeCalibrationData(active())->portData.isEmpty()) << "started, nothing stored yet";
    ASSERT_TRUE(waitFinished(*started, 30000));
    ASSERT_TRUE(run(1, 0, Type::TestReceiver));
    // The same port, source and type as the first measurement. Its old entry at index 0 is removed
    // and the new one appended, so the order becomes test, reference and the size stays 2.
    ASSERT_TRUE(run(0, 0, Type::ReferenceReceiver));

    const auto data = engine.makeCalibrationData(active());
    ASSERT_TRUE(data);
    ASSERT_EQ(data->portData.size(), 2);
    const ReceiverCalibrationPortData& test = data->portData[0];
    const ReceiverCalibrationPortData& reference = data->portData[1];
    EXPECT_EQ(test.measurementType, Type::TestReceiver);
    EXPECT_EQ(test.portIndex, 1);
    // The sensor takes no part in a test receiver measurement, so this list stays empty while the
    // reference entry has one reading for each point.
    EXPECT_TRUE(test.measuredPower.isEmpty());
    EXPECT_EQ(test.receiverValues.size(), points);
    EXPECT_EQ(reference.measurementType, Type::ReferenceReceiver);
    const std::vector<double> frequencies = test::linearPoints(points, start, stop);
    EXPECT_EQ(reference.abscissaValues, QList<double>(frequencies.begin(), frequencies.end()));
    ASSERT_EQ(reference.measuredPower.size(), points);
    for (double value : reference.measuredPower)
        EXPECT_NEAR(value, setPower, 3.0) << "the sensor's reading in dBm";
    EXPECT_FALSE(engine.makeCalibrationData(active())->portData.isEmpty());

    // An IF bandwidth change keeps the entries, a point-count change drops them.
    ASSERT_TRUE(waitFinished(stimulus()->requestSetIfbw(1000)));
    EXPECT_EQ(engine.makeCalibrationData(active())->portData.size(), 2);
    engine.setPowerSensor(nullptr);
    EXPECT_EQ(engine.makeCalibrationData(active())->portData.size(), 2) << "a sensor change keeps them";
    ASSERT_TRUE(waitFinished(stimulus()->requestSetPointCount(points + 2)));
    // The whole record is gone, not just its entries: the call returns an error again, as before
    // the first measurement.
    EXPECT_FALSE(engine.makeCalibrationData(active()));
}

TEST_F(ReceiverControllerOnTheBench, PointCountChangeCancelsARunningMeasurement)
{
    // Together with the narrow IF bandwidth this makes the sweep slow enough to be still running
    // when the point count changes.
    bench().setSpeedFactor(1.0);
    ASSERT_TRUE(waitFinished(stimulus()->requestSetIfbw(10)));
    const auto started = engine.performMeasureProcess(active(), 1, 0, Type::TestReceiver);
    ASSERT_TRUE(started);
    // Waiting for mode 1 makes the change arrive after the channel was prepared. Otherwise the
    // check for the restored channel at the end could pass without anything having been restored.
    ASSERT_TRUE(waitFor([&] { return ratio()->measurementMode() == 1; }, 5000)) << "the channel is prepared";
    stimulus()->requestSetPointCount(points + 1);
    ASSERT_TRUE(waitFinished(*started, 30000));
    EXPECT_TRUE(started->isCanceled());
    EXPECT_FALSE(engine.makeCalibrationData(active()));
    // Polled rather than checked at once, as the channel may be restored a little after the future
    // has finished.
    EXPECT_TRUE(waitFor([&] { return ratio()->measurementMode() == 0; }, 5000)) << "the channel is restored";
}

TEST_F(ReceiverControllerOnTheBench, SameAnalyzerAgainDropsAllData)
{
    ASSERT_TRUE(run(1, 0, Type::TestReceiver));
    // The pointer is the one already set. Setting it is still treated as a new analyzer, so
    // callers must not repeat the call if they want to keep their measurements.
    engine.setVnaDevice(ReceiverCalibrationController::VnaAssociation(vna.get()));
    EXPECT_FALSE(engine.makeCalibrationData(active()));
}

// ---- The process ----

class ReceiverProcessOnTheBench : public ReceiverControllerOnTheBench
{
protected:
    using Descriptor = ReceiverCalibrationProcess::StepDescriptor;

    std::unique_ptr<ReceiverCalibrationProcess> make(std::vector<Descriptor> steps)
    {
        // The process only borrows the fixture's controller, so it must be destroyed before it.
        // The tests ensure this by holding the process in a local variable.
        return std::make_unique<ReceiverCalibrationProcess>(&engine, active(), std::move(steps));
    }
    static bool settle(ReceiverCalibrationProcess& process)
    {
        // Waits only until the process leaves Measuring, whether by success or failure, so callers
        // check the state or the step status afterwards.
        return waitFor([&] { return process.state() != State::Measuring; }, 30000);
    }

    // Each entry gives the measured port, the source port, the type and whether the step counts as
    // measured from the start. The last one reads port 1's test receiver with port 2 as source.
    const std::vector<Descriptor> bothSteps{{0, 0, Type::ReferenceReceiver, false},
                                            {1, 1, Type::SourcePower, false},
                                            {0, 1, Type::TestReceiver, false}};
};

TEST_F(ReceiverProcessOnTheBench, EmptyAndClampedAndPremeasured)
{
    const auto empty = make({});
    QSignalSpy applied(empty.get(), &ReceiverCalibrationProcess::applyRequested);
    EXPECT_EQ(empty->stepCount(), 0);
    // An empty list does not count as all measured. If it did, the process would begin in
    // ReadyToApply with nothing to apply.
    EXPECT_FALSE(empty->allMeasured());
    EXPECT_EQ(empty->state(), State::Ready);
    empty->setCurrentStepIndex(2);
    empty->measureCurrentStep();
    empty->applyCorrection();
    EXPECT_EQ(empty->currentStepIndex(), 0);
    EXPECT_EQ(empty->state(), State::Ready);
    EXPECT_EQ(applied.count(), 0);

    const auto process = make({{0, 0, Type::ReferenceReceiver, false},
                               {1, 1, Type::SourcePower, true},
                               {0, 1, Type::TestReceiver, false}});
    EXPECT_EQ(process->measuredStepCount(), 1);
    EXPECT_EQ(process->state(), State::Ready);
    // Indexes are clamped to the steps, not rejected: 7 becomes 2, the last of three, and -4
    // becomes 0.
    process->setCurrentStepIndex(7);
    EXPECT_EQ(process->currentStepIndex(), 2);
    process->setCurrentStepIndex(-4);
    EXPECT_EQ(process->currentStepIndex(), 0);
    // The getters tolerate an index out of range and return fixed defaults: true here, -1 for the
    // ports and Pending for the status.
    EXPECT_TRUE(process->isReferenceChannelAt(99));
    EXPECT_EQ(process->portIndexAt(99), -1);
    EXPECT_EQ(process->sourcePortIndexAt(-1), -1);
    EXPECT_EQ(process->stepStatusAt(99), Status::Pending);
    EXPECT_TRUE(process->isSourcePowerAt(1));
    EXPECT_EQ(process->sourcePortIndexAt(2), 1);

    const auto premeasured = make({{1, 1, Type::SourcePower, true}});
    EXPECT_EQ(premeasured->state(), State::ReadyToApply);
    QSignalSpy ready(premeasured.get(), &ReceiverCalibrationProcess::applyRequested);
    // Applying only emits the request. The state moves to Completed once the owner has done the
    // work and calls finishApply().
    premeasured->applyCorrection();
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(premeasured->state(), State::ReadyToApply) << "the owner applies";
    premeasured->finishApply();
    EXPECT_EQ(premeasured->state(), State::Completed);
    premeasured->cancel();
    EXPECT_EQ(premeasured->state(), State::Completed) << "nothing to cancel after completion";
}

TEST_F(ReceiverProcessOnTheBench, StepsMeasureInTurnAndOnlyOneAtATime)
{
    const auto process = make(bothSteps);
    QSignalSpy delegated(process.get(), &ReceiverCalibrationProcess::sourcePowerMeasureRequested);
    process->measureCurrentStep();
    EXPECT_EQ(process->state(), State::Measuring);
    EXPECT_EQ(process->stepStatusAt(0), Status::InProgress);
    // The index may be moved during a measurement, but the request that follows is dropped without
    // an error and step 0 goes on undisturbed.
    process->setCurrentStepIndex(2);
    process->measureCurrentStep();
    EXPECT_EQ(process->stepStatusAt(2), Status::Pending) << "ignored while a step measures";
    ASSERT_TRUE(settle(*process));
    EXPECT_EQ(process->stepStatusAt(0), Status::Measured);
    EXPECT_EQ(process->state(), State::Ready);
    EXPECT_EQ(process->currentStepIndex(), 2) << "the index does not advance by itself";

    process->setCurrentStepIndex(1);
    process->measureCurrentStep();
    // The process does not measure source power through the controller. It emits this signal,
    // stays in Measuring and waits for completeDelegatedStep() or failDelegatedStep().
    ASSERT_EQ(delegated.count(), 1);
    EXPECT_EQ(delegated[0][0].toInt(), 1);
    EXPECT_EQ(delegated[0][1].toInt(), 1);
    EXPECT_EQ(process->stepStatusAt(1), Status::InProgress);
    EXPECT_EQ(process->state(), State::Measuring);
    process->completeDelegatedStep(1);
    EXPECT_EQ(process->stepStatusAt(1), Status::Measured);

    process->setCurrentStepIndex(2);
    process->measureCurrentStep();
    ASSERT_TRUE(settle(*process));
    EXPECT_EQ(process->measuredStepCount(), 3);
    EXPECT_TRUE(process->allMeasured());
    EXPECT_EQ(process->state(), State::ReadyToApply);
}

TEST_F(ReceiverProcessOnTheBench, FailuresAndCancellation)
{
    // An analyzer that is not connected.
    ReceiverCalibrationController bare(&trigger);
    ReceiverCalibrationProcess lonely(&bare, active(), bothSteps);
    // The failure is set within the call, so no waiting is needed, and the step falls back to
    // Pending so that it can be measured again.
    lonely.measureCurrentStep();
    EXPECT_EQ(lonely.state(), State::Failed);
    EXPECT_EQ(lonely.errorMessage(), "VNA is not connected.");
    EXPECT_EQ(lonely.stepStatusAt(0), Status::Pending);

    // A controller refusal carries the category's text.
    const auto busy = engine.performMeasureProcess(active(), 1, 0, Type::TestReceiver);
    ASSERT_TRUE(busy);
    const auto refused = make(bothSteps);
    refused->measureCurrentStep();
    EXPECT_EQ(refused->state(), State::Failed);
    EXPECT_EQ(refused->errorMessage(), "Cannot start a new measurement while one is already in progress.");
    EXPECT_EQ(refused->stepStatusAt(0), Status::Pending);
    // The controller is shared, so this measurement must end before a later step below can use it.
    ASSERT_TRUE(waitFinished(*busy, 30000));

    // A failed delegated step, then cancellation from Failed.
    const auto process = make(bothSteps);
    process->setCurrentStepIndex(1);
    process->measureCurrentStep();
    process->failDelegatedStep(1);
    EXPECT_EQ(process->state(), State::Failed);
    // The text counts steps from one: index 1 is reported as step 2.
    EXPECT_EQ(process->errorMessage(), "Measurement failed for step 2.");
    EXPECT_EQ(process->stepStatusAt(1), Status::Pending);
    // One whose sensor told why adds the cause.
    const auto told = make(bothSteps);
    told->setCurrentStepIndex(1);
    told->measureCurrentStep();
    told->failDelegatedStep(1, QStringLiteral("the power sensor read no power. Is it connected to that port?"));
    EXPECT_EQ(told->state(), State::Failed);
    EXPECT_EQ(told->errorMessage(),
              "Measurement failed for step 2: the power sensor read no power. Is it connected to that port?");
    // The spy is attached only now and so counts just the signals of cancel(). There is one for
    // each of the three steps, in order, though all of them are already Pending.
    QSignalSpy statuses(process.get(), &ReceiverCalibrationProcess::stepStatusChanged);
    process->cancel();
    EXPECT_EQ(process->state(), State::Cancelled);
    ASSERT_EQ(statuses.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statuses[i][0].toInt(), i);

    // After cancel() late results change nothing.
    const auto late = make(bothSteps);
    late->setCurrentStepIndex(1);
    late->measureCurrentStep();
    late->cancel();
    late->completeDelegatedStep(1);
    EXPECT_EQ(late->stepStatusAt(1), Status::Pending);
    EXPECT_EQ(late->state(), State::Cancelled);
    late->setCurrentStepIndex(0);
    late->measureCurrentStep();
    late->cancel();
    // Time itself under test: the step's measurement would have ended meanwhile.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(late->stepStatusAt(0), Status::Pending);
    EXPECT_EQ(late->state(), State::Cancelled);
}

TEST_F(ReceiverProcessOnTheBench, PointCountChangeInterruptsAStepAndIfBandwidthDoesNot)
{
    bench().setSpeedFactor(1.0);
    ASSERT_TRUE(waitFinished(stimulus()->requestSetIfbw(100)));
    const auto process = make(bothSteps);
    process->setCurrentStepIndex(2);
    process->measureCurrentStep();
    ASSERT_EQ(process->state(), State::Measuring);
    stimulus()->requestSetPointCount(points + 1);
    ASSERT_TRUE(settle(*process));
    EXPECT_EQ(process->state(), State::Failed);
    EXPECT_EQ(process->errorMessage(), "Measurement interrupted for step 3.");
    EXPECT_EQ(process->stepStatusAt(2), Status::Pending);
    EXPECT_TRUE(waitFor([&] { return ratio()->measurementMode() == 0; }, 5000)) << "the channel is restored";

    bench().setSpeedFactor(0.0);
    // A failed process can be used again: the current index is still 2, and measuring it leads
    // from Failed back to Measuring.
    process->measureCurrentStep();
    EXPECT_EQ(process->state(), State::Measuring);
    // Not waited for, so that the request is made while the step is measuring. Unlike the point
    // count, it must let the step end as Measured.
    stimulus()->requestSetIfbw(1000);
    ASSERT_TRUE(settle(*process));
    EXPECT_EQ(process->stepStatusAt(2), Status::Measured) << process->errorMessage().toStdString();
}

} // namespace
