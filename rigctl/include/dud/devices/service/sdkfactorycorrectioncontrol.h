// The factory corrections over the SDK's control.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/factorycorrectioncontrol.h>

namespace dud::devices::service {

// Holds the SDK's factory correction control in a ReacquiringControl taken by value, and as a
// lifecycle observer receives one call before controls are released and one when they are
// available.
class SdkFactoryCorrectionControl : public IControlLifecycleObserver
{
public:
    explicit SdkFactoryCorrectionControl(ReacquiringControl<sdk::IFactoryCorrectionControl> control);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::IFactoryCorrectionControl> m_control;
};

} // namespace dud::devices::service
