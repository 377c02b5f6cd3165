// One calibration controller of an analyzer (receiver or power calibration), reached again after every
// reconnection, with the device layer's lifecycle notifications as signals.
#pragma once

#include <QObject>

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>

#include <sdk/calibrations/calibrationinterfaces.h>

namespace dud::devices::service {

class SdkCalibrationControlHandle : public QObject, public IControlLifecycleObserver
{
    Q_OBJECT
public:
    using Controller = sdk::service::calibrations::ICalibrationController;

    explicit SdkCalibrationControlHandle(ReacquiringControl<Controller> control, QObject* parent = nullptr);

    // The controller for the length of one use; empty while the analyzer has none.
    sdk::ControlHandle<Controller>::Locked lock() const;

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

signals:
    void controlsAboutToBeReleased();
    void controlsAvailable();

private:
    ReacquiringControl<Controller> m_control;
};

} // namespace dud::devices::service
