// The power bench with a channel controller, so the receiver calibration finds an active channel,
// and the quick receiver calibration the core plug-in would make for it.
#pragma once

#include "power_bench.h"

#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/power/receiverpowercalibration.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/traceviews/tracecontroller.h>

#include <QPointer>

#include <cmath>
#include <complex>

namespace power_test {

// The level of a wave read by a receiver, in dBm.
inline double dbm(std::complex<double> wave)
{
    return 20.0 * std::log10(std::abs(wave));
}

class ReceiverBench : public PowerBench
{
protected:
    using Process = ReceiverCalibrationProcess;
    using Config = ReceiverPowerCalibrationConfig;

    ReceiverBench()
    {
        if (!vna)
            return;
        controller.setPowerSensorsCollection(&sensors);
        controller.setup(vna->measurePlanFactory(), vna->constraints());
        calibration.setVnaDeviceView(vna.get());
    }

    void SetUp() override
    {
        PowerBench::SetUp();
        ASSERT_TRUE(active());
        ASSERT_TRUE(test::setLinearSweep(*active()->ratioMeasurement(), points, start, stop));
        ASSERT_TRUE(waitFinished(stimulus()->power()->requestSetPower(setPower)));
    }

    ~ReceiverBench() override
    {
        calibration.deinitialize();
        waitFinished(controller.requestClear(), 20000);
    }

    Channel* active() const { return controller.activeChannel(); }
    RatioMeasurement* ratio() const { return active()->ratioMeasurement(); }
    BaseFrequencyStimulus* stimulus() const
    {
        return qobject_cast<BaseFrequencyStimulus*>(active()->stimulusKeeper()->currentStimulus());
    }
    Config* config() { return calibration.configuration(); }

    // Configures and starts a calibration of the receivers of port `receiver` with `source` as source.
    bool startRun(Config::ReceiverSelection selection, int receiver = 0, int source = 1)
    {
        config()->setPowerSensor(sensor());
        config()->setReceiverSelection(selection);
        config()->setReceiverPortIndex(receiver);
        config()->setSourcePortIndex(source);
        calibration.initialize();
        calibration.startCalibration();
        return calibration.process() != nullptr;
    }

    // Measures one step and waits until the process no longer measures; true when it is measured.
    bool measure(int step)
    {
        QPointer<Process> process = calibration.process();
        if (!process)
            return false;
        process->setCurrentStepIndex(step);
        process->measureCurrentStep();
        const bool settled =
            waitFor([&] { return !process || process->state() != Process::State::Measuring; }, 30000);
        return settled && process && process->stepStatusAt(step) == Process::StepStatus::Measured;
    }

    bool sweepOnce()
    {
        return waitFinished(ratio()->requestWaitConfigured()) &&
               waitFinished(
                   trigger.requestExclusiveTrigger(active(), TriggerControl::ExclusiveRunMode::Immediate),
                   20000);
    }
    QList<std::complex<double>> receiver(const dud::id& type, int testPort, int activePort) const
    {
        const auto data = ratio()->data(MeasureParameter(type, vna::ScanPorts(testPort, activePort)));
        return *data;
    }
    // One sweep of R1 (port 1 as source) and T1 from port 2, corrected as the channel corrects them.
    std::pair<QList<std::complex<double>>, QList<std::complex<double>>> readReceivers()
    {
        TraceController* traces = active()->traceController();
        traces->removeAllTraces();
        const std::vector<TraceConfiguration> configurations{
            {constants::referenceReceiverTrace(), vna::ScanPorts(0, 0)},
            {constants::testReceiverTrace(), vna::ScanPorts(0, 1)}};
        traces->addTraces(configurations);
        EXPECT_TRUE(sweepOnce());
        return {receiver(constants::referenceRawType(), 0, 0), receiver(constants::testRawType(), 0, 1)};
    }

    static constexpr double setPower = -10.0;

    ChannelCollection collection;
    ChannelController controller{&trigger, &collection, nullptr, &undo};
    ReceiverPowerCalibration calibration{&sensors, &trigger, &controller};
};

} // namespace power_test
