// The potentiometers over the SDK's potentiometers control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>
#include <dud/devices/service/ipotentiometerscontrol.h>

#include <sdk/potentiometerscontrol.h>

namespace dud::devices::service {

// Ties the device layer's potentiometer interface to a ReacquiringControl rather than a plain SDK
// pointer, so the SDK control is locked for one use and may be absent.
class SdkPotentiometersControl : public IPotentiometersControl
{
public:
    explicit SdkPotentiometersControl(ReacquiringControl<sdk::service::IPotentiometersControl> control);

private:
    ReacquiringControl<sdk::service::IPotentiometersControl> m_control;
};

} // namespace dud::devices::service
