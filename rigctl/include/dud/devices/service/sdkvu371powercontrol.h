// The VU371 power control over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vu371powercontrol.h>

namespace dud::devices::service {

class SdkVu371PowerControl
{
public:
    explicit SdkVu371PowerControl(ReacquiringControl<sdk::service::IWD371PowerControl> control);

private:
    ReacquiringControl<sdk::service::IWD371PowerControl> m_control;
};

} // namespace dud::devices::service
