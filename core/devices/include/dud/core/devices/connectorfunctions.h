// The QML fronts of an analyzer's reference connector functions: each caches the function's
// enabled flag (and route), sends changes to the device and follows what the device reports.
#pragma once

#include <dud/devices/connectorfunctionwrappers.h>

#include <QObject>
#include <QString>

#include <memory>

namespace dud::core {

// Holds a cached copy of the enabled flag, so reading the property does not wait for the device.
// The cache is filled by initEnabled, changed ahead of the device by setEnabled, and reread when
// the device reports a change. The base constructor attaches the observer but reads no value; each
// subclass constructor calls initEnabled itself.
class ConnectorFunctionBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint portIndex READ portIndex CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabledByUser NOTIFY enabledChanged)
    Q_PROPERTY(FunctionType type READ type CONSTANT)
    Q_PROPERTY(QString typeName READ typeName CONSTANT)

public:
    enum class FunctionType
    {
        // The values 0 to 10 are cast straight from devices::ConnectorFunctionType, so an entry
        // must carry the same number in both enums.
        TriggerIn = 0,
        TriggerOut = 1,
        TriggerOutDelayed = 2,
        TriggerImmediate = 3,
        ReferenceIn = 4,
        ReferenceInRoute = 5,
        ReferenceOut = 6,
        ReferenceOutSwitchable = 7,
        PulseIn = 8,
        PulseOut = 9,
        Auxiliary = 10,
        // Result for a device value outside 0 to 10; the gap up to 255 keeps it apart from the
        // cast values.
        Unknown = 255
    };
    Q_ENUM(FunctionType)

    using Function = devices::IConnectorFunctionT<devices::ConnectorFunctionTask>;

    // Hears the device on any thread and only posts the update to the owner's thread.
    class ProxyObserver : public devices::ConnectorFunctionObserverProxy::Observer
    {
    public:
        explicit ProxyObserver(ConnectorFunctionBase* owner) : m_owner(owner) {}
        ~ProxyObserver() override = default;
        void functionChanged() override;
        void clearOwner() { m_owner = nullptr; }

    private:
        // Not owned. Null once clearOwner has run, after which a device report is dropped.
        ConnectorFunctionBase* m_owner;
    };

    explicit ConnectorFunctionBase(std::shared_ptr<Function> function);
    ~ConnectorFunctionBase() override;

    uint portIndex() const;
    bool enabled() const { return m_enabled; }
    // Sends the value to the device; without force, the value the cache holds sends nothing.
    void setEnabled(bool enabled, bool force);
    FunctionType type() const;
    QString typeName() const { return functionTypeName(type()); }

    static QString functionTypeName(FunctionType type);
    static FunctionType typeFromFunction(devices::ConnectorFunctionType type);

signals:
    void enabledChanged();

protected:
    Function* function() { return m_function.get(); }
    const Function* function() const { return m_function.get(); }
    // Emits enabledChanged even when the value stays as it was, whereas updateEnabledFromFunction
    // emits only on a difference.
    void initEnabled();
    void updateEnabledFromFunction();
    void detachObserver();

private:
    void setEnabledByUser(bool enabled) { setEnabled(enabled, false); }
    Q_INVOKABLE void handleFunctionUpdate();

    bool m_enabled = false;
    std::shared_ptr<Function> m_function;
    // Obtained from m_function and used only while that is still held; null if the function offers
    // no proxy.
    devices::ConnectorFunctionObserverProxy* m_proxy = nullptr;
    ProxyObserver m_observer;
    // Lets detachObserver run from both the subclass and the base destructor while clearObserver
    // is called once.
    bool m_observerAttached = false;
};

class ReferenceInFunction : public ConnectorFunctionBase
{
    Q_OBJECT

public:
    explicit ReferenceInFunction(std::shared_ptr<Function> function);
    ~ReferenceInFunction() override;
};

class ReferenceInRouteFunction : public ConnectorFunctionBase
{
    Q_OBJECT
    Q_PROPERTY(int route READ route WRITE setRoute NOTIFY routeChanged)

public:
    using RouteFunction = devices::IReferenceInRouteFunctionT<devices::ConnectorFunctionTask>;

    explicit ReferenceInRouteFunction(std::shared_ptr<RouteFunction> function);
    ~ReferenceInRouteFunction() override;

    int route() const { return m_route; }
    void setRoute(int route);

signals:
    void routeChanged();

private:
    // Points to the same object as the base's m_function, kept under its own type to reach route
    // and setRoute. It owns nothing: the base's shared pointer keeps the object alive.
    RouteFunction* m_routeFunction;
    // Read from the device at construction; after that only setRoute changes it.
    int m_route = 0;
};

class ReferenceOutFunction : public ConnectorFunctionBase
{
    Q_OBJECT

public:
    explicit ReferenceOutFunction(std::shared_ptr<Function> function);
    ~ReferenceOutFunction() override;
};

class ReferenceOutSwitchableFunction : public ConnectorFunctionBase
{
    Q_OBJECT

public:
    explicit ReferenceOutSwitchableFunction(std::shared_ptr<Function> function);
    ~ReferenceOutSwitchableFunction() override;
};

} // namespace dud::core
