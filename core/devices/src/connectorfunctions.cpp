/*
 * Mirrors a device function's settings in cached members, which the enabled and route getters
 * return without asking the device. Reads from the device block the calling thread until they are
 * answered; writes change the cache first, send a request and settle the value when it finishes. A
 * device report goes from the proxy to ProxyObserver, which queues handleFunctionUpdate on the
 * owner's thread, and that rereads the enabled flag. Construction attaches the observer before the
 * first read, and destruction detaches it before the function is released.
 */
#include <dud/core/devices/connectorfunctions.h>

#include <dud/utils/futures.h>

#include <QMetaObject>
#include <QPointer>

namespace dud::core {

namespace {

// Waits for the device's answer on this thread (the device layer answers these reads without
// this thread's event loop); the fallback when it has none.
template <class T> T answer(QFuture<T> future, T fallback)
{
    future.waitForFinished();
    // A cancelled request, or one that finished without a value, has no result to fetch, so
    // result() may be called only after these tests.
    if (future.isCanceled() || utils::hasException(future) || future.resultCount() == 0)
        return fallback;
    return future.result();
}

} // namespace

void ConnectorFunctionBase::ProxyObserver::functionChanged()
{
    // The slot is looked up by name at run time, so renaming handleFunctionUpdate means changing
    // this string too; the compiler will not notice a mismatch.
    if (m_owner)
        QMetaObject::invokeMethod(m_owner, "handleFunctionUpdate", Qt::QueuedConnection);
}

ConnectorFunctionBase::ConnectorFunctionBase(std::shared_ptr<Function> function)
    : QObject(nullptr), m_function(std::move(function)), m_observer(this)
{
    if (m_function) {
        m_proxy = m_function->observerProxy();
        if (m_proxy) {
            // A report arriving while the object is still being built is only queued, so it is
            // handled after the constructors have finished.
            m_proxy->setObserver(&m_observer);
            m_observerAttached = true;
        }
    }
}

ConnectorFunctionBase::~ConnectorFunctionBase()
{
    // The order matters. The proxy came from the function, so the observer is taken off while the
    // function is still held. The function is shared and may outlive this object; left attached,
    // its proxy would keep the address of m_observer, which dies here.
    detachObserver();
    m_observer.clearOwner();
    m_function.reset();
}

uint ConnectorFunctionBase::portIndex() const
{
    return m_function ? m_function->portIndex() : 0;
}

ConnectorFunctionBase::FunctionType ConnectorFunctionBase::type() const
{
    // Without a function the type falls back to the device's Auxiliary, not to Unknown.
    return typeFromFunction(m_function ? m_function->type() : devices::ConnectorFunctionType::Auxiliary);
}

QString ConnectorFunctionBase::functionTypeName(FunctionType type)
{
    switch (type) {
    case FunctionType::TriggerIn:
        return tr("Trigger IN");
    case FunctionType::TriggerOut:
        return tr("Trigger OUT");
    case FunctionType::TriggerOutDelayed:
        return tr("Trigger OUT Delayed");
    case FunctionType::TriggerImmediate:
        return tr("Trigger Immediate");
    case FunctionType::ReferenceIn:
        return tr("Reference IN");
    case FunctionType::ReferenceInRoute:
        return tr("Reference In Route");
    // Both output types share one text, so a name cannot be turned back into a type.
    case FunctionType::ReferenceOut:
    case FunctionType::ReferenceOutSwitchable:
        return tr("Reference Out");
    case FunctionType::PulseIn:
        return tr("Pulse IN");
    case FunctionType::PulseOut:
        return tr("Pulse OUT");
    case FunctionType::Auxiliary:
        return tr("Auxiliary");
    case FunctionType::Unknown:
        break;
    }
    // Reached for Unknown and for any number outside the enum; the name is then empty.
    return {};
}

ConnectorFunctionBase::FunctionType
ConnectorFunctionBase::typeFromFunction(devices::ConnectorFunctionType type)
{
    const int value = static_cast<int>(type);
    // Works by number alone: 7 becomes ReferenceOutSwitchable, 10 becomes Auxiliary, while 11 or
    // -1 becomes Unknown. Auxiliary has to stay the highest castable entry, or later ones would be
    // cut off here.
    if (value >= 0 && value <= static_cast<int>(FunctionType::Auxiliary))
        return static_cast<FunctionType>(value);
    return FunctionType::Unknown;
}

void ConnectorFunctionBase::initEnabled()
{
    if (!m_function) {
        m_enabled = false;
        emit enabledChanged();
        return;
    }
    // An unanswered first read counts as disabled, since there is no earlier value to keep.
    m_enabled = answer(m_function->enabled(), false);
    emit enabledChanged();
}

void ConnectorFunctionBase::updateEnabledFromFunction()
{
    if (!m_function)
        return;
    // The cached flag is the fallback, so an unanswered read looks like no change and emits
    // nothing. The same test silences the report that follows this object's own successful write,
    // as the cache already holds that value.
    const bool value = answer(m_function->enabled(), m_enabled);
    if (value == m_enabled)
        return;
    m_enabled = value;
    emit enabledChanged();
}

void ConnectorFunctionBase::handleFunctionUpdate()
{
    updateEnabledFromFunction();
}

void ConnectorFunctionBase::setEnabled(bool enabled, bool force)
{
    // Force is for sending a value the cache already holds, for instance when the device may have
    // lost it.
    if (!force && enabled == m_enabled)
        return;
    const bool previous = m_enabled;
    // The new value shows in enabled() at once, but enabledChanged waits for the request to
    // finish. Without a function there is no request, so the signal follows directly.
    m_enabled = enabled;
    if (!m_function) {
        emit enabledChanged();
        return;
    }
    const QFuture<void> request = m_function->setEnabled(enabled);
    utils::onFinished(request, this,
                      [self = QPointer<ConnectorFunctionBase>(this), request, enabled, previous] {
                          // The object may have been destroyed while the request was running. The
                          // exception test comes before the cancel test because a QFuture that
                          // failed with an exception also reports itself as cancelled. The two
                          // differ for a forced write: with the flag already true and true sent
                          // again, a failure leaves true and a cancel gives false.
                          if (!self)
                              return;
                          // A cancelled request springs back to the other value; a failed one to the flag
                          // before it, so the switch never shows a state the device refused.
                          if (utils::hasException(request))
                              self->m_enabled = previous;
                          else if (request.isCanceled())
                              self->m_enabled = !enabled;
                          // Sent after success as well, since the early change of the cache was
                          // not announced.
                          emit self->enabledChanged();
                      });
}

void ConnectorFunctionBase::detachObserver()
{
    if (m_proxy && m_observerAttached) {
        m_proxy->clearObserver();
        m_observerAttached = false;
    }
}

// --- Subclasses ---------------------------------------------------------------------------------

ReferenceInFunction::ReferenceInFunction(std::shared_ptr<Function> function)
    : ConnectorFunctionBase(std::move(function))
{
    initEnabled();
}

ReferenceInFunction::~ReferenceInFunction()
{
    // Detaches while the subclass part still exists; the base destructor's own call then finds
    // nothing attached.
    detachObserver();
}

// The base receives a shared pointer that shares ownership with the argument but points to its
// Function base. The argument is copied, not moved, because the base is initialised first and
// function.get() is still needed afterwards for m_routeFunction. A null argument leaves both
// pointers null, the flag false and the route 0.
ReferenceInRouteFunction::ReferenceInRouteFunction(std::shared_ptr<RouteFunction> function)
    : ConnectorFunctionBase(std::shared_ptr<Function>(function, static_cast<Function*>(function.get()))),
      m_routeFunction(function.get())
{
    initEnabled();
    if (m_routeFunction)
        m_route = static_cast<int>(answer(m_routeFunction->route(), RouteFunction::Route::Route0));
}

ReferenceInRouteFunction::~ReferenceInRouteFunction()
{
    detachObserver();
}

void ReferenceInRouteFunction::setRoute(int route)
{
    // Unlike setEnabled, a call without a function changes nothing, not even the cache.
    if (route == m_route || !m_routeFunction)
        return;
    const int old = m_route;
    m_route = route;
    // The number is cast without a range check, so the caller must pass a value of
    // RouteFunction::Route.
    const QFuture<void> request = m_routeFunction->setRoute(static_cast<RouteFunction::Route>(route));
    utils::onFinished(request, this, [self = QPointer<ReferenceInRouteFunction>(this), request, old] {
        if (!self)
            return;
        // Either kind of failure returns to the earlier route: going from 0 to 1, route() gives 1
        // while the request runs and 0 again if it fails. routeChanged is emitted only on success.
        if (request.isCanceled() || utils::hasException(request)) {
            self->m_route = old;
            return;
        }
        emit self->routeChanged();
    });
}

ReferenceOutFunction::ReferenceOutFunction(std::shared_ptr<Function> function)
    : ConnectorFunctionBase(std::move(function))
{
    initEnabled();
}

ReferenceOutFunction::~ReferenceOutFunction()
{
    detachObserver();
}

ReferenceOutSwitchableFunction::ReferenceOutSwitchableFunction(std::shared_ptr<Function> function)
    : ConnectorFunctionBase(std::move(function))
{
    initEnabled();
}

ReferenceOutSwitchableFunction::~ReferenceOutSwitchableFunction()
{
    detachObserver();
}

} // namespace dud::core

#include <dud/core/devices/moc_connectorfunctions.cpp>
