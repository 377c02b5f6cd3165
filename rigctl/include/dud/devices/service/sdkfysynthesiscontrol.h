// The FY synthesis over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olpsynthesiscontrol.h>

namespace dud::devices::service {

class SdkFySynthesisControl
{
public:
    explicit SdkFySynthesisControl(ReacquiringControl<sdk::service::IFySynthesisControl> control);

private:
    ReacquiringControl<sdk::service::IFySynthesisControl> m_control;
};

} // namespace dud::devices::service
