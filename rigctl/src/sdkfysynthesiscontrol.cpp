#include <dud/devices/service/sdkfysynthesiscontrol.h>

namespace dud::devices::service {

SdkFySynthesisControl::SdkFySynthesisControl(ReacquiringControl<sdk::service::IFySynthesisControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
