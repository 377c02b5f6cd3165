// The synthesis of an Olp model over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olpsynthesiscontrol.h>

namespace dud::devices::service {

class SdkOlpSynthesisControl
{
public:
    explicit SdkOlpSynthesisControl(ReacquiringControl<sdk::service::IOlpSynthesisControl> control);

private:
    ReacquiringControl<sdk::service::IOlpSynthesisControl> m_control;
};

} // namespace dud::devices::service
