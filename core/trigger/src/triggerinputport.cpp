/*
 * Presents an SDK trigger input function as a Qt object without caching its settings: each getter
 * asks the function again. Setters skip a value that is already in force, write the new one, and
 * most of them read it back before emitting a change signal. Device notifications travel through
 * an observer proxy and are queued over to the port's thread. The saved settings pass through the
 * same setters on recall.
 */
#include <dud/core/trigger/triggerinputport.h>

#include <sdk/connectorfunction.h>

#include <QSettings>

namespace dud::core {

namespace {

// Reduces a two-valued enum to a bool, so that SDK and view enums can be compared without sharing
// a type. Any non-zero number is true: 1 and 7 both select the second choice.
bool flagOf(int value)
{
    return value != 0;
}

} // namespace

// The port is the context object of the queued call, so the signal is emitted on the port's
// thread, and Qt discards a call still pending when the port is destroyed. The signal is sent for
// every function change, without checking whether the enabled state was what changed.
void TriggerInputPort::ProxyObserver::functionChanged()
{
    // Called on the device's thread; the port drops its observer before it dies.
    QMetaObject::invokeMethod(m_port, [port = m_port] { emit port->enabledChanged(); }, Qt::QueuedConnection);
}

TriggerInputPort::TriggerInputPort(not_null<sdk::ITriggerInFunction*> function)
    : m_function(function),
      m_proxy(std::make_unique<devices::ConnectorFunctionObserverProxy>(static_cast<sdk::IConnectorFunction&>(*function))),
      m_observer(this)
{
    m_proxy->setObserver(&m_observer);
}

TriggerInputPort::~TriggerInputPort()
{
    // The proxy holds a pointer to m_observer, a member of this port, so it has to let go before
    // the members are destroyed.
    m_proxy->clearObserver();
    m_proxy.reset();
}

int TriggerInputPort::portIndex() const
{
    return static_cast<int>(m_function->connectorIndex());
}

TriggerInputEnums::Event TriggerInputPort::triggerEvent() const
{
    return flagOf(static_cast<int>(m_function->event())) ? TriggerInputEnums::Event::OnPoint
                                                         : TriggerInputEnums::Event::OnSweep;
}

TriggerInputEnums::Polarity TriggerInputPort::polarity() const
{
    return flagOf(static_cast<int>(m_function->polarity())) ? TriggerInputEnums::Polarity::PositiveEdge
                                                            : TriggerInputEnums::Polarity::NegativeEdge;
}

TriggerInputEnums::Position TriggerInputPort::position() const
{
    return flagOf(static_cast<int>(m_function->position())) ? TriggerInputEnums::Position::BeforeSetup
                                                            : TriggerInputEnums::Position::BeforeSampl;
}

double TriggerInputPort::delaySeconds() const
{
    return m_function->delay();
}

bool TriggerInputPort::enabled() const
{
    return m_function->enabled();
}

void TriggerInputPort::setTriggerEvent(TriggerInputEnums::Event event)
{
    const bool flag = flagOf(static_cast<int>(event));
    if (flagOf(static_cast<int>(m_function->event())) == flag)
        return;
    m_function->setEvent(flag ? sdk::ITriggerInFunction::Event::OnPoint : sdk::ITriggerInFunction::Event::OnSweep);
    // The value is read back because the instrument may refuse it. If OnPoint was requested and
    // the function still reports OnSweep, no signal is sent. Polarity, position and enabled follow
    // the same pattern.
    if (flagOf(static_cast<int>(m_function->event())) == flag)
        emit triggerEventChanged();
}

void TriggerInputPort::setPolarity(TriggerInputEnums::Polarity polarity)
{
    const bool flag = flagOf(static_cast<int>(polarity));
    if (flagOf(static_cast<int>(m_function->polarity())) == flag)
        return;
    m_function->setPolarity(flag ? sdk::ITriggerInFunction::Polarity::PositiveEdge
                                 : sdk::ITriggerInFunction::Polarity::NegativeEdge);
    if (flagOf(static_cast<int>(m_function->polarity())) == flag)
        emit polarityChanged();
}

void TriggerInputPort::setPosition(TriggerInputEnums::Position position)
{
    const bool flag = flagOf(static_cast<int>(position));
    if (flagOf(static_cast<int>(m_function->position())) == flag)
        return;
    m_function->setPosition(flag ? sdk::ITriggerInFunction::Position::BeforeSetup
                                 : sdk::ITriggerInFunction::Position::BeforeSampling);
    if (flagOf(static_cast<int>(m_function->position())) == flag)
        emit positionChanged();
}

void TriggerInputPort::setDelaySeconds(double seconds)
{
    // The comparison is relative, to about one part in 10^12, which absorbs rounding noise. With a
    // current delay of 0 there is no tolerance at all, so any non-zero delay goes through to the
    // instrument.
    if (qFuzzyCompare(m_function->delay(), seconds))
        return;
    m_function->setDelay(seconds);
    // The getter reads the instrument, so listeners see a refused value corrected.
    emit delaySecondsChanged();
}

void TriggerInputPort::setEnabled(bool enabled)
{
    if (m_function->enabled() == enabled)
        return;
    m_function->setEnabled(enabled);
    if (m_function->enabled() == enabled)
        emit enabledChanged();
}

// The enabled state is left out on purpose of the stored keys: it follows the active port, which
// the controller decides.
void TriggerInputPort::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("trigger_input_port_trigger_event"), static_cast<int>(triggerEvent()));
    settings.setValue(QStringLiteral("trigger_input_port_polarity"), static_cast<int>(polarity()));
    settings.setValue(QStringLiteral("trigger_input_port_position"), static_cast<int>(position()));
    settings.setValue(QStringLiteral("trigger_input_port_delay"), delaySeconds());
}

void TriggerInputPort::recall(QSettings& settings)
{
    // A missing key or text that is not a number yields 0, which the setters treat as OnSweep,
    // NegativeEdge and BeforeSampling.
    const auto readInt = [&settings](const char* key) {
        bool ok = false;
        const int value = settings.value(QLatin1String(key), 0).toInt(&ok);
        return ok ? value : 0;
    };
    // flagOf limits the stored number to 0 or 1 before the cast, so a stored 7 becomes 1 and no
    // value outside the enum is produced.
    setTriggerEvent(static_cast<TriggerInputEnums::Event>(flagOf(readInt("trigger_input_port_trigger_event"))));
    setPolarity(static_cast<TriggerInputEnums::Polarity>(flagOf(readInt("trigger_input_port_polarity"))));
    setPosition(static_cast<TriggerInputEnums::Position>(flagOf(readInt("trigger_input_port_position"))));
    bool ok = false;
    const double delay = settings.value(QStringLiteral("trigger_input_port_delay"), 0.0).toDouble(&ok);
    setDelaySeconds(ok ? delay : 0.0);
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggerinputport.cpp>
