/*
 * Turns the SDK controller's observer callbacks into Qt signals and keeps the observer registered
 * as controls come and go. The handle's two signals drive attach() and detach().
 */
#include <dud/rigctl/sdkcalibrationcontrolwatcher.h>

namespace dud::devices::service {

SdkCalibrationControlWatcher::SdkObserver::SdkObserver(SdkCalibrationControlWatcher* watcher)
    : m_watcher(watcher)
{}

void SdkCalibrationControlWatcher::SdkObserver::unitStatusChanged(
    sdk::service::calibrations::ICalibrationUnit*)
{
    emit m_watcher->unitStatusChanged();
}

void SdkCalibrationControlWatcher::SdkObserver::saveProgressChanged(
    sdk::service::calibrations::ICalibrationUnit*, const sdk::service::calibrations::SaveProgress& progress)
{
    emit m_watcher->saveProgressChanged(percentOf(progress.done, progress.total));
}

void SdkCalibrationControlWatcher::SdkObserver::configurationChanged()
{
    emit m_watcher->configurationChanged();
}

SdkCalibrationControlWatcher::SdkCalibrationControlWatcher(SdkCalibrationControlHandle& handle,
                                                           QObject* parent)
    : QObject(parent), m_handle(handle), m_observer(std::make_unique<SdkObserver>(this))
{
    // With this as context object, the connection ends with the watcher. Changes made while no
    // observer was attached went unreported, so both state signals are sent after attaching to
    // make listeners read again.
    connect(&m_handle, &SdkCalibrationControlHandle::controlsAvailable, this, [this] {
        attach();
        emit unitStatusChanged();
        emit configurationChanged();
    });
    connect(&m_handle, &SdkCalibrationControlHandle::controlsAboutToBeReleased, this, [this] { detach(); });
    attach();
}

// Detaching comes first because m_observer is destroyed right after this body and the controller
// holds a raw pointer to it.
SdkCalibrationControlWatcher::~SdkCalibrationControlWatcher()
{
    detach();
}

// Integer division rounds down: 199 of 200 gives 19900 / 200 = 99, so 100 appears only once
// completed reaches total. A total of 0 reports 0 instead of dividing by it.
int SdkCalibrationControlWatcher::percentOf(std::uint64_t completed, std::uint64_t total)
{
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<std::uint32_t>(completed * 100u / total));
}

void SdkCalibrationControlWatcher::attach()
{
    if (const auto locked = m_handle.lock()) {
        // The controller appends without a check: removing first keeps the observer listed once.
        locked->removeObserver(m_observer.get());
        locked->addObserver(m_observer.get());
    }
}

void SdkCalibrationControlWatcher::detach()
{
    if (const auto locked = m_handle.lock())
        locked->removeObserver(m_observer.get());
}

} // namespace dud::devices::service

#include <dud/rigctl/moc_sdkcalibrationcontrolwatcher.cpp>
