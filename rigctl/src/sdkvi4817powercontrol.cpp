#include <dud/devices/service/sdkvi4817powercontrol.h>

namespace dud::devices::service {

SdkVi4817PowerControl::SdkVi4817PowerControl(ReacquiringControl<sdk::service::IVi4817PowerModuleControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
