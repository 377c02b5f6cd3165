/*
 * Reads and writes a serial number through an SDK control and passes write progress on to
 * registered observers. One internal observer is attached to the SDK control and hands each report
 * to the list kept under its mutex. The constructor and onControlsAvailable() attach it, the
 * destructor and onControlsAboutToBeReleased() detach it, and the list of registered observers
 * survives that cycle. Reading and writing the number both wait on a CompletionBridge for the
 * SDK's callback.
 */
#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkserialnumbercontrol.h>

#include <algorithm>

namespace dud::devices::service {

void SdkSerialNumberControl::SdkControlObserver::onWriteProgress(std::uint32_t done, std::uint32_t total)
{
    // The SDK reports done first, while Progress is filled with total first: 3 of 10 arrives as
    // (3, 10) and leaves as {10, 3}.
    const ISerialNumberControl::Progress progress{total, done};
    // Held through the callbacks, so remove() on another thread returns only after a report in
    // progress has finished with the observer.
    std::lock_guard guard(m_mutex);
    for (ISerialNumberControl::Observer* observer : m_observers)
        observer->onWriteProgress(progress);
}

void SdkSerialNumberControl::SdkControlObserver::add(ISerialNumberControl::Observer* observer)
{
    // A null entry would be called with every report.
    if (!observer)
        return;
    std::lock_guard guard(m_mutex);
    // Duplicates are kept: a pointer added twice is called twice per report, and one remove()
    // drops both entries.
    m_observers.push_back(observer);
}

void SdkSerialNumberControl::SdkControlObserver::remove(ISerialNumberControl::Observer* observer)
{
    std::lock_guard guard(m_mutex);
    std::erase(m_observers, observer);
}

SdkSerialNumberControl::SdkSerialNumberControl(
    ReacquiringControl<sdk::service::IMemorySerialNumberControl> control)
    : m_control(std::move(control)), m_observer(std::make_unique<SdkControlObserver>())
{
    if (const auto locked = m_control.lock())
        locked->addObserver(m_observer.get());
}

SdkSerialNumberControl::~SdkSerialNumberControl()
{
    // The SDK was given a raw pointer to m_observer, so it is withdrawn before that member is
    // destroyed.
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_observer.get());
}

std::expected<unsigned int, ISerialNumberControl::Error> SdkSerialNumberControl::serialNumber() const
{
    using Result = std::expected<unsigned int, Error>;
    const auto locked = m_control.lock();
    if (!locked)
        return std::unexpected(Error::Failed);
    CompletionBridge<Result> bridge(std::unexpected(Error::Failed));
    locked->serialNumber(bridge.completion([](std::uint32_t serial, std::error_code error) -> Result {
        if (error.value() != 0)
            return std::unexpected(Error::Failed);
        return serial;
    }));
    return bridge.wait();
}

std::expected<void, ISerialNumberControl::Error>
SdkSerialNumberControl::writeSerialNumber(unsigned int serial)
{
    using Result = std::expected<void, Error>;
    const auto locked = m_control.lock();
    if (!locked)
        return std::unexpected(Error::Failed);
    CompletionBridge<Result> bridge(std::unexpected(Error::Failed));
    locked->writeSerialNumber(serial, bridge.completion([](std::error_code error) -> Result {
        if (error.value() != 0)
            return std::unexpected(Error::Failed);
        return {};
    }));
    return bridge.wait();
}

void SdkSerialNumberControl::addObserver(Observer* observer)
{
    m_observer->add(observer);
}

void SdkSerialNumberControl::removeObserver(Observer* observer)
{
    m_observer->remove(observer);
}

void SdkSerialNumberControl::onControlsAboutToBeReleased()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_observer.get());
}

void SdkSerialNumberControl::onControlsAvailable()
{
    if (const auto locked = m_control.lock())
        locked->addObserver(m_observer.get());
}

} // namespace dud::devices::service
