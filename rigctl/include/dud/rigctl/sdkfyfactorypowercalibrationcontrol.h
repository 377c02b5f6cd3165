// The FY factory power calibration over the SDK's control: its frequency plan, and saves of a new power
// calibration whose start, progress, end and failure reach the device layer's observers.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/writeobserverregistry.h>

#include <sdk/fyfactorypowercalibrationcontrol.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkFyFactoryPowerCalibrationControl : public IControlLifecycleObserver
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onWriteStarted() = 0;
        virtual void onWriteProgress(std::uint32_t percent) = 0;
        virtual void onWriteFinished() = 0;
        // 0 to 3.
        virtual void onWriteFailed(std::int32_t code) = 0;
    };
    using SdkObserverAdapter =
        WriteObserverAdapter<sdk::service::IFyFactoryPowerCalibrationControl::Observer, Observer>;

    struct FrequencyPlan
    {
        struct Segment
        {
            double start = 0;
            double stop = 0;
            std::int32_t points = 0;
        };
        std::vector<Segment> segments;
    };

    struct PowerCalPoint
    {
        double frequency = 0; // Hz
        float power = 0;
        float refLevel = 0;
        std::uint8_t pwrCode = 0;
        std::uint8_t codeNext = 0;
        float refNext = 0;
        std::uint8_t codePrev = 0;
        float refPrev = 0;
        float refAttStep = 0;
    };

    explicit SdkFyFactoryPowerCalibrationControl(
        ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl> control);
    ~SdkFyFactoryPowerCalibrationControl() override;

    // No segments without the control.
    FrequencyPlan frequencyPlan() const;
    // Returns at once; the outcome reaches the observers. Without the control the points are dropped.
    void saveCalibrationData(std::chrono::sys_seconds time, double value, std::vector<PowerCalPoint> points);
    // Null and already registered observers are ignored.
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl> m_control;
    WriteObserverRegistry<sdk::service::IFyFactoryPowerCalibrationControl, Observer, SdkObserverAdapter>
        m_observers;
};

} // namespace dud::devices::service
