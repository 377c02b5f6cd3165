#include <dud/devices/service/sdkvu371powercontrol.h>

namespace dud::devices::service {

SdkVu371PowerControl::SdkVu371PowerControl(ReacquiringControl<sdk::service::IWD371PowerControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
