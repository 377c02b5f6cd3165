/*
 * Offers one ReacquiringControl as a QObject: users take locked access per use through lock(), and
 * two signals tell them when the control is about to go and when it is back.
 */
#include <dud/rigctl/sdkcalibrationcontrolhandle.h>

namespace dud::devices::service {

SdkCalibrationControlHandle::SdkCalibrationControlHandle(ReacquiringControl<Controller> control,
                                                         QObject* parent)
    : QObject(parent), m_control(std::move(control))
{}

sdk::ControlHandle<SdkCalibrationControlHandle::Controller>::Locked SdkCalibrationControlHandle::lock() const
{
    return m_control.lock();
}

// Directly connected slots run inside this emit, so they have finished letting go by the time this
// method returns.
void SdkCalibrationControlHandle::onControlsAboutToBeReleased()
{
    emit controlsAboutToBeReleased();
}

void SdkCalibrationControlHandle::onControlsAvailable()
{
    emit controlsAvailable();
}

} // namespace dud::devices::service

#include <dud/rigctl/moc_sdkcalibrationcontrolhandle.cpp>
