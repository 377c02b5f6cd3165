// The FY factory power calibration over the SDK's control.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/fyfactorypowercalibrationcontrol.h>

namespace dud::devices::service {

// Keeps the SDK's factory power calibration control in a ReacquiringControl handed over at
// construction, and implements the observer's two calls, one ahead of the release of controls and
// one when they are available.
class SdkFyFactoryPowerCalibrationControl : public IControlLifecycleObserver
{
public:
    explicit SdkFyFactoryPowerCalibrationControl(
        ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl> control);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl> m_control;
};

} // namespace dud::devices::service
