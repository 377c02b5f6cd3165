#include <dud/devices/service/sdkolpsynthesiscontrol.h>

namespace dud::devices::service {

SdkOlpSynthesisControl::SdkOlpSynthesisControl(ReacquiringControl<sdk::service::IOlpSynthesisControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
