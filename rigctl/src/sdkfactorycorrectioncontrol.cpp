#include <dud/devices/service/sdkfactorycorrectioncontrol.h>

namespace dud::devices::service {

SdkFactoryCorrectionControl::SdkFactoryCorrectionControl(ReacquiringControl<sdk::IFactoryCorrectionControl> control)
    : m_control(std::move(control))
{
}

void SdkFactoryCorrectionControl::onControlsAboutToBeReleased()
{
}

void SdkFactoryCorrectionControl::onControlsAvailable()
{
}

} // namespace dud::devices::service
