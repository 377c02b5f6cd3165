// The Vi4817 power module over the SDK's control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/vi4817powermodulecontrol.h>

namespace dud::devices::service {

class SdkVi4817PowerControl
{
public:
    explicit SdkVi4817PowerControl(ReacquiringControl<sdk::service::IVi4817PowerModuleControl> control);

private:
    ReacquiringControl<sdk::service::IVi4817PowerModuleControl> m_control;
};

} // namespace dud::devices::service
