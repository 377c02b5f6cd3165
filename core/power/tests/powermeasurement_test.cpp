// The power calibration step and controller measuring the source power of a port of the simulated
// analyzer with a simulated power sensor, against the bench's truth.
#include "power_bench.h"

#include <dud/core/calibrationworkflow/calibrationmeasurer.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/power/powercalibrationcontroller.h>
#include <dud/core/power/nopowerreadingerror.h>
#include <dud/core/power/powercalibrationstep.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <cmath>
#include <limits>

namespace {

using namespace power_test;
using PowerCode = PowerCalibrationController::ErrorCode;

TEST(PowerCalibrationStep, NewStepNameRangeAndPowerConversion)
{
    // Ports are counted from zero in code and from one in names: index 0 is shown as "Port 1".
    PowerCalibrationStep step(0);
    EXPECT_EQ(step.name(), QStringLiteral("Port 1"));
    EXPECT_FALSE(step.isMeasured());
    EXPECT_FALSE(step.inProgress());
    step.cancel(); // not in progress: nothing
    EXPECT_FALSE(step.inProgress());
    EXPECT_EQ(step.measurementRange().min, 0.0);
    EXPECT_EQ(step.measurementRange().max, std::numeric_limits<double>::max());
    ASSERT_EQ(step.paramsToMeasure().size(), 1u);
    EXPECT_EQ(step.paramsToMeasure()[0], MeasureParameter(constants::powerType(), vna::ScanPorts(0, 0)));
    EXPECT_EQ(PowerCalibrationStep::toDbm(0.0), -300.0);
    // Tiny powers are replaced by -300, not converted: the plain formula would give about -80 dBm
    // for 9.9e-12 W.
    EXPECT_EQ(PowerCalibrationStep::toDbm(9.9e-12), -300.0);
    EXPECT_DOUBLE_EQ(PowerCalibrationStep::toDbm(1e-3), 0.0);
    // 10 * log10(1000 * P) with P in watts: 1e-2 W is 10 mW, hence 10 dBm.
    EXPECT_DOUBLE_EQ(PowerCalibrationStep::toDbm(1e-2), 10.0);
}

// Adds a controller wired to the fixture's analyzer and sensor. As a member of the derived class
// it is destroyed before the base destructor shuts down the trigger it points to.
class PowerMeasurementTest : public PowerBench
{
protected:
    PowerMeasurementTest()
    {
        controller.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
        controller.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));
    }

    // Measures the port and waits for the stored data.
    bool measure(int port)
    {
        // False covers a refused start, a run that exceeds the time limit and a cancelled one. Qt
        // also marks a future that ended with an exception as cancelled, so a failed reading gives
        // false too.
        const auto started = controller.performMeasureProcess(channel.get(), port);
        if (!started)
            return false;
        QFuture<void> future = *started;
        return waitFinished(future, 20000) && !future.isCanceled();
    }
    PowerCalibrationPortData portData(int index) const
    {
        // The index is a position in the record, not a port number; the two differ once a port has
        // been measured again. It needs an existing record, and at() throws when the position is
        // out of range.
        return controller.makePowerCalibrationData(channel.get())->ports.at(static_cast<std::size_t>(index));
    }

    PowerCalibrationController controller{&trigger};
};

TEST_F(PowerMeasurementTest, OneDbmValuePerPointEqualToWhatTheSensorAbsorbs)
{
    // Taking the truth also empties it, so this first call discards earlier readings and the later
    // one returns just those of this measurement.
    device()->takeTruth();
    ASSERT_TRUE(measure(0));
    const auto data = controller.makePowerCalibrationData(channel.get());
    ASSERT_TRUE(data);
    ASSERT_EQ(data->ports.size(), 1u);
    const PowerCalibrationPortData& port = data->ports[0];
    EXPECT_EQ(port.port, 0);
    ASSERT_EQ(port.measuredPower.size(), points);
    ASSERT_EQ(port.frequencies.size(), points);
    const auto frequencies = test::linearPoints(points, start, stop);
    const auto truth = device()->takeTruth();
    ASSERT_EQ(truth.size(), static_cast<std::size_t>(points)) << "one reading per point";
    for (int i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(port.frequencies[i], frequencies[static_cast<std::size_t>(i)]);
        EXPECT_DOUBLE_EQ(truth[static_cast<std::size_t>(i)].first, port.frequencies[i]);
        // Each truth entry pairs a frequency with a power in watts. Converting here instead of
        // through toDbm() lets an error in that function show up as a mismatch.
        const double trueDbm = 10.0 * std::log10(1000.0 * truth[static_cast<std::size_t>(i)].second);
        EXPECT_NEAR(port.measuredPower[i], trueDbm, devices::sim::SimAccessories::kSensorAccuracyDb);
        EXPECT_GT(trueDbm, -30.0) << "the source really drives the sensor";
    }
}

