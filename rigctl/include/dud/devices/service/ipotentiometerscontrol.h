// The device layer's view of a service control.
#pragma once

namespace dud::devices::service {

class IPotentiometersControl
{
public:
    IPotentiometersControl() = default;
    IPotentiometersControl(const IPotentiometersControl&) = default;
    IPotentiometersControl& operator=(const IPotentiometersControl&) = default;
    virtual ~IPotentiometersControl() {}
};

} // namespace dud::devices::service
