#include <dud/devices/service/sdkvu371synthesiscontrol.h>

namespace dud::devices::service {

SdkVu371SynthesisControl::SdkVu371SynthesisControl(ReacquiringControl<sdk::service::IWD371SynthesisControl> control)
    : m_control(std::move(control))
{
}

} // namespace dud::devices::service
