/*
 * Keeps the settings of a simulated connector set as plain values behind one shared mutex. A
 * setter checks its argument under the lock, stores it or keeps the old value, releases the lock
 * and calls report(). That queues a call to the context object's thread, where SimWatcher::notify
 * goes through the registered observers, which can read the current values through the getters.
 * Connectors add a rule across functions: one cannot be enabled while a sibling on the same
 * connector is. Observers are not called with the settings mutex held, so they may use getters and
 * setters.
 */
#include "simconnectors.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace dud::devices::sim {

// --- SimWatcher ---------------------------------------------------------------------------------

void SimWatcher::addObserver(IObserver* observer)
{
    // A null observer, or one arriving after kill(), is dropped silently. Duplicates are not
    // filtered: an observer added twice is called twice per notification.
    if (!m_live || !observer) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_observers.push_back(observer);
}

void SimWatcher::removeObserver(IObserver* observer)
{
    const std::lock_guard lock(m_mutex);
    // Erases every entry of this observer, so one call undoes repeated adds. m_live is not tested,
    // so an observer can still withdraw after the function is gone.
    std::erase(m_observers, observer);
}

void SimWatcher::notify(sdk::IConnectorFunction* function)
{
    if (!m_live) {
        return;
    }
    // Held across each call: an observer removed from another thread is never called after its
    // removal returned; recursive, so an observer may add or remove itself (or another) while
    // it is being notified.
    const std::lock_guard lock(m_mutex);
    // Iterates over a copy because an observer may change m_observers during its call, which could
    // invalidate the iterators. An observer added meanwhile is not in the copy and is first called
    // by the next notification.
    const std::vector<IObserver*> observers = m_observers;
    for (IObserver* observer : observers) {
        // The copy may name an observer that an earlier one has just removed. With A and B
        // registered, if A removes B during its call, B is skipped here instead of being called
        // through a stale pointer.
        if (std::ranges::find(m_observers, observer) == m_observers.end()) {
            continue;
        }
        try {
            observer->functionChanged(function);
        } catch (const std::exception&) {
            return; // a throwing observer ends this notification
        }
    }
}

// --- SimFunction --------------------------------------------------------------------------------

SimFunction::SimFunction(std::mutex& mutex, QObject* context, std::uint32_t index)
    : m_mutex(mutex), m_context(context), m_index(index), m_watcher(std::make_shared<SimWatcher>())
{}

SimFunction::~SimFunction()
{
    // Callers may still hold the watcher they got from watcher(). With the flag cleared, a later
    // notify() returns before it hands out a pointer to this function.
    m_watcher->kill();
}

bool SimFunction::enabled() const
{
    const std::lock_guard lock(m_mutex);
    return m_enabled;
}

void SimFunction::setEnabled(bool enabled)
{
    {
        // The sibling check and the store share one lock, so two threads cannot both enable
        // functions of the same connector. With m_triggerOut enabled on connector 1, enabling
        // m_triggerOutDelayed leaves it disabled; disabling is never refused.
        const std::lock_guard lock(m_mutex);
        // One enabled function per connector: enabling a second one is refused.
        if (enabled == m_enabled || (enabled && m_connector && m_connector->otherEnabled(this))) {
            // fall through to the report: a refusal is reported too, so read-backs see the old value
        } else {
            m_enabled = enabled;
        }
    }
    report();
}

void SimFunction::report()
{
    // The QPointer is null if no context was given or the context has been destroyed. The setting
    // is then kept but not announced.
    if (!m_context) {
        return;
    }
    // The lambda carries no value, so observers read what is set when it runs, not when the change
    // was made. The weak pointer lets the watcher die with calls still queued; if lock() fails,
    // self is not used.
    std::weak_ptr<SimWatcher> watcher = m_watcher;
    sdk::IConnectorFunction* self = this;
    QMetaObject::invokeMethod(
        m_context,
        [watcher, self] {
            if (const auto live = watcher.lock()) {
                live->notify(self);
            }
        },
        Qt::QueuedConnection);
}

// --- Trigger input --------------------------------------------------------------------------------

const sdk::DelayRange& SimTriggerIn::delayRange() const
{
    // setDelay() repeats these bounds as literals, so both places must change together.
    static const sdk::DelayRange range{0.0, 100.0}; // the range setDelay accepts
    return range;
}

sdk::ITriggerInFunction::Event SimTriggerIn::event() const
{
    const std::lock_guard lock(m_mutex);
    return m_event;
}

