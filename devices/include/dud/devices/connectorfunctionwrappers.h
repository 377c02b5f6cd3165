// Asynchronous fronts of an analyzer's connector functions: each call runs on the wrapper's
// activity and answers with a future. Once the analyzer detaches a wrapper (it went away) the
// wrapper answers at once: enabled() false, route() 0, and set requests complete without effect.
#pragma once

#include <dud/devices/connectorfunctions.h>
#include <dud/utils/futures.h>

#include <QFuture>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace dud::devices {

// Makes every operation of a connector-function interface return a Qt future.
struct ConnectorFunctionTask
{
    // The one thing the interfaces below ask of a Task: the type that wraps an operation's result.
    template <class T> using Future = QFuture<T>;
};

// Interface of a connector function whose operations return whatever future type Task supplies.
// The type and the port index are plain values, available without waiting.
template <class Task> class IConnectorFunctionT
{
public:
    template <class T> using Future = typename Task::template Future<T>;

    virtual ~IConnectorFunctionT() = default;
    virtual ConnectorFunctionType type() const = 0;
    virtual std::uint32_t portIndex() const = 0;
    virtual Future<bool> enabled() = 0;
    virtual Future<void> setEnabled(bool enabled) = 0;
    // Null when the function reports no changes.
    virtual ConnectorFunctionObserverProxy* observerProxy() = 0;
};

// The virtual base lets a class that also derives from ConnectorFunctionWrapper share a single
// IConnectorFunctionT, so the wrapper's overrides serve this interface as well.
template <class Task> class IReferenceInRouteFunctionT : public virtual IConnectorFunctionT<Task>
{
public:
    // Repeated because an unqualified name is not looked up in a base that depends on Task.
    template <class T> using Future = typename Task::template Future<T>;
    // Converted to and from the SDK's Route by number, so the values must stay equal to the SDK's.
    enum class Route : std::uint8_t
    {
        Route0 = 0,
        Route1 = 1
    };

    virtual Future<Route> route() = 0;
    virtual Future<void> setRoute(Route route) = 0;
};

// Any connector function; the reference kinds below add nothing but their names.
template <class Activity>
class ConnectorFunctionWrapper : public virtual IConnectorFunctionT<ConnectorFunctionTask>,
                                 public IDetachableConnectorFunction
{
public:
    // Type and port index are read once here, so they can still be answered after detach(). A null
    // function is accepted: the type is Unknown, the port index 0, there is no proxy, and calls
    // behave as if already detached.
    ConnectorFunctionWrapper(sdk::IConnectorFunction* function, Activity activity)
        : m_function(function), m_activity(std::move(activity)),
          m_type(function ? function->type() : ConnectorFunctionType::Unknown),
          m_portIndex(function ? function->connectorIndex() : 0)
    {
        if (function)
            m_proxy = std::make_unique<ConnectorFunctionObserverProxy>(*function);
    }

    ConnectorFunctionType type() const override { return m_type; }
    std::uint32_t portIndex() const override { return m_portIndex; }

    QFuture<bool> enabled() override
    {
        // The first argument is the answer given once the function is detached.
        return call(false, [](sdk::IConnectorFunction& f) { return f.enabled(); });
    }
    QFuture<void> setEnabled(bool enabled) override
    {
        return callVoid([enabled](sdk::IConnectorFunction& f) { f.setEnabled(enabled); });
    }
    // The wrapper keeps ownership; the proxy object remains after detach() but no longer forwards.
    ConnectorFunctionObserverProxy* observerProxy() override { return m_proxy.get(); }

    void detach() override
    {
        const std::lock_guard lock(m_mutex);
        // Cleared under the same mutex that call() and callVoid() hold, so a request made after
        // this point gets the ready answer.
        m_function = nullptr;
        if (m_proxy)
            m_proxy->detach();
    }

protected:
    // Runs f on the activity while the function is attached; the fallback once it is not.
    template <class T, class F> QFuture<T> call(T fallback, F f)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_function)
            return utils::readyFuture(std::move(fallback));
        // The check above and this hand-over share one lock, so detach() cannot clear m_function
        // between them. T comes from the fallback, so f has to yield the same type.
        return m_activity.run([function = m_function, f = std::move(f)] { return f(*function); });
    }
    template <class F> QFuture<void> callVoid(F f)
    {
        const std::lock_guard lock(m_mutex);
        if (!m_function)
            return utils::readyFuture();
        return m_activity.run([function = m_function, f = std::move(f)] { f(*function); });
    }

private:
    // Recursive because run() and the proxy's detach() are called with it held, and code they
    // reach on the same thread may come back into the wrapper.
    std::recursive_mutex m_mutex;
    // Not owned; null once detached, or from the start if none was given.
    sdk::IConnectorFunction* m_function;
    Activity m_activity;
    ConnectorFunctionType m_type;
    std::uint32_t m_portIndex;
    std::unique_ptr<ConnectorFunctionObserverProxy> m_proxy;
};

// These aliases name one and the same type, so neither overloads nor casts can tell the kinds
// apart; type() does.
template <class Activity> using ReferenceInFunctionWrapper = ConnectorFunctionWrapper<Activity>;
template <class Activity> using ReferenceOutFunctionWrapper = ConnectorFunctionWrapper<Activity>;
template <class Activity> using ReferenceOutSwitchableFunctionWrapper = ConnectorFunctionWrapper<Activity>;

// Adds the route to the general wrapper; type(), enabled() and the other common operations come
// from Base through the shared virtual interface.
template <class Activity>
class ReferenceInRouteFunctionWrapper : public ConnectorFunctionWrapper<Activity>,
                                        public IReferenceInRouteFunctionT<ConnectorFunctionTask>
{
    using Base = ConnectorFunctionWrapper<Activity>;

public:
    using Route = typename IReferenceInRouteFunctionT<ConnectorFunctionTask>::Route;

    ReferenceInRouteFunctionWrapper(sdk::IConnectorFunction* function, Activity activity)
        : Base(function, std::move(activity))
    {}

    QFuture<Route> route() override
    {
        // A function that is not a reference-in route function reports Route0, the same as a
        // detached one. Otherwise the SDK's number is kept: 1 becomes Route1.
        return Base::call(Route::Route0, [](sdk::IConnectorFunction& f) {
            const auto* routed = dynamic_cast<const sdk::IReferenceInRouteFunction*>(&f);
            return routed ? static_cast<Route>(routed->route()) : Route::Route0;
        });
    }
    QFuture<void> setRoute(Route route) override
    {
        // For a function without a route the request still runs and its future completes, but
        // nothing is changed.
        return Base::callVoid([route](sdk::IConnectorFunction& f) {
            if (auto* routed = dynamic_cast<sdk::IReferenceInRouteFunction*>(&f))
                routed->setRoute(static_cast<sdk::IReferenceInRouteFunction::Route>(route));
        });
    }
};

} // namespace dud::devices
