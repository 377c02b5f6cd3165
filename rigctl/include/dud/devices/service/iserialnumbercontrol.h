// The device layer's view of a service control.
#pragma once

namespace dud::devices::service {

class ISerialNumberControl
{
public:
    ISerialNumberControl() = default;
    ISerialNumberControl(const ISerialNumberControl&) = default;
    ISerialNumberControl& operator=(const ISerialNumberControl&) = default;
    virtual ~ISerialNumberControl() {}
};

} // namespace dud::devices::service
