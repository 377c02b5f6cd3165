#include <dud/devices/service/sdkfyifswcalibrationcontrol.h>

namespace dud::devices::service {

SdkFyIfswCalibrationControl::SdkFyIfswCalibrationControl(
    ReacquiringControl<sdk::service::IFyIfswCalibrationControl> control)
    : m_control(std::move(control))
{}

void SdkFyIfswCalibrationControl::onControlsAboutToBeReleased() {}

void SdkFyIfswCalibrationControl::onControlsAvailable() {}

} // namespace dud::devices::service
