// The quick source-power calibration on the power bench: a channel controller with its active channel,
// the calibration keeper and the quick calibration the core plug-in would make, with helpers that run
// a calibration to Apply and read what the bench's first sensor truly absorbs.
#pragma once

#include "power_bench.h"

#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/power/basicpowercalibration.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>

#include <QSignalSpy>

#include <cmath>

namespace power_test {

class QuickPowerCalibrationTest : public PowerBench
{
protected:
    using Config = BasicPowerCalibrationConfig;
    using Process = BasicPowerCalibrationProcess;

    QuickPowerCalibrationTest()
    {
        if (!vna)
            return;
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        keeper.setVnaDeviceView(vna.get());
    }
    ~QuickPowerCalibrationTest() override
    {
        calibration.deinitialize();
        // Time itself: the work the end queued runs before the bench goes.
        waitFor([] { return false; }, 10);
    }

    void SetUp() override
    {
        PowerBench::SetUp();
        ASSERT_TRUE(active());
        ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), sweepPoints, start, stop));
        ASSERT_TRUE(waitFinished(selector()->requestSetPower(setPower)));
        ASSERT_TRUE(waitFinished(active()->ratioMeasurement()->requestWaitConfigured(), 20000));
        config()->setPowerSensor(sensor());
        calibration.initialize();
    }

    Channel* active() const { return controller.activeChannel(); }
    Config* config() { return keeper.configuration(); }
    PowerSelector* selector() const
    {
        return static_cast<BaseFrequencyStimulus*>(active()->stimulusKeeper()->currentStimulus())->power();
    }
    PowerCorrectionManager* manager() const { return active()->ratioMeasurement()->powerCorrectionManager(); }

    // Runs a calibration to the point where it waits for Apply.
    bool runToReady()
    {
        calibration.startCalibration();
        return waitFor(
            [&] { return calibration.process() && calibration.process()->state() == Process::ReadyToApply; },
            60000);
    }
    bool apply()
    {
        if (!calibration.process())
            return false;
        calibration.process()->applyCorrection();
        return waitFor([&] { return calibration.state() == QuickCalibration::Configuration; });
    }
    // What the sensor at the port truly absorbs at each point of one sweep, in dBm.
    std::vector<double> absorbedDbm(int port)
    {
        PowerCalibrationController measurer(&trigger);
        measurer.setVnaDevice(PowerCalibrationController::VnaAssociation(vna.get()));
        measurer.setPowerSensor(PowerCalibrationController::SensorAssociation(sensor()));
        device()->takeTruth();
        const auto started = measurer.performMeasureProcess(active(), port);
        EXPECT_TRUE(started);
        if (!started || !waitFinished(*started, 30000))
            return {};
        std::vector<double> dbm;
        for (const auto& [f, watts] : device()->takeTruth())
            dbm.push_back(10.0 * std::log10(1000.0 * watts));
        return dbm;
    }
    // The result of one Check Power.
    std::optional<std::pair<bool, double>> checkPower()
    {
        QSignalSpy done(&calibration, &BasicPowerCalibration::checkPowerCompleted);
        calibration.checkPower();
        if (!waitFor([&] { return done.size() == 1; }, 30000))
            return std::nullopt;
        return std::make_pair(done[0][0].toBool(), done[0][2].toDouble());
    }
    void expectAllNear(const std::vector<double>& values, double expected, double tolerance)
    {
        ASSERT_EQ(values.size(), static_cast<std::size_t>(sweepPoints));
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], expected, tolerance) << "point " << i;
    }

    static constexpr int sweepPoints = 201;
    static constexpr double setPower = -10.0;

    ChannelCollection channels;
    ChannelController controller{&trigger, &channels, nullptr, &undo};
    PowerCalibrationKeeper keeper{&sensors, nullptr};
    BasicPowerCalibration calibration{&keeper, &trigger, &controller};
};

} // namespace power_test
