/*
 * Holds the settings for a receiver power calibration and derives from them which ports, which
 * power sensor and which error status apply. Port indices are kept as requested, while the getters
 * of the applied indices replace a request the active channel does not support. Setters that
 * affect ports store the new value, rebuild the two cached port lists, then emit signals, so slots
 * read current lists. Those signals lead to refreshUsedPowerSensor, which updates the cached
 * sensor before the error status is worked out from it. Saving writes the requests, and recalling
 * passes them back through the same setters.
 */
#include <dud/core/power/receiverpowercalibrationconfig.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/devices/vnabase.h>

#include <QMetaEnum>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

// Relative comparison to about twelve digits: 10.0 and 10.000000000001 count as equal, since a
// difference of 1e-12 scales to 1, below 10. Against zero the right side is 0, so just an exact
// zero matches and a tiny offset such as 1e-15 still registers as a change.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// Returns null when the controller, its active channel or that channel's measurement is absent;
// callers treat this as nothing supported. The pointer refers to the measurement's own set, so use
// it at once and do not store it across a channel change.
const SupportedMeasureParameters* supportedParameters(ChannelController* controller)
{
    Channel* channel = controller ? controller->activeChannel() : nullptr;
    if (!channel || !channel->measurement())
        return nullptr;
    return &channel->measurement()->supportedMeasureParams();
}

bool contains(const SupportedMeasureParameters& supported, const dud::id& type, int testPort, int activePort)
{
    return supported.contains(MeasureParameter(type, vna::ScanPorts(testPort, activePort)));
}

// The stored number when it converts and names an enumerator, else the default.
template <class E> E readEnum(QSettings& settings, const char* key, E fallback)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    // A missing key already fails the conversion; valueToKey returns null for a number that no
    // enumerator has, which keeps an out-of-range value from being cast into E.
    if (!ok || !QMetaEnum::fromType<E>().valueToKey(value))
        return fallback;
    return static_cast<E>(value);
}

template <class T> T readValue(QSettings& settings, const char* key, T fallback)
{
    const QVariant value = settings.value(key);
    // canConvert looks at the types, not the content: the text "abc" passes here for an int and is
    // refused later through ok.
    if (!value.isValid() || !value.canConvert<T>())
        return fallback;
    bool ok = true;
    T result{};
    if constexpr (std::is_same_v<T, int>)
        result = value.toInt(&ok);
    else if constexpr (std::is_same_v<T, double>)
        result = value.toDouble(&ok);
    else {
        // Booleans are stored as text by INI files; anything but a truth value is refused.
        const QString text = value.toString().trimmed().toLower();
        if (value.typeId() == QMetaType::Bool)
            result = value.toBool();
        else if (text == "true" || text == "1")
            result = true;
        else if (text == "false" || text == "0")
            result = false;
        else
            ok = false;
    }
    // Text such as "inf" or "nan" can convert to a double, so finiteness is checked separately
    // before the value is accepted.
    if constexpr (std::is_same_v<T, double>)
        ok = ok && std::isfinite(result);
    return ok ? result : fallback;
}

} // namespace

ReceiverPowerCalibrationConfig::ReceiverPowerCalibrationConfig(
    utils::Association<PowerSensorsCollection> sensors,
    utils::Association<ChannelController> channelController, QObject* parent)
    : QuickCalibrationConfig(parent), m_sensors(sensors), m_channelController(channelController),
      m_sensorModel(std::make_unique<ConnectedPowerSensorProxyModel>(sensors.get())),
      m_referenceLoss(new LossCompensationsModel(this)), m_testLoss(new LossCompensationsModel(this))
{
    if (m_channelController)
        connect(m_channelController.get(), &ChannelController::activeChannelChanged, this,
                &ReceiverPowerCalibrationConfig::onActiveChannelChanged);
    // The sensor in use follows the sensors' arrivals, departures and connections and the ports.
    onCalibrationSensorsChanged(m_sensors.get(), this, [this] { refreshUsedPowerSensor(); });
    for (const auto changed : {&ReceiverPowerCalibrationConfig::receiverPortIndexChanged,
                               &ReceiverPowerCalibrationConfig::sourcePortIndexChanged,
                               &ReceiverPowerCalibrationConfig::receiverSelectionChanged})
        connect(this, changed, this, &ReceiverPowerCalibrationConfig::refreshUsedPowerSensor);
    // Sets the initial sensor and error status, because the connections above react to later
    // changes alone.
    refreshUsedPowerSensor();
}

