#include <dud/devices/service/sdkserialnumbercontrol.h>

namespace dud::devices::service {

SdkSerialNumberControl::SdkSerialNumberControl(ReacquiringControl<sdk::service::IMemorySerialNumberControl> control)
    : m_control(std::move(control))
{
}

void SdkSerialNumberControl::onControlsAboutToBeReleased()
{
}

void SdkSerialNumberControl::onControlsAvailable()
{
}

} // namespace dud::devices::service
