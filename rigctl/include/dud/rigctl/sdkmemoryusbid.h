// The USB identity over the SDK's USB-id control.
#pragma once

#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/iusbidcontrol.h>

#include <sdk/memoryusbidcontrol.h>

namespace dud::devices::service {

// Adapts the SDK's USB-id control to IUsbIdControl. It keeps no id of its own, only a reacquiring
// handle, so no method may assume that the SDK control is there.
class SdkMemoryUsbId : public IUsbIdControl
{
public:
    explicit SdkMemoryUsbId(ReacquiringControl<sdk::service::IMemoryUsbIdControl> control);

    UsbId usbId() override;
    std::vector<UsbId> compatibleUsbIds() override;
    bool writeUsbId(const UsbId& id) override;

private:
    ReacquiringControl<sdk::service::IMemoryUsbIdControl> m_control;
};

} // namespace dud::devices::service
