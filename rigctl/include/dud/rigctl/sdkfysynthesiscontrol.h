// The FY synthesis over the SDK's control. Every value is read from the SDK control at the call; without a
// control, queries give their defaults and setters do nothing.
#pragma once

#include <dud/devices/reacquiringcontrol.h>

#include <sdk/olpsynthesiscontrol.h>

#include <cstdint>
#include <vector>

namespace dud::devices::service {

class SdkFySynthesisControl
{
public:
    explicit SdkFySynthesisControl(ReacquiringControl<sdk::service::IFySynthesisControl> control);
    // Both copy: a moved-from wrapper still works.
    SdkFySynthesisControl(const SdkFySynthesisControl& other);
    SdkFySynthesisControl(SdkFySynthesisControl&& other);
    SdkFySynthesisControl& operator=(const SdkFySynthesisControl&) = delete;
    SdkFySynthesisControl& operator=(SdkFySynthesisControl&&) = delete;
    ~SdkFySynthesisControl();

    void enableManualIf(bool value);
    bool manualIfEnabled() const;
    void setSelectedIf(int value);
    int selectedIf() const;
    std::vector<double> supportedIfs() const;

private:
    ReacquiringControl<sdk::service::IFySynthesisControl> m_control;
};

} // namespace dud::devices::service
