// The serial number over the SDK's serial-number control.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/devices/service/iserialnumbercontrol.h>

#include <sdk/memoryserialnumbercontrol.h>

namespace dud::devices::service {

// Joins the serial-number interface and the lifecycle callbacks in one object, so the holder of
// the SDK control is itself told when controls are about to go and when they are back.
class SdkSerialNumberControl : public ISerialNumberControl, public IControlLifecycleObserver
{
public:
    explicit SdkSerialNumberControl(ReacquiringControl<sdk::service::IMemorySerialNumberControl> control);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IMemorySerialNumberControl> m_control;
};

} // namespace dud::devices::service
