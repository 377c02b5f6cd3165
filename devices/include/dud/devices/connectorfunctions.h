// The device layer's view of rear-panel connector functions: kinds, an observer proxy over an
// SDK function, and the registry that detaches wrappers when their analyzer goes away.
#pragma once

#include <sdk/connectorfunction.h>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices {

// The device layer names the SDK's kinds of connector function; one list serves both.
using ConnectorFunctionType = sdk::IConnectorFunction::Type;

// Forwards the changes of one SDK connector function to one observer, on the device's thread.
class ConnectorFunctionObserverProxy : private sdk::IConnectorFunction::IWatcher::IObserver
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void functionChanged() = 0;
    };

    explicit ConnectorFunctionObserverProxy(sdk::IConnectorFunction& function);
    ~ConnectorFunctionObserverProxy() override;
    ConnectorFunctionObserverProxy(const ConnectorFunctionObserverProxy&) = delete;
    ConnectorFunctionObserverProxy& operator=(const ConnectorFunctionObserverProxy&) = delete;

    void setObserver(Observer* observer);
    void clearObserver();
    // Stops forwarding for good (the function is going away).
    void detach();

private:
    void functionChanged(sdk::IConnectorFunction* function) override;

    // Held while the observer is called, so that a cleared observer is never called afterwards;
    // recursive, so that the observer may clear, replace or detach the proxy from inside the call.
    std::recursive_mutex m_mutex;
    std::shared_ptr<sdk::IConnectorFunction::IWatcher> m_watcher;
    Observer* m_observer = nullptr;
};

class IDetachableConnectorFunction
{
public:
    virtual ~IDetachableConnectorFunction() = default;
    virtual void detach() = 0;
};

// Weak references to the wrappers of an analyzer's functions.
class ConnectorFunctionRegistry
{
public:
    ~ConnectorFunctionRegistry();
    void add(std::shared_ptr<IDetachableConnectorFunction> function);
    // Detaches every live wrapper and forgets them all.
    void detachAll();

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<IDetachableConnectorFunction>> m_functions;
};

} // namespace dud::devices
