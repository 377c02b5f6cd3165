// The device layer's view of a service control.
#pragma once

namespace dud::devices::service {

class IUsbIdControl
{
public:
    IUsbIdControl() = default;
    IUsbIdControl(const IUsbIdControl&) = default;
    IUsbIdControl& operator=(const IUsbIdControl&) = default;
    virtual ~IUsbIdControl() {}
};

} // namespace dud::devices::service
