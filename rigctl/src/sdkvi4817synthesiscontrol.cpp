#include <dud/devices/service/sdkvi4817synthesiscontrol.h>

namespace dud::devices::service {

SdkVi4817SynthesisControl::SdkVi4817SynthesisControl(
    ReacquiringControl<sdk::service::IVi4817SynthesisControl> control)
    : m_control(std::move(control))
{}

} // namespace dud::devices::service