void SimTriggerIn::setEvent(Event event)
{
    {
        const std::lock_guard lock(m_mutex);
        // A value outside these two, for example from a cast integer, leaves m_event as it was;
        // the report still goes out.
        if (event == Event::OnSweep || event == Event::OnPoint) {
            m_event = event;
        }
    }
    report();
}

sdk::ITriggerInFunction::Polarity SimTriggerIn::polarity() const
{
    const std::lock_guard lock(m_mutex);
    return m_polarity;
}

void SimTriggerIn::setPolarity(Polarity polarity)
{
    {
        const std::lock_guard lock(m_mutex);
        if (polarity == Polarity::NegativeEdge || polarity == Polarity::PositiveEdge) {
            m_polarity = polarity;
        }
    }
    report();
}

sdk::ITriggerInFunction::Position SimTriggerIn::position() const
{
    const std::lock_guard lock(m_mutex);
    return m_position;
}

void SimTriggerIn::setPosition(Position position)
{
    {
        const std::lock_guard lock(m_mutex);
        if (position == Position::BeforeSampling || position == Position::BeforeSetup) {
            m_position = position;
        }
    }
    report();
}

double SimTriggerIn::delay() const
{
    const std::lock_guard lock(m_mutex);
    return m_delay;
}

void SimTriggerIn::setDelay(double seconds)
{
    {
        const std::lock_guard lock(m_mutex);
        // The instrument refuses delays outside [0, 100] s (NaN included); the old value stays.
        if (seconds >= 0.0 && seconds <= 100.0) {
            m_delay = seconds;
        }
    }
    report();
}

// --- Trigger outputs ------------------------------------------------------------------------------

SimTriggerOut::SimTriggerOut(std::mutex& mutex, QObject* context, std::uint32_t index, Position initial)
    : SimFunction(mutex, context, index), m_position(initial)
{}

sdk::ITriggerOutFunction::Polarity SimTriggerOut::polarity() const
{
    const std::lock_guard lock(m_mutex);
    return m_polarity;
}

void SimTriggerOut::setPolarity(Polarity polarity)
{
    {
        const std::lock_guard lock(m_mutex);
        if (polarity == Polarity::NegativeEdge || polarity == Polarity::PositiveEdge) {
            m_polarity = polarity;
        }
    }
    report();
}

sdk::ITriggerOutFunction::Position SimTriggerOut::position() const
{
    const std::lock_guard lock(m_mutex);
    return m_position;
}

void SimTriggerOut::setPosition(Position position)
{
    {
        const std::lock_guard lock(m_mutex);
        // Positions above 6 are ignored: 7 keeps the old position, while 6 is stored and lets
        // canPulse() succeed once the output is enabled.
        if (static_cast<int>(position) <= 6) {
            m_position = position;
        }
    }
    report();
}

SimTriggerOutDelayed::SimTriggerOutDelayed(std::mutex& mutex, QObject* context, std::uint32_t index)
    : SimFunction(mutex, context, index)
{}

sdk::ITriggerOutFunction::Polarity SimTriggerOutDelayed::polarity() const
{
    const std::lock_guard lock(m_mutex);
    return m_polarity;
}

void SimTriggerOutDelayed::setPolarity(Polarity polarity)
{
    {
        const std::lock_guard lock(m_mutex);
        if (polarity == Polarity::NegativeEdge || polarity == Polarity::PositiveEdge) {
            m_polarity = polarity;
        }
    }
    report();
}

sdk::ITriggerOutFunction::Position SimTriggerOutDelayed::position() const
{
    const std::lock_guard lock(m_mutex);
    return m_position;
}

void SimTriggerOutDelayed::setPosition(Position position)
{
    {
        const std::lock_guard lock(m_mutex);
        // Same upper limit as SimTriggerOut, but position 6 does not make this output pulse:
        // canPulse() accepts m_triggerOut alone.
        if (static_cast<int>(position) <= 6) {
            m_position = position;
        }
    }
    report();
}

const sdk::DelayRange& SimTriggerOutDelayed::delayRange() const
{
    // setDelay() takes its bounds from here, so the range is changed in this one place; the
    // default of m_delay must stay inside it.
    static const sdk::DelayRange range{1e-7, 1e-2};
    return range;
}

double SimTriggerOutDelayed::delay() const
{
    const std::lock_guard lock(m_mutex);
    return m_delay;
}

