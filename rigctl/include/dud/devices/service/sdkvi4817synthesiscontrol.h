// The Vi4817 synthesis over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vi4817synthesiscontrol.h>

namespace dud::devices::service {

class SdkVi4817SynthesisControl
{
public:
    explicit SdkVi4817SynthesisControl(ReacquiringControl<sdk::service::IVi4817SynthesisControl> control);

private:
    ReacquiringControl<sdk::service::IVi4817SynthesisControl> m_control;
};

} // namespace dud::devices::service
