/*
 * Holds the settings of the connector functions and reports their changes. The values belong to
 * the executor: getters fetch them there and wait for the answer, while setters hand over a
 * change, some of them waiting until it is done. A setter that finds a new value stores it and
 * calls reportChange, which informs the connector set's observer and then the watcher's observers.
 * Storing comes before reporting, so observers read the new value.
 */
#include <sdk/connectorfunctions.h>
#include <sdk/invokeandwait.h>

#include <asio/dispatch.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace sdk {

// --- FunctionWatcher ---------------------------------------------------------------------------------

void FunctionWatcher::addObserver(IObserver* observer)
{
    // Liveness is checked here to save the dispatch and again in the handler, since the watcher
    // may be shut down in between. The captured self keeps the watcher alive until the handler has
    // run.
    if (!m_live)
        return;
    asio::dispatch(m_executor, [self = shared_from_this(), observer] {
        if (self->m_live)
            self->m_observers.push_back(observer);
    });
}

void FunctionWatcher::removeObserver(IObserver* observer)
{
    if (!m_live)
        return;
    asio::dispatch(m_executor, [self = shared_from_this(), observer] {
        if (self->m_live)
            std::erase(self->m_observers, observer);
    });
}

void FunctionWatcher::notify(IConnectorFunction* function)
{
    if (!m_live)
        return;
    // Iterates over a copy: an observer that adds or removes observers from its callback may
    // change the member list at once, which would invalidate the iterators.
    const auto observers = m_observers;
    try {
        for (auto* observer : observers) {
            if (observer)
                observer->functionChanged(function);
        }
    } catch (const std::exception&) {
        // An observer that throws ends this notification only.
    }
}

// --- BaseConnectorFunction -----------------------------------------------------------------------------

BaseConnectorFunction::BaseConnectorFunction(asio::any_io_executor executor, bool enabled)
    : m_enabled(enabled), m_executor(std::move(executor)),
      m_watcher(std::make_shared<FunctionWatcher>(m_executor))
{}

BaseConnectorFunction::~BaseConnectorFunction()
{
    // Queued handlers can keep the watcher alive beyond this object; once it is not live, they do
    // nothing.
    m_watcher->setLive(false);
}

template <typename F> auto BaseConnectorFunction::read(F f) const
{
    // Even a simple getter waits for the executor, so it sees the changes that have already been
    // applied there and never a half-made one.
    return invokeAndWait(m_executor, std::move(f));
}

template <typename F> void BaseConnectorFunction::change(F f)
{
    // Runs at once when the caller is already on the executor; otherwise the setter may return
    // before the value has changed. The callables capture a bare this, so the function must
    // outlive its queued changes.
    asio::dispatch(m_executor, std::move(f));
}

template <typename F> void BaseConnectorFunction::changeAndWait(F f)
{
    // On return the change has been applied and its observers have been called, unlike with
    // change.
    invokeAndWait(m_executor, std::move(f));
}

std::uint32_t BaseConnectorFunction::connectorIndex() const
{
    return read([this] { return m_connectorIndex; });
}

bool BaseConnectorFunction::enabled() const
{
    return read([this] { return m_enabled; });
}

void BaseConnectorFunction::setEnabled(bool enabled)
{
    change([this, enabled] {
        // An equal value ends here without a report, so repeating a setting causes no new
        // requests.
        if (m_enabled == enabled)
            return;
        m_enabled = enabled;
        reportChange();
    });
}

void BaseConnectorFunction::updateConnectorIndex(int index)
{
    // Reports even when the index is the same as before, unlike the setters that compare first.
    change([this, index] {
        m_connectorIndex = static_cast<std::uint32_t>(index);
        reportChange();
    });
}

void BaseConnectorFunction::reportChange(int reason)
{
    // An observer may change this function from its callback: the new value is stored, but the
    // nested report is dropped, which prevents endless recursion.
    if (m_notifying)
        return;
    m_notifying = true;
    struct Clear
    {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_notifying};
    // Only reason 2 reaches the connector set, while the watcher is told whatever the reason. The
    // set goes first, so it can switch off conflicting functions before the other observers look.
    if (m_observer && reason == 2)
        m_observer->functionChanged(this);
    if (m_watcher->isLive())
        m_watcher->notify(this);
}

