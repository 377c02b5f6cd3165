// The VU371 synthesis over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vu371synthesiscontrol.h>

namespace dud::devices::service {

class SdkVu371SynthesisControl
{
public:
    explicit SdkVu371SynthesisControl(ReacquiringControl<sdk::service::IWD371SynthesisControl> control);

private:
    ReacquiringControl<sdk::service::IWD371SynthesisControl> m_control;
};

} // namespace dud::devices::service
