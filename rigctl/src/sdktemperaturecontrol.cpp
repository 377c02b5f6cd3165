#include <dud/devices/service/sdktemperaturecontrol.h>

namespace dud::devices::service {

SdkTemperatureControl::SdkTemperatureControl(ReacquiringControl<sdk::ITemperatureControl> control, QObject* parent)
    : QObject(parent)
    , m_control(std::move(control))
{
}

void SdkTemperatureControl::onControlsAboutToBeReleased()
{
}

void SdkTemperatureControl::onControlsAvailable()
{
}

} // namespace dud::devices::service
