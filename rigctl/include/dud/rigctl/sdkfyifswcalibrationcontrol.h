// The FY IF-switch calibration over the SDK's control: its frequency plan, and saves of new IF-switch
// tables whose start, progress, end and failure reach the device layer's observers.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/writeobserverregistry.h>

#include <sdk/fyifswcalibrationcontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkFyIfswCalibrationControl : public IControlLifecycleObserver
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
        WriteObserverAdapter<sdk::service::IFyIfswCalibrationControl::Observer, Observer>;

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

    struct IfswCoefficients
    {
        double c0 = 0;
        double c1 = 0;
        double c2 = 0;
    };
    struct IfswCalibrationData
    {
        std::vector<double> frequencies; // Hz
        std::vector<IfswCoefficients> frequencyTable1;
        std::vector<IfswCoefficients> auxTable1;
        std::vector<IfswCoefficients> frequencyTable2;
        std::vector<IfswCoefficients> auxTable2;
        std::vector<IfswCoefficients> frequencyTable3;
        std::vector<IfswCoefficients> auxTable3;
    };

    explicit SdkFyIfswCalibrationControl(ReacquiringControl<sdk::service::IFyIfswCalibrationControl> control);
    ~SdkFyIfswCalibrationControl() override;

    // No segments without the control.
    FrequencyPlan frequencyPlan() const;
    // Returns at once; the outcome reaches the observers. Without the control the data is dropped.
    void saveCalibrationData(IfswCalibrationData data);
    // Null and already registered observers are ignored.
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IFyIfswCalibrationControl> m_control;
    WriteObserverRegistry<sdk::service::IFyIfswCalibrationControl, Observer, SdkObserverAdapter> m_observers;
};

} // namespace dud::devices::service
