/*
 * Runs memory reads, writes, erases and integrity checks as blocking calls on an SDK control, and
 * spreads its progress reports to client observers. A single SdkMemoryOperationsObserver is
 * registered with the SDK control; clients join and leave the list inside it, so their
 * registration survives a change of control. An operation locks the control, starts with a
 * completion from CompletionBridge and waits. SDK errors, a missing control and a dropped
 * completion all come back as Error::Failed.
 */
#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkmemoryoperationscontrol.h>

#include <algorithm>

namespace dud::devices::service {

// The four progress callbacks differ only in the observer method they call, so that method comes
// in as a member pointer.
template <class Notify>
void SdkMemoryOperationsObserver::relay(std::uint32_t done, std::uint32_t total, Notify notify)
{
    // Progress takes the total first, the reverse of the SDK's argument order: a report of 3 done
    // out of 10 becomes {10, 3}.
    const IMemoryOperationsControl::Progress progress{total, done};
    // The mutex is held while observers are called, so an observer must not call add or remove
    // from its callback, as both take the same mutex.
    std::lock_guard guard(m_mutex);
    for (IMemoryOperationsControl::IObserver* observer : m_observers)
        (observer->*notify)(progress);
}

void SdkMemoryOperationsObserver::onReadProgress(std::uint32_t done, std::uint32_t total)
{
    relay(done, total, &IMemoryOperationsControl::IObserver::onReadProgress);
}

void SdkMemoryOperationsObserver::onWriteProgress(std::uint32_t done, std::uint32_t total)
{
    relay(done, total, &IMemoryOperationsControl::IObserver::onWriteProgress);
}

void SdkMemoryOperationsObserver::onEraseProgress(std::uint32_t done, std::uint32_t total)
{
    relay(done, total, &IMemoryOperationsControl::IObserver::onEraseProgress);
}

void SdkMemoryOperationsObserver::onIntegrityCheckProgress(std::uint32_t done, std::uint32_t total)
{
    relay(done, total, &IMemoryOperationsControl::IObserver::onIntegrityCheckProgress);
}

void SdkMemoryOperationsObserver::add(IMemoryOperationsControl::IObserver* observer)
{
    // A null entry would be called with every report.
    if (!observer)
        return;
    std::lock_guard guard(m_mutex);
    // Duplicates are not filtered: an observer added twice is called twice per report.
    m_observers.push_back(observer);
}

// Erases all entries of this observer, however often it was added. Since relay() holds the same
// mutex, no report to it is still running on another thread when this returns.
void SdkMemoryOperationsObserver::remove(IMemoryOperationsControl::IObserver* observer)
{
    std::lock_guard guard(m_mutex);
    std::erase(m_observers, observer);
}

SdkMemoryOperationsControl::SdkMemoryOperationsControl(
    ReacquiringControl<sdk::service::IMemoryOperationsControl> control)
    : m_control(std::move(control)), m_observer(std::make_unique<SdkMemoryOperationsObserver>())
{
    // If there is no control yet, onControlsAvailable() makes this registration later.
    if (const auto locked = m_control.lock())
        locked->addObserver(m_observer.get());
}

// The SDK control holds a raw pointer to m_observer, so it is taken off the list before the member
// is destroyed.
SdkMemoryOperationsControl::~SdkMemoryOperationsControl()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_observer.get());
}

std::expected<std::vector<std::byte>, IMemoryOperationsControl::Error> SdkMemoryOperationsControl::read()
{
    using Result = std::expected<std::vector<std::byte>, Error>;
    const auto locked = m_control.lock();
    if (!locked)
        return std::unexpected(Error::Failed);
    // The bridge starts with Failed, the result when the completion is never called.
    CompletionBridge<Result> bridge(std::unexpected(Error::Failed));
    locked->read(bridge.completion([](std::vector<std::byte> data, std::error_code error) -> Result {
        if (error)
            return std::unexpected(Error::Failed);
        // The bytes are passed on only when there was no error; data that came with an error is
        // discarded.
        return data;
    }));
    return bridge.wait();
}

namespace {

// Shared path of the operations that return no data. The call argument receives the SDK control
// and the completion and only has to start the operation; locking, error mapping and waiting
// happen here.
template <class Call>
std::expected<void, IMemoryOperationsControl::Error>
memoryOperationsCall(const ReacquiringControl<sdk::service::IMemoryOperationsControl>& control, Call call)
{
    using Result = std::expected<void, IMemoryOperationsControl::Error>;
    const auto locked = control.lock();
    if (!locked)
        return std::unexpected(IMemoryOperationsControl::Error::Failed);
    CompletionBridge<Result> bridge(std::unexpected(IMemoryOperationsControl::Error::Failed));
    call(*locked.control, bridge.completion([](std::error_code error) -> Result {
        if (error)
            return std::unexpected(IMemoryOperationsControl::Error::Failed);
        return {};
    }));
    // The lock is still in scope here, so access to the control is held until the operation has
    // ended.
    return bridge.wait();
}

} // namespace

std::expected<void, IMemoryOperationsControl::Error>
SdkMemoryOperationsControl::write(const std::vector<std::byte>& data)
{
    // Capturing data by reference is enough, as the lambda runs before memoryOperationsCall
    // returns and the caller's vector outlives that.
    return memoryOperationsCall(m_control, [&data](auto& sdkControl, auto completion) {
        sdkControl.write(data, std::move(completion));
    });
}

std::expected<void, IMemoryOperationsControl::Error> SdkMemoryOperationsControl::erase()
{
    return memoryOperationsCall(
        m_control, [](auto& sdkControl, auto completion) { sdkControl.erase(std::move(completion)); });
}

std::expected<void, IMemoryOperationsControl::Error> SdkMemoryOperationsControl::integrityCheck()
{
    return memoryOperationsCall(m_control, [](auto& sdkControl, auto completion) {
        sdkControl.integrityCheck(std::move(completion));
    });
}

// Needs no control: the observer joins the local list and gets reports once a control is attached.
void SdkMemoryOperationsControl::addObserver(IObserver* observer)
{
    m_observer->add(observer);
}

void SdkMemoryOperationsControl::removeObserver(IObserver* observer)
{
    m_observer->remove(observer);
}

// Only the shared observer leaves the SDK control; the client list inside it stays as it is for
// the next control.
void SdkMemoryOperationsControl::onControlsAboutToBeReleased()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_observer.get());
}

void SdkMemoryOperationsControl::onControlsAvailable()
{
    if (const auto locked = m_control.lock())
        locked->addObserver(m_observer.get());
}

} // namespace dud::devices::service
