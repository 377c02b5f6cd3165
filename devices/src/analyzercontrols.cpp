/*
 * Keeps one type-erased wrapper for each analyzer control asked for, and tells observers when the
 * analyzer gives up or regains its controls. wrapper makes an entry on first use through the
 * ControlRegistry, watch sets an observer for a key, and controlStateChanged reaches the observers
 * whose key has a wrapper. The mutex guards both maps and the released flag, and it is free while
 * creators and observers run.
 */
#include <dud/devices/analyzercontrols.h>

namespace dud::devices {

AnalyzerControls::AnalyzerControls(const ControlRegistry& registry, sdk::IVna* vna)
    : m_registry(registry), m_vna(vna), m_released(vna->controlState() != sdk::IVna::ControlState::Available)
{}

AnalyzerControls::~AnalyzerControls()
{
    clear();
}

void AnalyzerControls::clear()
{
    // Declared outside the locked block, so the wrappers given up here are destroyed after the
    // mutex is free; wrappers still held elsewhere live on.
    std::map<std::uint64_t, std::shared_ptr<std::any>> wrappers;
    {
        std::lock_guard guard(m_mutex);
        m_observers.clear();
        wrappers.swap(m_wrappers);
    }
}

std::shared_ptr<std::any> AnalyzerControls::wrapper(std::uint64_t key)
{
    {
        std::lock_guard guard(m_mutex);
        if (const auto found = m_wrappers.find(key); found != m_wrappers.end())
            return found->second;
    }
    const ControlRegistry::ControlEntryBase entry = m_registry.entry(key);
    if (!entry.create)
        return nullptr;
    // The analyzer is asked without the lock held: it answers on its own thread.
    std::any made = entry.create(std::any(m_vna));
    if (!made.has_value())
        return nullptr;
    std::lock_guard guard(m_mutex);
    // Two threads may both have made a wrapper for this key; the first stored one is kept, and the
    // other is dropped.
    auto& slot = m_wrappers[key];
    if (!slot)
        slot = std::make_shared<std::any>(std::move(made));
    return slot;
}

void AnalyzerControls::watch(std::uint64_t key, IControlLifecycleObserver* observer)
{
    std::lock_guard guard(m_mutex);
    m_observers[key] = observer;
}

std::vector<std::pair<std::shared_ptr<std::any>, IControlLifecycleObserver*>>
AnalyzerControls::observers() const
{
    std::lock_guard guard(m_mutex);
    std::vector<std::pair<std::shared_ptr<std::any>, IControlLifecycleObserver*>> out;
    for (const auto& [key, observer] : m_observers) {
        if (const auto found = m_wrappers.find(key); found != m_wrappers.end())
            out.emplace_back(found->second, observer);
    }
    return out;
}

void AnalyzerControls::controlStateChanged(sdk::IVna::ControlState state)
{
    const bool released = state != sdk::IVna::ControlState::Available;
    {
        std::lock_guard guard(m_mutex);
        // Observers hear only of a crossing between available and not available; the state found
        // by the constructor is the starting point.
        if (released == m_released)
            return;
        m_released = released;
    }
    // Wrappers lock their control during the call: the lock of this object is not held.
    for (const auto& [kept, observer] : observers()) {
        if (released)
            observer->onControlsAboutToBeReleased();
        else
            observer->onControlsAvailable();
    }
}

} // namespace dud::devices
