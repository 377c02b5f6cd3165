// The LO-leakage calibration over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/loleakagecontrol.h>

namespace dud::devices::service {

class SdkLoLeakageControl
{
public:
    explicit SdkLoLeakageControl(ReacquiringControl<sdk::service::ILoLeakageControl> control);

private:
    ReacquiringControl<sdk::service::ILoLeakageControl> m_control;
};

} // namespace dud::devices::service