// --- ReferenceInRouteFunction ----------------------------------------------------------------------------

IReferenceInRouteFunction::Route ReferenceInRouteFunction::route() const
{
    return read([this] { return m_route; });
}

void ReferenceInRouteFunction::setRoute(Route route)
{
    // Waits for completion, so a route read right after this call is already the new one.
    changeAndWait([this, route] {
        if (m_route == route)
            return;
        m_route = route;
        reportChange();
    });
}

// --- TriggerInFunction -----------------------------------------------------------------------------------

ITriggerInFunction::Event TriggerInFunction::event() const
{
    return read([this] { return m_event; });
}

void TriggerInFunction::setEvent(Event event)
{
    change([this, event] {
        if (m_event == event)
            return;
        m_event = event;
        reportChange();
    });
}

ITriggerInFunction::Polarity TriggerInFunction::polarity() const
{
    return read([this] { return m_polarity; });
}

void TriggerInFunction::setPolarity(Polarity polarity)
{
    change([this, polarity] {
        if (m_polarity == polarity)
            return;
        m_polarity = polarity;
        reportChange();
    });
}

ITriggerInFunction::Position TriggerInFunction::position() const
{
    return read([this] { return m_position; });
}

void TriggerInFunction::setPosition(Position position)
{
    change([this, position] {
        if (m_position == position)
            return;
        m_position = position;
        reportChange();
    });
}

double TriggerInFunction::delay() const
{
    return read([this] { return m_delay; });
}

void TriggerInFunction::setDelay(double seconds)
{
    change([this, seconds] {
        // Exactly zero bypasses the clamp and is kept even if the range starts above it; other
        // values are pulled to the nearer bound.
        const double value =
            seconds == 0.0 ? 0.0 : std::clamp(seconds, kDelayRange.first, kDelayRange.second);
        // Compares the clamped value: two different requests beyond the same bound give one change
        // and one report.
        if (value == m_delay)
            return;
        m_delay = value;
        reportChange();
    });
}

// Reads both objects' members directly, without going through the executor, so neither may be
// changing meanwhile.
bool TriggerInFunction::sameAs(const TriggerInFunction& other) const
{
    if (m_enabled != other.m_enabled)
        return false;
    // Two disabled functions count as equal whatever their other settings, for instance with
    // delays of 0.1 and 0.2.
    if (!m_enabled)
        return true;
    return m_event == other.m_event && m_polarity == other.m_polarity && m_position == other.m_position &&
           m_delay == other.m_delay; // a NaN delay is never equal
}

// Writes the members directly, so no observer hears of it. The connector index and the observers
// stay those of this object.
void TriggerInFunction::copyFrom(const TriggerInFunction& other)
{
    m_enabled = other.m_enabled;
    m_event = other.m_event;
    m_polarity = other.m_polarity;
    m_position = other.m_position;
    m_delay = other.m_delay;
}

// --- TriggerOutFunction ----------------------------------------------------------------------------------

ITriggerOutFunction::Polarity TriggerOutFunction::polarity() const
{
    return read([this] { return m_polarity; });
}

void TriggerOutFunction::setPolarity(Polarity polarity)
{
    change([this, polarity] {
        if (m_polarity == polarity)
            return;
        m_polarity = polarity;
        reportChange();
    });
}

ITriggerOutFunction::Position TriggerOutFunction::position() const
{
    return read([this] { return m_position; });
}

void TriggerOutFunction::setPosition(Position position)
{
    change([this, position] {
        if (m_position == position)
            return;
        m_position = position;
        reportChange();
    });
}

double TriggerOutDelayedFunction::delay() const
{
    return read([this] { return m_delay; });
}

void TriggerOutDelayedFunction::setDelay(double seconds)
{
    // Waits for the change to be applied, while the trigger input's setDelay only hands it over.
    changeAndWait([this, seconds] {
        const auto& range = TriggerInFunction::kDelayRange;
        // Zero is clamped like other values here, without the exception made for the trigger
        // input.
        const double value = std::clamp(seconds, range.first, range.second);
        if (value == m_delay)
            return;
        m_delay = value;
        reportChange();
    });
}

} // namespace sdk
