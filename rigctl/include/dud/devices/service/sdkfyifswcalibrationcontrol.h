// The FY IF-switch calibration over the SDK's control.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/fyifswcalibrationcontrol.h>

namespace dud::devices::service {

// Wraps the SDK's IFyIfswCalibrationControl in a ReacquiringControl member and overrides both
// lifecycle calls, so it can react before controls are released and when they become available.
class SdkFyIfswCalibrationControl : public IControlLifecycleObserver
{
public:
    explicit SdkFyIfswCalibrationControl(ReacquiringControl<sdk::service::IFyIfswCalibrationControl> control);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IFyIfswCalibrationControl> m_control;
};

} // namespace dud::devices::service
