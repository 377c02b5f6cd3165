// The module temperatures over the SDK's temperature control.
#pragma once

#include <QObject>

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/temperature.h>

namespace dud::devices::service {

// Pairs a QObject with the lifecycle callbacks around one SDK control. QObject must stay the first
// base, because moc requires that under multiple inheritance. A parent, when given, deletes this
// object.
class SdkTemperatureControl : public QObject, public IControlLifecycleObserver
{
    Q_OBJECT
public:
    explicit SdkTemperatureControl(ReacquiringControl<sdk::ITemperatureControl> control, QObject* parent = nullptr);

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::ITemperatureControl> m_control;
};

} // namespace dud::devices::service
