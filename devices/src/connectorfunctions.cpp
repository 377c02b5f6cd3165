/*
 * Passes change notices from an SDK connector function to one replaceable observer, and keeps a
 * list of functions that can be detached together. The proxy registers with the watcher when built
 * and leaves it in detach, at the latest on destruction. The registry holds weak pointers, so it
 * keeps no function alive.
 */
#include <dud/devices/connectorfunctions.h>

namespace dud::devices {

ConnectorFunctionObserverProxy::ConnectorFunctionObserverProxy(sdk::IConnectorFunction& function)
    : m_watcher(function.watcher())
{
    if (m_watcher) {
        m_watcher->addObserver(this);
    }
}

ConnectorFunctionObserverProxy::~ConnectorFunctionObserverProxy()
{
    detach();
}

void ConnectorFunctionObserverProxy::setObserver(Observer* observer)
{
    const std::lock_guard lock(m_mutex);
    m_observer = observer;
}

void ConnectorFunctionObserverProxy::clearObserver()
{
    setObserver(nullptr);
}

void ConnectorFunctionObserverProxy::detach()
{
    std::shared_ptr<sdk::IConnectorFunction::IWatcher> watcher;
    {
        // Moving the watcher out makes a second detach do nothing, and removeObserver then runs
        // with the mutex free.
        const std::lock_guard lock(m_mutex);
        watcher = std::move(m_watcher);
        m_observer = nullptr;
    }
    if (watcher) {
        watcher->removeObserver(this);
    }
}

void ConnectorFunctionObserverProxy::functionChanged(sdk::IConnectorFunction*)
{
    // The lock stays held during the callback, so clearObserver on another thread returns only
    // after a running callback has ended.
    const std::lock_guard lock(m_mutex);
    if (m_observer) {
        m_observer->functionChanged();
    }
}

ConnectorFunctionRegistry::~ConnectorFunctionRegistry()
{
    detachAll();
}

void ConnectorFunctionRegistry::add(std::shared_ptr<IDetachableConnectorFunction> function)
{
    if (!function) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    // Expired entries are dropped on each add, which keeps the list from growing with functions
    // long gone.
    std::erase_if(m_functions, [](const auto& weak) { return weak.expired(); });
    m_functions.push_back(function);
}

void ConnectorFunctionRegistry::detachAll()
{
    std::vector<std::weak_ptr<IDetachableConnectorFunction>> functions;
    {
        const std::lock_guard lock(m_mutex);
        functions.swap(m_functions);
    }
    for (const auto& weak : functions) {
        if (const auto function = weak.lock()) {
            function->detach();
        }
    }
}

} // namespace dud::devices
