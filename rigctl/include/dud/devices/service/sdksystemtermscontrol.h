// The system terms over the SDK's system-terms control.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/devices/service/isystemtermscontrol.h>

#include <sdk/systemtermscontrol.h>

namespace dud::devices::service {

// Holds the SDK control behind the system-terms interface. A save returns before its outcome is
// known, so controls can be released between the call and its last report; the lifecycle callbacks
// tell this object of that.
class SdkSystemTermsControl : public ISystemTermsControl, public IControlLifecycleObserver
{
public:
    explicit SdkSystemTermsControl(ReacquiringControl<sdk::service::ISystemTermsControl> control);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::ISystemTermsControl> m_control;
};

} // namespace dud::devices::service
