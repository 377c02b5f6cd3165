#include <dud/devices/service/sdkpotentiometerscontrol.h>

namespace dud::devices::service {

SdkPotentiometersControl::SdkPotentiometersControl(ReacquiringControl<sdk::service::IPotentiometersControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
