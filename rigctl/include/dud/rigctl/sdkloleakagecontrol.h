// LO-leakage compensation over the SDK's control. Every value is read from the SDK control at the call;
// without a control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/loleakagecontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkLoLeakageControl
{
public:
    explicit SdkLoLeakageControl(ReacquiringControl<sdk::service::ILoLeakageControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkLoLeakageControl(const SdkLoLeakageControl& other);
    SdkLoLeakageControl(SdkLoLeakageControl&& other);
    SdkLoLeakageControl& operator=(const SdkLoLeakageControl&) = delete;
    SdkLoLeakageControl& operator=(SdkLoLeakageControl&&) = delete;
    ~SdkLoLeakageControl();

    bool isEnabled() const;
    void setEnabled(bool value);

private:
    ReacquiringControl<sdk::service::ILoLeakageControl> m_control;
};

} // namespace dud::devices::service
