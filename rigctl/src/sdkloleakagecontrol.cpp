#include <dud/devices/service/sdkloleakagecontrol.h>

namespace dud::devices::service {

SdkLoLeakageControl::SdkLoLeakageControl(ReacquiringControl<sdk::service::ILoLeakageControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
