#include <dud/devices/service/sdksystemtermscontrol.h>

namespace dud::devices::service {

SdkSystemTermsControl::SdkSystemTermsControl(ReacquiringControl<sdk::service::ISystemTermsControl> control)
    : m_control(std::move(control))
{
}

void SdkSystemTermsControl::onControlsAboutToBeReleased()
{
}

void SdkSystemTermsControl::onControlsAvailable()
{
}

} // namespace dud::devices::service