// Defined here, where the sensor model's full type is included: deleting the object held by a
// unique_ptr requires it.
ReceiverPowerCalibrationConfig::~ReceiverPowerCalibrationConfig() = default;

QAbstractItemModel* ReceiverPowerCalibrationConfig::powerSensorsModel() const
{
    return m_sensorModel.get();
}

auto ReceiverPowerCalibrationConfig::vnaDeviceView() const -> VnaDeviceView*
{
    // The downcast holds as long as m_vna is assigned from VnaBase pointers alone, as
    // setVnaDeviceView does.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

void ReceiverPowerCalibrationConfig::setVnaDeviceView(devices::VnaBase* device)
{
    if (vnaDeviceView() == device)
        return;
    m_vna = device;
    emit vnaDeviceViewChanged();
    setVnaPortCount(device ? device->constraints().portsCount() : 0);
    // setVnaPortCount returns early for an equal count and otherwise reaches the status just
    // through an index change, so the new device needs this explicit refresh.
    refreshErrorStatus();
}

// Stores the preferred sensor. The one in use is chosen by calibrationPowerSensor and can
// therefore change or stay the same independently of this signal.
void ReceiverPowerCalibrationConfig::setPowerSensor(PowerSensorDeviceView* sensor)
{
    if (m_powerSensor == sensor)
        return;
    m_powerSensor = sensor;
    emit powerSensorChanged();
    refreshUsedPowerSensor();
}

PowerSensorDeviceView* ReceiverPowerCalibrationConfig::usedPowerSensor() const
{
    // The port handed to the sensor choice depends on the selection: with receiver port 0 and
    // source port 1, Test passes 1 and any other selection passes 0.
    const int port = m_receiverSelection == ReceiverSelection::Test ? appliedSourcePortIndex()
                                                                    : appliedReceiverPortIndex();
    return calibrationPowerSensor(m_sensors.get(), m_powerSensor.data(), port);
}

void ReceiverPowerCalibrationConfig::refreshUsedPowerSensor()
{
    PowerSensorDeviceView* used = usedPowerSensor();
    if (used != m_usedPowerSensor) {
        m_usedPowerSensor = used;
        emit usedPowerSensorChanged();
    }
    // Runs even when the sensor is unchanged, since the port lists may have changed. It must
    // follow the assignment above because the status reads the cached m_usedPowerSensor.
    refreshErrorStatus();
}

void ReceiverPowerCalibrationConfig::setVnaPortCount(int count)
{
    if (m_vnaPortCount == count)
        return;
    // The applied indices are taken before the count changes so they can be compared afterwards.
    // Going from four ports to two with port 3 requested and {0, 1} supported moves the applied
    // receiver from 3 to 0; the request stays 3 and applies again once port 3 is supported.
    const int receiver = appliedReceiverPortIndex();
    const int source = appliedSourcePortIndex();
    m_vnaPortCount = count;
    refreshSupportedPorts();
    emit vnaPortCountChanged();
    emit supportedReceiverPortsChanged();
    emit supportedSourcePortsChanged();
    emitAppliedIndexChanges(receiver, source);
}

// Takes the applied indices from before a change and must be called after refreshSupportedPorts,
// otherwise old is compared with old and no signal goes out.
void ReceiverPowerCalibrationConfig::emitAppliedIndexChanges(int receiver, int source)
{
    if (receiver != appliedReceiverPortIndex())
        emit receiverPortIndexChanged();
    if (source != appliedSourcePortIndex())
        emit sourcePortIndexChanged();
}

void ReceiverPowerCalibrationConfig::setReceiverPortIndex(int index)
{
    // Negative indices are ignored, but there is no upper limit: an index beyond the ports is kept
    // as the request and the applied getter substitutes a usable port.
    if (index < 0 || index == m_requestedReceiverPortIndex)
        return;
    const int receiver = appliedReceiverPortIndex();
    const int source = appliedSourcePortIndex();
    m_requestedReceiverPortIndex = index;
    refreshSupportedPorts();
    if (receiver != appliedReceiverPortIndex()) {
        emit receiverPortIndexChanged();
        // The source list is built for the applied receiver port, so it is announced when that
        // port moves, not whenever the request does.
        emit supportedSourcePortsChanged();
    }
    // A receiver change can move the source too. On two ports that support both test directions,
    // with receiver 0 and source 1, choosing receiver 1 leaves {0} as sources, so the applied
    // source becomes 0. The request of 1 is kept and returns with receiver 0.
    if (source != appliedSourcePortIndex())
        emit sourcePortIndexChanged();
    refreshErrorStatus();
}

void ReceiverPowerCalibrationConfig::setSourcePortIndex(int index)
{
    if (index < 0 || index == m_requestedSourcePortIndex)
        return;
    const int source = appliedSourcePortIndex();
    m_requestedSourcePortIndex = index;
    refreshSupportedPorts();
    // Neither port list depends on the requested source, so the applied source index is the one
    // thing that can change here.
    if (source != appliedSourcePortIndex())
        emit sourcePortIndexChanged();
    refreshErrorStatus();
}

void ReceiverPowerCalibrationConfig::setReceiverSelection(ReceiverSelection selection)
{
    if (m_receiverSelection == selection)
        return;
    const int receiver = appliedReceiverPortIndex();
    const int source = appliedSourcePortIndex();
    m_receiverSelection = selection;
    // Must precede the signals: receiverSelectionChanged runs refreshUsedPowerSensor, which reads
    // the applied ports from these lists.
    refreshSupportedPorts();
    emit receiverSelectionChanged();
    emit supportedReceiverPortsChanged();
    emit supportedSourcePortsChanged();
    emitAppliedIndexChanges(receiver, source);
    refreshErrorStatus();
}

void ReceiverPowerCalibrationConfig::setReferenceOffsetDb(double value)
{
    if (fuzzyEqual(m_referenceOffsetDb, value))
        return;
    m_referenceOffsetDb = value;
    emit referenceOffsetDbChanged();
}

void ReceiverPowerCalibrationConfig::setTestOffsetDb(double value)
{
    if (fuzzyEqual(m_testOffsetDb, value))
        return;
    m_testOffsetDb = value;
    emit testOffsetDbChanged();
}

void ReceiverPowerCalibrationConfig::setLossCompensationEnabled(bool enabled)
{
    if (m_lossCompensationEnabled == enabled)
        return;
    m_lossCompensationEnabled = enabled;
    emit lossCompensationEnabledChanged();
}

void ReceiverPowerCalibrationConfig::setLossTableMode(LossTableMode mode)
{
    if (m_lossTableMode == mode)
        return;
    m_lossTableMode = mode;
    emit lossTableModeChanged();
}

QString ReceiverPowerCalibrationConfig::errorStatusString(ErrorStatus status) const
{
    switch (status) {
    case ErrorStatus::NoError:
        return {};
    case ErrorStatus::VnaDeviceNotSet:
        return tr("VNA device is not selected.");
    case ErrorStatus::PowerSensorNotSet:
        return tr("Power sensor is not selected.");
    case ErrorStatus::NoSupportedReceiverPort:
        return tr("No port supports the selected calibration configuration on this channel.");
    case ErrorStatus::NoSupportedSourcePort:
        return tr("No source port supports test receiver measurement for the selected receiver port.");
    }
    // Reached just for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new status is not handled.
    return {};
}

// Answers from the cache for the applied receiver port and computes the list for another one. A
// port that is not a supported receiver port gives an empty list.
QList<int> ReceiverPowerCalibrationConfig::supportedSourcePorts(int receiverPort) const
{
    if (receiverPort == appliedReceiverPortIndex())
        return m_supportedSourcePorts;
    return computeSupportedSourcePorts(receiverPort);
}

// Lists, in ascending order, the ports that can measure what the selection asks for. Reference
// needs the raw reference receiver with the port itself active; Test needs the raw test receiver
// with at least one other port active; a selection that is neither needs both.
QList<int> ReceiverPowerCalibrationConfig::computeSupportedReceiverPorts() const
{
    QList<int> ports;
    const SupportedMeasureParameters* supported = supportedParameters(m_channelController.get());
    if (m_vnaPortCount < 1 || !supported)
        return ports;
    const bool reference = m_receiverSelection != ReceiverSelection::Test;
    // One port has no partner to drive it, so the test check is dropped there. With Test selected,
    // port 0 is then listed, its source list is empty, and the status becomes
    // NoSupportedSourcePort instead of NoSupportedReceiverPort.
    const bool test = m_receiverSelection != ReceiverSelection::Reference && m_vnaPortCount >= 2;
    for (int p = 0; p < m_vnaPortCount; ++p) {
        if (reference && !contains(*supported, constants::referenceRawType(), p, p))
            continue;
        if (test) {
            bool found = false;
            for (int q = 0; q < m_vnaPortCount && !found; ++q)
                found = q != p && contains(*supported, constants::testRawType(), p, q);
            if (!found)
                continue;
        }
        ports.append(p);
    }
    return ports;
}

// Reads m_supportedReceiverPorts, which must already be current. The selection is not consulted
// directly, so sources are listed under Reference as well.
QList<int> ReceiverPowerCalibrationConfig::computeSupportedSourcePorts(int receiverPort) const
{
    QList<int> ports;
    const SupportedMeasureParameters* supported = supportedParameters(m_channelController.get());
    if (m_vnaPortCount < 1 || !m_supportedReceiverPorts.contains(receiverPort) || !supported)
        return ports;
    for (int q = 0; q < m_vnaPortCount; ++q) {
        if (q != receiverPort && contains(*supported, constants::testRawType(), receiverPort, q))
            ports.append(q);
    }
    return ports;
}

// The order matters: the source list depends on the applied receiver port, which is looked up in
// the receiver list just rebuilt. No signals are emitted, so callers announce the changes
// themselves.
void ReceiverPowerCalibrationConfig::refreshSupportedPorts()
{
    m_supportedReceiverPorts = computeSupportedReceiverPorts();
    m_supportedSourcePorts = computeSupportedSourcePorts(appliedReceiverPortIndex());
}

int ReceiverPowerCalibrationConfig::appliedReceiverPortIndex() const
{
    if (m_supportedReceiverPorts.isEmpty()) {
        // Without ports the upper bound would be -1, below the lower one, which std::clamp does
        // not allow; the request is returned unchanged.
        if (m_vnaPortCount < 1)
            return m_requestedReceiverPortIndex;
        return std::clamp(m_requestedReceiverPortIndex, 0, m_vnaPortCount - 1);
    }
    // An unsupported request falls back to the lowest supported port: request 3 with {1, 2} gives
    // 1.
    return m_supportedReceiverPorts.contains(m_requestedReceiverPortIndex) ? m_requestedReceiverPortIndex
                                                                           : m_supportedReceiverPorts.front();
}

int ReceiverPowerCalibrationConfig::appliedSourcePortIndex() const
{
    if (!m_supportedSourcePorts.isEmpty())
        return m_supportedSourcePorts.contains(m_requestedSourcePortIndex) ? m_requestedSourcePortIndex
                                                                           : m_supportedSourcePorts.front();
    if (m_vnaPortCount < 1)
        return m_requestedSourcePortIndex;
    const int clamped = std::clamp(m_requestedSourcePortIndex, 0, m_vnaPortCount - 1);
    const int receiver = appliedReceiverPortIndex();
    // With no supported source, a clamped request that meets the receiver port moves off it:
    // receiver 2 and request 2 on four ports give 0, receiver 0 and request 0 give 1. A single
    // port leaves no alternative, so both indices are 0.
    if (clamped == receiver && m_vnaPortCount != 1)
        return receiver == 0 ? 1 : 0;
    return clamped;
}

// Reports the first problem found, in the order device, sensor, receiver port, source port. An
// empty source list is no error for Reference, which uses no separate source.
void ReceiverPowerCalibrationConfig::refreshErrorStatus()
{
    if (!vnaDeviceView())
        setErrorStatus(ErrorStatus::VnaDeviceNotSet);
    else if (!m_usedPowerSensor)
        setErrorStatus(ErrorStatus::PowerSensorNotSet);
    else if (m_supportedReceiverPorts.isEmpty())
        setErrorStatus(ErrorStatus::NoSupportedReceiverPort);
    else if (m_receiverSelection != ReceiverSelection::Reference && m_supportedSourcePorts.isEmpty())
        setErrorStatus(ErrorStatus::NoSupportedSourcePort);
    else
        setErrorStatus(ErrorStatus::NoError);
}

void ReceiverPowerCalibrationConfig::setErrorStatus(ErrorStatus status)
{
    if (m_errorStatus == status)
        return;
    m_errorStatus = status;
    emit errorStatusChanged();
}

// Rebuilds the lists from the new channel. The signals go out without comparing old and new
// values, and the index signals also re-evaluate the sensor. With no active channel both lists are
// empty and the applied indices fall back to clamped requests.
void ReceiverPowerCalibrationConfig::onActiveChannelChanged()
{
    refreshSupportedPorts();
    emit supportedReceiverPortsChanged();
    emit supportedSourcePortsChanged();
    emit receiverPortIndexChanged();
    emit sourcePortIndexChanged();
    refreshErrorStatus();
}

void ReceiverPowerCalibrationConfig::save(QSettings& settings) const
{
    settings.setValue("version", 0);
    // Writes the requested index, not the applied one, so a port unavailable at the moment of
    // saving is not replaced by its substitute.
    settings.setValue("receiver_port_index", m_requestedReceiverPortIndex);
    settings.setValue("source_port_index", m_requestedSourcePortIndex);
    settings.setValue("receiver_selection", static_cast<int>(m_receiverSelection));
    settings.setValue("reference_offset_db", m_referenceOffsetDb);
    settings.setValue("test_offset_db", m_testOffsetDb);
    settings.setValue("loss_compensation_enabled", m_lossCompensationEnabled);
    settings.setValue("loss_table_mode", static_cast<int>(m_lossTableMode));
}

void ReceiverPowerCalibrationConfig::recall(QSettings& settings)
{
    // A missing or unreadable version counts as 0. Any other number leaves the current
    // configuration untouched.
    const int version = readValue<int>(settings, "version", 0);
    if (version != 0) {
        qWarning() << "Unexpected RecallVersion encountered:" << version << settings.group();
        return;
    }
    // Each value falls back on its own, so one unreadable entry does not discard the rest.
    Record record;
    record.receiverPortIndex = readValue<int>(settings, "receiver_port_index", 0);
    record.sourcePortIndex = readValue<int>(settings, "source_port_index", 1);
    record.receiverSelection = readEnum(settings, "receiver_selection", ReceiverSelection::Reference);
    record.referenceOffsetDb = readValue<double>(settings, "reference_offset_db", 0.0);
    record.testOffsetDb = readValue<double>(settings, "test_offset_db", 0.0);
    record.lossCompensationEnabled = readValue<bool>(settings, "loss_compensation_enabled", false);
    record.lossTableMode = readEnum(settings, "loss_table_mode", LossTableMode::Shared);
    applyRecord(record);
}

// Using the setters keeps lists, signals and status in step, and unchanged values emit nothing.
// The ports may precede the selection because requests are stored even while unsupported. A
// negative index is ignored by its setter, so the previous request remains.
void ReceiverPowerCalibrationConfig::applyRecord(const Record& record)
{
    setReceiverPortIndex(record.receiverPortIndex);
    setSourcePortIndex(record.sourcePortIndex);
    setReceiverSelection(record.receiverSelection);
    setReferenceOffsetDb(record.referenceOffsetDb);
    setTestOffsetDb(record.testOffsetDb);
    setLossCompensationEnabled(record.lossCompensationEnabled);
    setLossTableMode(record.lossTableMode);
}

} // namespace dud::core

#include <dud/core/power/moc_receiverpowercalibrationconfig.cpp>
