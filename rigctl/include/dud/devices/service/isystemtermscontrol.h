// The device layer's view of a service control.
#pragma once

namespace dud::devices::service {

class ISystemTermsControl
{
public:
    ISystemTermsControl() = default;
    ISystemTermsControl(const ISystemTermsControl&) = default;
    ISystemTermsControl& operator=(const ISystemTermsControl&) = default;
    virtual ~ISystemTermsControl() {}
};

} // namespace dud::devices::service
