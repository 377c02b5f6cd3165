/*
 * Mirrors an SDK trigger output function in cached members and keeps the two in step. Setters
 * validate, update the cache and emit a signal; slots connected to the port's own signals then
 * write the change to the instrument. In the other direction, device notifications are queued to
 * the port's thread and refresh the enabled state. The port works either in hardware mode, with a
 * selectable position code, or in software mode, which needs the immediate trigger interface and
 * has an adjustable pulse width.
 */
#include <dud/core/trigger/triggeroutputport.h>

#include <sdk/connectorfunction.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

namespace {

// Position code that stands for software operation. Hardware functions use 0 to 5, so the two
// ranges do not overlap.
constexpr int softwarePositionCode = 6;
constexpr double defaultPulseWidth = 0.001;

} // namespace

// handleSdkUpdate is looked up by name at run time, so it must stay invokable through the
// meta-object, and renaming it without changing this string still compiles but breaks the update.
void TriggerOutputPort::ProxyObserver::functionChanged()
{
    // Called on the device's thread; the port drops its observer before it dies.
    QMetaObject::invokeMethod(m_port, "handleSdkUpdate", Qt::QueuedConnection);
}

TriggerOutputPort::TriggerOutputPort(not_null<sdk::ITriggerOutFunction*> function)
    : m_function(function),
      m_proxy(std::make_unique<devices::ConnectorFunctionObserverProxy>(static_cast<sdk::IConnectorFunction&>(*function))),
      m_observer(this)
{
    // The observer is set before the state is read. If the enabled state changes in between, the
    // queued handleSdkUpdate runs later and picks up the difference.
    m_proxy->setObserver(&m_observer);
    // Both interfaces are optional. A null pointer means the output lacks that ability, and the
    // code below and the slots test for it.
    m_delayed = dynamic_cast<sdk::ITriggerOutDelayedFunction*>(m_function);
    m_immediate = dynamic_cast<sdk::ITriggerImmediateFunction*>(m_function);

    m_portIndex = m_function->connectorIndex();
    m_enabled = m_function->enabled();

    const int code = static_cast<int>(m_function->position());
    // Codes 1 to 5 are taken over as the hardware function; any other code leaves the member at
    // its declared default.
    if (code >= 1 && code <= 5)
        m_hardwareFunction = static_cast<HardwareFunction>(code);
    // An immediate output that the instrument already drives by software starts as such, so
    // the port shows what the instrument does.
    if (code == softwarePositionCode && m_immediate)
        m_functionType = FunctionType::Software;

    m_polarity = m_function->polarity() == sdk::ITriggerOutFunction::Polarity::PositiveEdge ? Polarity::PositiveEdge
                                                                                              : Polarity::NegativeEdge;

    m_features = Feature::TriggerOutput;
    // The SDK's delay value serves as the pulse width. It is read even in hardware mode, where
    // pulseWidth() reports the fixed width instead.
    if (m_delayed)
        m_pulseWidth = m_delayed->delay();
    if (m_immediate) {
        m_features |= Feature::SoftwareTrigger;
        if (m_functionType == FunctionType::Software)
            m_features |= Feature::PulseWidth;
    } else {
        m_functionType = FunctionType::Hardware;
    }

    // The members above were assigned directly and no signal was emitted, so taking over the
    // instrument's state writes nothing back to it.
    connectPushDown();
}

TriggerOutputPort::~TriggerOutputPort()
{
    m_proxy->clearObserver();
    m_proxy.reset();
}