TEST_F(PowerMeasurementTest, ChecksComeInTheirOrder)
{
    PowerCalibrationController bare(&trigger);
    // Unknown stands for "no error" here: the lambda returns it when the measurement did start.
    const auto code = [&](PowerCalibrationController& c, int port) {
        const auto result = c.performMeasureProcess(channel.get(), port);
        return result ? PowerCode::Unknown : result.error().value();
    };
    // Neither device is set, so the code returned shows which check comes first.
    EXPECT_EQ(code(bare, 0), PowerCode::NoVnaDevice) << "not NoPowerSensor";
    bare.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
    EXPECT_EQ(code(bare, 0), PowerCode::NoPowerSensor);
    EXPECT_EQ(bare.vnaDevice()->get(), vna.get());
    EXPECT_EQ(code(controller, -1), PowerCode::InvalidPortIndex);
    // Valid indexes run from 0 to portsCount() - 1, so the count itself is the first one refused.
    EXPECT_EQ(code(controller, vna->constraints().portsCount()), PowerCode::InvalidPortIndex);
    EXPECT_EQ(controller.makePowerCalibrationData(channel.get()).error().value(), PowerCode::DataUnavailable)
        << "failed checks create no record";
    EXPECT_EQ(PowerCalibrationController::Error(PowerCode::NoPowerSensor).code.message(),
              "No power sensor associated with the calibration controller.");

    // A second measurement of the same channel, even of another port, waits for the first.
    const auto first = controller.performMeasureProcess(channel.get(), 0);
    ASSERT_TRUE(first);
    // The second start is refused at once, not queued, and the running measurement goes on.
    EXPECT_EQ(code(controller, 1), PowerCode::MeasurementInProgress);
    QFuture<void> running = *first;
    // Waited for so that the measurement does not run on while the fixture is torn down.
    EXPECT_TRUE(waitFinished(running, 20000));
}

TEST_F(PowerMeasurementTest, PortMeasuredAgainMovesToTheEndAndStimulusChangesDecide)
{
    // The sensor goes to each port measured.
    const auto sensorAt = [&](int port) {
        ASSERT_TRUE(bench().accessories().attachSensor(devices::sim::SimAccessories::sensorSerial(0), port));
    };
    // The sensor has to be moved before each measurement, since a port without it yields no
    // reading. The record's order goes from [1] to [1, 0] to [0, 1]: the repeated port replaces
    // its old entry and is appended.
    sensorAt(1);
    ASSERT_TRUE(measure(1));
    sensorAt(0);
    ASSERT_TRUE(measure(0));
    sensorAt(1);
    ASSERT_TRUE(measure(1));
    const auto data = controller.makePowerCalibrationData(channel.get());
    ASSERT_EQ(data->ports.size(), 2u);
    EXPECT_EQ(data->ports[0].port, 0);
    EXPECT_EQ(data->ports[1].port, 1);

    auto* sweep = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(sweep, nullptr);
    ASSERT_TRUE(waitFinished(sweep->requestSetIfbw(1000)));
    EXPECT_TRUE(controller.makePowerCalibrationData(channel.get())) << "IF bandwidth keeps the points";
    // 13 points no longer match the 11 stored values, whereas the bandwidth change left the
    // frequencies as they were.
    ASSERT_TRUE(waitFinished(sweep->requestSetPointCount(points + 2)));
    EXPECT_FALSE(controller.makePowerCalibrationData(channel.get())) << "new points drop the record";
}

// A port the sensor is not connected to delivers no power to it: "no power" (-300 dBm) is no
// reading, so the measurement fails and the port keeps nothing.
TEST_F(PowerMeasurementTest, APortWithoutTheSensorFailsAndStoresNothing)
{
    // Gives the record one good port first, so the end of the test can show that the failure
    // leaves it alone.
    ASSERT_TRUE(measure(0));
    const auto started = controller.performMeasureProcess(channel.get(), 1);
    // The start itself succeeds: the missing power is found only while measuring and is reported
    // through the future.
    ASSERT_TRUE(started);
    QFuture<void> future = *started;
    ASSERT_TRUE(waitFinished(future, 20000));
    // Stays -1 if nothing is thrown, which makes the check below fail.
    int port = -1;
    try {
        // The future has already finished; this call is made because it rethrows the exception
        // stored in it.
        future.waitForFinished();
    } catch (const NoPowerReadingError& error) {
        port = error.port();
    }
    EXPECT_EQ(port, 1);
    const auto data = controller.makePowerCalibrationData(channel.get());
    ASSERT_TRUE(data);
    ASSERT_EQ(data->ports.size(), 1u);
    EXPECT_EQ(data->ports[0].port, 0);
}

TEST_F(PowerMeasurementTest, CancellationKeepsEarlierDataAndSettingsDropRecords)
{
    ASSERT_TRUE(measure(0));
    const QList<double> before = portData(0).measuredPower;
    auto started = controller.performMeasureProcess(channel.get(), 0);
    ASSERT_TRUE(started);
    QFuture<void> future = *started;
    // Copies of a QFuture share one state, so cancelling this copy cancels the measurement itself.
    future.cancel();
    waitFinished(future, 20000);
    EXPECT_TRUE(future.isCanceled());
    ASSERT_EQ(controller.makePowerCalibrationData(channel.get())->ports.size(), 1u);
    EXPECT_EQ(portData(0).measuredPower, before);

    controller.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));
    EXPECT_FALSE(controller.makePowerCalibrationData(channel.get())) << "the same sensor again drops records";

    controller.finalizeChannelNow(channel.get());
    // No record and an empty record are different results: here the call returns an error, while
    // after suppressNextChannelFinalize() it returns data with no ports.
    EXPECT_FALSE(controller.makePowerCalibrationData(channel.get()));
    controller.suppressNextChannelFinalize(channel.get());
    EXPECT_TRUE(controller.makePowerCalibrationData(channel.get())->ports.empty());

    // The channel going in the middle of a measurement takes its record with it; the
    // measurement ends without data.
    const auto interrupted = controller.performMeasureProcess(channel.get(), 0);
    ASSERT_TRUE(interrupted);
    // Destroys the channel while its measurement is pending; the fixture's destructor then finds
    // the pointer already null.
    channel.reset();
    QFuture<void> last = *interrupted;
    // The future must still finish without its channel, or code waiting on it would hang.
    EXPECT_TRUE(waitFinished(last, 20000));
    EXPECT_TRUE(last.isCanceled());
}

} // namespace
