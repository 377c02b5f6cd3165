/*
 * Saves error terms with a time, a stamp value and optionally a frequency plan through an SDK
 * control, and reports on the write to observers. Saving returns no result: events arrive at the
 * Listener, which relays them to the registered observers under a mutex. The Listener is attached
 * and detached as the controls come and go, while its observer list stays. Times, plans and terms
 * are converted to SDK types just before the write.
 */
#include <dud/devices/sdkconversions.h>
#include <dud/rigctl/frequencyplans.h>
#include <dud/rigctl/sdksystemtermscontrol.h>

#include <algorithm>

namespace dud::devices::service {

namespace {

constexpr std::int32_t kInvalidTermsCode = 2;

} // namespace

// Keeps codes 1 to 9 and folds everything else into 0, so 2 stays 2 and 10 becomes 0.
std::int32_t SdkSystemTermsControl::Listener::reportedCode(std::int64_t error)
{
    return error >= 1 && error <= 9 ? static_cast<std::int32_t>(error) : 0;
}

template <class Notify> void SdkSystemTermsControl::Listener::relay(Notify notify)
{
    // The lock lasts for the whole relay, so remove() called from another thread returns only when
    // the current event is done.
    std::lock_guard guard(m_mutex);
    // Looping over a copy keeps the iteration valid if a callback leads to a change of
    // m_observers.
    const auto observers = m_observers;
    for (ISystemTermsControl::Observer* observer : observers)
        notify(*observer);
}

void SdkSystemTermsControl::Listener::started()
{
    relay([](ISystemTermsControl::Observer& o) { o.onWriteStarted(); });
}

void SdkSystemTermsControl::Listener::progressChanged(std::uint32_t percent)
{
    relay([percent](ISystemTermsControl::Observer& o) { o.onWriteProgress(percent); });
}

void SdkSystemTermsControl::Listener::finished()
{
    relay([](ISystemTermsControl::Observer& o) { o.onWriteFinished(); });
}

void SdkSystemTermsControl::Listener::errorOccurred(std::uint32_t error)
{
    // The cast to signed comes first, so 0xFFFFFFFF turns into -1 and is reported as 0, like other
    // values outside 1 to 9.
    const std::int32_t code = reportedCode(static_cast<std::int32_t>(error));
    relay([code](ISystemTermsControl::Observer& o) { o.onWriteFailed(code); });
}

void SdkSystemTermsControl::Listener::add(ISystemTermsControl::Observer* observer)
{
    // A null entry would be called with every report.
    if (!observer)
        return;
    std::lock_guard guard(m_mutex);
    m_observers.push_back(observer);
}

void SdkSystemTermsControl::Listener::remove(ISystemTermsControl::Observer* observer)
{
    std::lock_guard guard(m_mutex);
    std::erase(m_observers, observer);
}

SdkSystemTermsControl::SdkSystemTermsControl(ReacquiringControl<sdk::service::ISystemTermsControl> control)
    : m_control(std::move(control)), m_listener(std::make_unique<Listener>())
{
    if (const auto locked = m_control.lock())
        locked->addObserver(m_listener.get());
}

SdkSystemTermsControl::~SdkSystemTermsControl()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_listener.get());
}

std::chrono::sys_seconds SdkSystemTermsControl::toSdkTime(const QDateTime& time)
{
    // toSecsSinceEpoch() counts whole seconds in UTC, so milliseconds are dropped and the time
    // zone held by the QDateTime does not shift the result.
    return std::chrono::sys_seconds(std::chrono::seconds(time.toSecsSinceEpoch()));
}

std::vector<dud::vna::FrequencySegment> SdkSystemTermsControl::frequencyPlan()
{
    const auto locked = m_control.lock();
    if (!locked)
        return {};
    return fromSdkFrequencyPlan(locked->frequencyPlan());
}

void SdkSystemTermsControl::saveSystemTerms(QDateTime time, double stampValue,
                                            std::vector<dud::vna::FrequencySegment> plan,
                                            const dud::vna::ErrorTerms& terms)
{
    // This branch calls the Listener directly, so code 2 passes reportedCode() unchanged and
    // observers get onWriteFailed(2) without the SDK control being locked.
    if (plan.empty()) {
        // Refused, and said so: dropping it silently would look like a save that never ends.
        m_listener->errorOccurred(kInvalidTermsCode);
        return;
    }
    const auto locked = m_control.lock();
    if (!locked)
        return;
    locked->writeTerms(toSdkTime(time), stampValue, toSdkFrequencyPlan(plan), errorTermsToSdk(terms));
}

// Goes to the SDK's writeTerms overload that takes no plan, so the empty-plan check of the other
// overload has no counterpart here.
void SdkSystemTermsControl::saveSystemTerms(QDateTime time, double stampValue,
                                            const dud::vna::ErrorTerms& terms)
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    locked->writeTerms(toSdkTime(time), stampValue, errorTermsToSdk(terms));
}

bool SdkSystemTermsControl::isFrequencyPlanSupported()
{
    const auto locked = m_control.lock();
    return locked && locked->supportsCustomFrequencyPlan();
}

void SdkSystemTermsControl::addObserver(Observer* observer)
{
    m_listener->add(observer);
}

void SdkSystemTermsControl::removeObserver(Observer* observer)
{
    m_listener->remove(observer);
}

void SdkSystemTermsControl::onControlsAboutToBeReleased()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_listener.get());
}

void SdkSystemTermsControl::onControlsAvailable()
{
    if (const auto locked = m_control.lock())
        locked->addObserver(m_listener.get());
}

} // namespace dud::devices::service