// Turns the port's own signals into instrument writes. Qt runs slots in the order of connection,
// so on a change of function type the features and pulse width are settled before the position
// code is sent. Switching to Software, for example, adds the PulseWidth feature, pushes the stored
// width as delay, and then pushes code 6.
void TriggerOutputPort::connectPushDown()
{
    connect(this, &TriggerOutputPort::functionTypeChanged, this, [this] {
        AvailableFeatures features = m_features;
        features.setFlag(Feature::PulseWidth, m_immediate && m_functionType == FunctionType::Software);
        setAvailableFeatures(features);
        emit pulseWidthChanged();
    });
    connect(this, &TriggerOutputPort::functionTypeChanged, this, [this] {
        pushPositionCode(m_functionType == FunctionType::Software ? softwarePositionCode
                                                                  : static_cast<int>(m_hardwareFunction));
    });
    // In software mode a new hardware function is only remembered. It reaches the instrument when
    // the type changes back to Hardware, through the slot above.
    connect(this, &TriggerOutputPort::hardwareFunctionChanged, this, [this] {
        if (m_functionType == FunctionType::Hardware)
            pushPositionCode(static_cast<int>(m_hardwareFunction));
    });
    // The software functions all share code 6; which one is selected is kept in m_softwareFunction
    // alone.
    connect(this, &TriggerOutputPort::softwareFunctionChanged, this, [this] {
        if (m_immediate && m_functionType == FunctionType::Software)
            pushPositionCode(softwarePositionCode);
    });
    connect(this, &TriggerOutputPort::polarityChanged, this, [this] {
        m_function->setPolarity(m_polarity == Polarity::PositiveEdge ? sdk::ITriggerOutFunction::Polarity::PositiveEdge
                                                                     : sdk::ITriggerOutFunction::Polarity::NegativeEdge);
    });
    connect(this, &TriggerOutputPort::isEnabledChanged, this, [this] {
        m_function->setEnabled(m_enabled);
        // The instrument may refuse the change. If true was written and false is read back, the
        // cache becomes false and the signal is emitted again, which re-enters this slot, writes
        // false and ends once the read-back agrees.
        const bool readBack = m_function->enabled();
        if (readBack != m_enabled) {
            m_enabled = readBack;
            emit isEnabledChanged();
        }
    });
    connect(this, &TriggerOutputPort::pulseWidthChanged, this, [this] {
        if (m_delayed)
            m_delayed->setDelay(pulseWidth());
    });
}

void TriggerOutputPort::pushPositionCode(int code)
{
    m_function->setPosition(static_cast<sdk::ITriggerOutFunction::Position>(code));
}

// The adjustable width applies to software mode only. m_pulseWidth survives a spell in hardware
// mode and is reported again after switching back.
double TriggerOutputPort::pulseWidth() const
{
    return m_functionType == FunctionType::Software ? m_pulseWidth : hardwarePulseWidth;
}

// Limits the width to the range the instrument reports. With a range of 0.001 to 1, a width of 5
// becomes 1 and 0 becomes 0.001. Without the delay interface there is no range, and the width
// passes unchanged.
double TriggerOutputPort::clampPulseWidth(double width) const
{
    if (!m_delayed)
        return width;
    const auto& [minimum, maximum] = m_delayed->delayRange();
    if (width > maximum)
        return maximum;
    if (width < minimum)
        return minimum;
    return width;
}

void TriggerOutputPort::storePulseWidth(double width)
{
    if (m_pulseWidth == width)
        return;
    m_pulseWidth = width;
    // This signal is also what sends the delay to the instrument, so m_pulseWidth should not be
    // changed without it.
    emit pulseWidthChanged();
}

void TriggerOutputPort::setIsEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void TriggerOutputPort::setPulseWidth(double width)
{
    // Non-finite widths are stopped here because NaN compares false with both limits and would
    // pass through clampPulseWidth unchanged.
    if (!m_features.testFlag(Feature::PulseWidth) || !std::isfinite(width))
        return;
    storePulseWidth(clampPulseWidth(width));
}

// Works without the PulseWidth feature too: in hardware mode it resets the stored width that the
// next switch to software will use.
void TriggerOutputPort::resetPulseWidth()
{
    storePulseWidth(clampPulseWidth(defaultPulseWidth));
}