void SimTriggerOutDelayed::setDelay(double seconds)
{
    {
        // delayRange() takes no lock, so it may be called while this one is held. Both ends are
        // included: 1e-7 and 1e-2 are stored, 5e-8 and 0.02 are refused, and NaN fails the
        // comparisons.
        const std::lock_guard lock(m_mutex);
        // Pulse widths outside the range are refused; the old value stays.
        if (seconds >= delayRange().first && seconds <= delayRange().second) {
            m_delay = seconds;
        }
    }
    report();
}

// --- Reference input with route ------------------------------------------------------------------

sdk::IReferenceInRouteFunction::Route SimReferenceInRoute::route() const
{
    const std::lock_guard lock(m_mutex);
    return m_route;
}

void SimReferenceInRoute::setRoute(Route route)
{
    {
        const std::lock_guard lock(m_mutex);
        // Routes above 1 are ignored, so 2 leaves the old route in place.
        if (route <= 1) {
            m_route = route;
        }
    }
    report();
}

// --- Connectors ------------------------------------------------------------------------------------

SimConnector::SimConnector(int index, std::vector<SimFunction*> functions)
    : m_index(index), m_simFunctions(std::move(functions))
{
    // Runs without the mutex, so it must finish before other threads use the functions. The
    // pointers are stored again as base pointers because functions() returns a span, which needs
    // an array of exactly that pointer type.
    for (SimFunction* function : m_simFunctions) {
        function->setConnector(this);
        m_functions.push_back(function);
    }
}

bool SimConnector::otherEnabled(const SimFunction* function) const
{
    // Reads enabledLocked() because setEnabled() already holds the non-recursive mutex, which
    // enabled() would lock a second time. A connector with a single function, such as connector 0,
    // gives false.
    return std::ranges::any_of(m_simFunctions, [&](const SimFunction* other) {
        return other != function && other->enabledLocked();
    });
}

SimConnectors::SimConnectors(QObject* context, bool auxiliary)
    : m_triggerIn(m_mutex, context, 0),
      m_triggerOut(m_mutex, context, 0, sdk::ITriggerOutFunction::Position::EndOfScan),
      m_triggerOutDelayed(m_mutex, context, 1), m_referenceIn(m_mutex, context, 0),
      m_referenceInRoute(m_mutex, context, 0), m_referenceOut(m_mutex, context, 0),
      m_referenceOutSwitchable(m_mutex, context, 0),
      m_pulseIn(m_mutex, context, 0, sdk::IConnectorFunction::Type::PulseIn),
      m_pulseOut(m_mutex, context, 0, sdk::IConnectorFunction::Type::PulseOut),
      m_auxiliary(m_mutex, context, 0, sdk::IConnectorFunction::Type::Auxiliary)
{
    // The functions are members of this object and the connectors merely point to them. The first
    // argument is the connector's index and matches its place in m_connectors.
    m_connectors.push_back(std::make_unique<SimConnector>(0, std::vector<SimFunction*>{&m_triggerIn}));
    m_connectors.push_back(
        std::make_unique<SimConnector>(1, std::vector<SimFunction*>{&m_triggerOut, &m_triggerOutDelayed}));
    m_connectors.push_back(
        std::make_unique<SimConnector>(2, std::vector<SimFunction*>{&m_referenceIn, &m_referenceInRoute}));
    m_connectors.push_back(std::make_unique<SimConnector>(
        3, std::vector<SimFunction*>{&m_referenceOut, &m_referenceOutSwitchable}));
    // The three functions exist either way. Without the auxiliary connector they appear in no
    // list, their connector pointer stays null, and the set has four connectors instead of five.
    if (auxiliary) {
        m_connectors.push_back(std::make_unique<SimConnector>(
            4, std::vector<SimFunction*>{&m_pulseIn, &m_pulseOut, &m_auxiliary}));
    }
    for (const auto& connector : m_connectors) {
        m_connectorList.push_back(connector.get());
    }
}

SimConnectors::~SimConnectors() = default;

bool SimConnectors::canPulse(const sdk::ITriggerImmediateFunction* function)
{
    // Converts m_triggerOut to the same base type before comparing, since a base subobject may lie
    // at another address than the whole object. Null and the outputs of another set give false.
    if (function != static_cast<const sdk::ITriggerImmediateFunction*>(&m_triggerOut)) {
        return false;
    }
    // Each getter locks m_mutex itself, so it must not be held here. The output starts disabled
    // and at EndOfScan, so both settings have to change before this is true.
    return m_triggerOut.enabled() && m_triggerOut.position() == sdk::ITriggerOutFunction::Position::Software;
}

} // namespace dud::devices::sim
