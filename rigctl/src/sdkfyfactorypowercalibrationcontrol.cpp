#include <dud/devices/service/sdkfyfactorypowercalibrationcontrol.h>

namespace dud::devices::service {

SdkFyFactoryPowerCalibrationControl::SdkFyFactoryPowerCalibrationControl(
    ReacquiringControl<sdk::service::IFyFactoryPowerCalibrationControl> control)
    : m_control(std::move(control))
{}

void SdkFyFactoryPowerCalibrationControl::onControlsAboutToBeReleased() {}

void SdkFyFactoryPowerCalibrationControl::onControlsAvailable() {}

} // namespace dud::devices::service