void TriggerOutputPort::setFunctionType(FunctionType type)
{
    // recall casts stored integers straight to the enum, so values outside it can arrive here and
    // are ignored. The range checks in the next two setters serve the same purpose.
    if (type != FunctionType::Hardware && type != FunctionType::Software)
        return;
    if (type == FunctionType::Software && !m_features.testFlag(Feature::SoftwareTrigger))
        return;
    if (m_functionType == type)
        return;
    m_functionType = type;
    emit functionTypeChanged();
}

void TriggerOutputPort::setHardwareFunction(HardwareFunction function)
{
    const int code = static_cast<int>(function);
    if (code < 0 || code > 5 || m_hardwareFunction == function)
        return;
    m_hardwareFunction = function;
    emit hardwareFunctionChanged();
}

void TriggerOutputPort::setSoftwareFunction(SoftwareFunction function)
{
    const int code = static_cast<int>(function);
    if (code < 0 || code > 2 || !m_features.testFlag(Feature::SoftwareTrigger) || m_softwareFunction == function)
        return;
    m_softwareFunction = function;
    emit softwareFunctionChanged();
}

void TriggerOutputPort::setPolarity(Polarity polarity)
{
    // Any non-zero number becomes PositiveEdge, so the cache holds one of two values and the
    // equality test below is reliable.
    const Polarity normalized = static_cast<int>(polarity) != 0 ? Polarity::PositiveEdge : Polarity::NegativeEdge;
    if (m_polarity == normalized)
        return;
    m_polarity = normalized;
    emit polarityChanged();
}

void TriggerOutputPort::setAvailableFeatures(AvailableFeatures features)
{
    if (m_features == features)
        return;
    m_features = features;
    emit availableFeaturesChanged();
}

// Runs on the port's thread and compares the enabled state only; the other cached settings are not
// read again. The signal also passes through the slot that writes to the instrument and checks the
// result.
void TriggerOutputPort::handleSdkUpdate()
{
    const bool enabled = m_function->enabled();
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void TriggerOutputPort::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("trigger_output_port_is_enabled"), m_enabled);
    settings.setValue(QStringLiteral("trigger_output_port_function_type"), static_cast<int>(m_functionType));
    settings.setValue(QStringLiteral("trigger_output_port_hardware_function"), static_cast<int>(m_hardwareFunction));
    settings.setValue(QStringLiteral("trigger_output_port_software_function"), static_cast<int>(m_softwareFunction));
    settings.setValue(QStringLiteral("trigger_output_port_polarity"), static_cast<int>(m_polarity));
    settings.setValue(QStringLiteral("trigger_output_port_pulse_width"), pulseWidth());
}

void TriggerOutputPort::recall(QSettings& settings)
{
    const auto readInt = [&settings](const char* key) {
        bool ok = false;
        const int value = settings.value(QLatin1String(key), 0).toInt(&ok);
        return ok ? value : 0;
    };
    // The function type has to be recalled before the pulse width: its slot runs at once and sets
    // the PulseWidth feature, without which setPulseWidth ignores the value. A width saved in
    // hardware mode is therefore dropped when that mode is recalled.
    setIsEnabled(settings.value(QStringLiteral("trigger_output_port_is_enabled"), false).toBool());
    setFunctionType(static_cast<FunctionType>(readInt("trigger_output_port_function_type")));
    setHardwareFunction(static_cast<HardwareFunction>(readInt("trigger_output_port_hardware_function")));
    setSoftwareFunction(static_cast<SoftwareFunction>(readInt("trigger_output_port_software_function")));
    setPolarity(static_cast<Polarity>(readInt("trigger_output_port_polarity")));
    bool ok = false;
    // An absent or unreadable width falls back to 1.0, which setPulseWidth still clamps to the
    // instrument's range.
    const double width = settings.value(QStringLiteral("trigger_output_port_pulse_width"), 1.0).toDouble(&ok);
    setPulseWidth(ok ? width : 1.0);
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggeroutputport.cpp>
