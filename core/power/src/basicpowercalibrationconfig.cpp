/*
 * Holds the settings of a power calibration and keeps the values derived from them current: the
 * source port in effect, the sensor in use and the error status. Setters drop values that change
 * nothing and otherwise store before they signal. A new device updates the port count, which can
 * move the applied port; that signal re-resolves the sensor, and the sensor refresh ends by
 * recomputing the status. Saving and recalling go through QSettings, and recalled values pass
 * through the same setters as live edits.
 */
#include <dud/core/power/basicpowercalibrationconfig.h>

#include <dud/devices/vnabase.h>

#include <QLoggingCategory>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {
Q_LOGGING_CATEGORY(configLog, "dud.core.power_calibration.config")

template <class T> T readNumber(const QSettings& settings, const char* key, T fallback)
{
    // The fallback covers a missing key as well as text that does not parse, so "abc" stored for
    // an int gives the fallback rather than 0.
    const QVariant value = settings.value(QLatin1String(key));
    if (!value.isValid())
        return fallback;
    bool ok = false;
    if constexpr (std::is_same_v<T, int>) {
        const int number = value.toInt(&ok);
        return ok ? number : fallback;
    } else {
        const double number = value.toDouble(&ok);
        return ok && std::isfinite(number) ? number : fallback;
    }
}

bool readSwitch(const QSettings& settings, const char* key, bool fallback)
{
    // QVariant turns the strings "false" and "0" into false and other non-empty text into true, so
    // the fallback serves a missing key only.
    const QVariant value = settings.value(QLatin1String(key));
    return value.isValid() ? value.toBool() : fallback;
}
} // namespace

BasicPowerCalibrationConfig::BasicPowerCalibrationConfig(utils::Association<PowerSensorsCollection> sensors,
                                                         QObject* parent)
    : QuickCalibrationConfig(parent), m_sensors(sensors), m_powerSensorsModel(sensors.get()), m_lossCompensations(this)
{
    // The sensor in use follows the sensors' arrivals, departures and connections and the source port.
    onCalibrationSensorsChanged(m_sensors.get(), this, [this] { refreshUsedPowerSensor(); });
    connect(this, &BasicPowerCalibrationConfig::sourcePortIndexChanged, this,
            &BasicPowerCalibrationConfig::refreshUsedPowerSensor);
    // No signal has fired yet, so the first sensor and status must be computed directly.
    refreshUsedPowerSensor();
}

BasicPowerCalibrationConfig::~BasicPowerCalibrationConfig() = default;

devices::VnaBase* BasicPowerCalibrationConfig::vnaDeviceView() const
{
    // The cast is unchecked, so m_vna must only ever hold a VnaBase.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

// Resolves the stored wish to a usable port without overwriting it, so the wish takes effect again
// once the limits allow it. With no port list, stored 3 on a 2-port device gives 1; with the list
// {0, 2}, stored 3 gives 0, the first entry. With neither a list nor a port count, the stored
// value passes through.
int BasicPowerCalibrationConfig::appliedSourcePortIndex() const
{
    const int stored = m_sourcePortIndex;
    if (m_availableSourcePorts.isEmpty())
        return m_vnaPortCount < 1 ? stored : std::clamp(stored, 0, m_vnaPortCount - 1);
    return m_availableSourcePorts.contains(stored) ? stored : m_availableSourcePorts.first();
}

void BasicPowerCalibrationConfig::setSourcePortIndex(int value)
{
    if (value < 0 || value == m_sourcePortIndex)
        return;
    // The signal follows the applied port, not the stored one: on a 2-port device with no list,
    // going from 1 to 5 stores 5 but stays silent.
    const int before = appliedSourcePortIndex();
    m_sourcePortIndex = value;
    if (appliedSourcePortIndex() != before)
        emit sourcePortIndexChanged();
}

void BasicPowerCalibrationConfig::setAvailableSourcePorts(QList<int> ports)
{
    if (ports == m_availableSourcePorts)
        return;
    // Must be read before the list is replaced, or the comparison below could not see a move.
    const int before = appliedSourcePortIndex();
    m_availableSourcePorts = std::move(ports);
    emit availableSourcePortsChanged();
    if (appliedSourcePortIndex() != before)
        emit sourcePortIndexChanged();
}

void BasicPowerCalibrationConfig::setVnaPortCount(int count)
{
    if (count == m_vnaPortCount)
        return;
    const int before = appliedSourcePortIndex();
    m_vnaPortCount = count;
    emit vnaPortCountChanged();
    if (appliedSourcePortIndex() != before)
        emit sourcePortIndexChanged();
}

std::vector<int> BasicPowerCalibrationConfig::selectedVnaPorts() const
{
    if (m_vnaPortCount < 1)
        return {};
    const int port = appliedSourcePortIndex();
    // The port list is not checked against the port count, so a list of {4} on a 2-port device
    // ends here with no ports.
    if (port < 0 || port >= m_vnaPortCount)
        return {};
    return {port};
}

void BasicPowerCalibrationConfig::setVnaDeviceView(devices::VnaBase* device)
{
    if (vnaDeviceView() == device)
        return;
    // Drops every connection from the old device to this object, so it can no longer trigger
    // updates here.
    if (m_vna)
        disconnect(m_vna, nullptr, this, nullptr);
    m_vna = device;
    emit vnaDeviceViewChanged();
    setVnaPortCount(device ? device->constraints().portsCount() : 0);
    // Needed even after the port count update, which refreshes the status only if the applied port
    // moved.
    refreshErrorStatus();
}

void BasicPowerCalibrationConfig::setPowerSensor(PowerSensorDeviceView* sensor)
{
    if (m_powerSensor == sensor)
        return;
    m_powerSensor = sensor;
    emit powerSensorChanged();
    refreshUsedPowerSensor();
}

PowerSensorDeviceView* BasicPowerCalibrationConfig::usedPowerSensor() const
{
    // Resolved afresh on each call; m_usedPowerSensor keeps the last announced result for
    // comparison.
    return calibrationPowerSensor(m_sensors.get(), m_powerSensor.data(), sourcePortIndex());
}

void BasicPowerCalibrationConfig::refreshUsedPowerSensor()
{
    PowerSensorDeviceView* used = usedPowerSensor();
    if (used != m_usedPowerSensor) {
        m_usedPowerSensor = used;
        emit usedPowerSensorChanged();
    }
    // Runs even when the sensor is unchanged, since setErrorStatus filters out repeats.
    refreshErrorStatus();
}

void BasicPowerCalibrationConfig::refreshErrorStatus()
{
    // A missing device hides a missing sensor, so only one problem is reported at a time.
    if (!m_vna)
        setErrorStatus(VnaDeviceNotSet);
    else if (!m_usedPowerSensor)
        setErrorStatus(PowerSensorNotSet);
    else
        setErrorStatus(NoError);
}

void BasicPowerCalibrationConfig::setErrorStatus(ErrorStatus status)
{
    if (status == m_errorStatus)
        return;
    m_errorStatus = status;
    emit errorStatusChanged();
}

QString BasicPowerCalibrationConfig::errorStatusString(ErrorStatus status) const
{
    switch (status) {
    case VnaDeviceNotSet:
        return tr("VNA device is not selected.");
    case PowerSensorNotSet:
        return tr("Power sensor is not selected.");
    default:
        return {};
    }
}

void BasicPowerCalibrationConfig::setLossCompensationEnabled(bool enabled)
{
    if (enabled == m_lossCompensationEnabled)
        return;
    m_lossCompensationEnabled = enabled;
    emit lossCompensationEnabledChanged();
}

void BasicPowerCalibrationConfig::setMultiPassEnabled(bool enabled)
{
    if (enabled == m_multiPassEnabled)
        return;
    m_multiPassEnabled = enabled;
    emit multiPassEnabledChanged();
}

void BasicPowerCalibrationConfig::setPassCountLimit(int value)
{
    // Clamping comes before the comparison, so a too large value signals nothing when the limit is
    // already MaxPassCount.
    const int clamped = std::clamp(value, MinPassCount, MaxPassCount);
    if (clamped == m_passCountLimit)
        return;
    m_passCountLimit = clamped;
    emit passCountLimitChanged();
}

void BasicPowerCalibrationConfig::setTolerance(double value)
{
    // Relative comparison to about one part in 1e12. For 0.1 and a value 1e-14 away, 0.01 <= 0.1
    // counts as equal. Two zeros are equal, but zero differs from any nonzero tolerance such as
    // 0.1.
    const bool equal =
        std::abs(m_tolerance - value) * 1e12 <= std::min(std::abs(m_tolerance), std::abs(value));
    if (equal)
        return;
    m_tolerance = value;
    emit toleranceChanged();
}

void BasicPowerCalibrationConfig::requestEditCompensationTable()
{
    emit editCompensationTableRequested();
}

void BasicPowerCalibrationConfig::requestZeroCorrection()
{
    emit zeroCorrectionRequested();
}

void BasicPowerCalibrationConfig::resetLossCompensation()
{
    m_lossCompensations.clear();
    // Going through the setter tells listeners about the switch if it was on.
    setLossCompensationEnabled(false);
}

void BasicPowerCalibrationConfig::save(QSettings& settings) const
{
    settings.setValue("version", 0);
    // Writes the stored index, not the applied one, so the limits of the current device do not
    // leak into the saved settings.
    settings.setValue("source_port_index", m_sourcePortIndex);
    settings.setValue("loss_compensation_enabled", m_lossCompensationEnabled);
    settings.setValue("multi_pass_enabled", m_multiPassEnabled);
    settings.setValue("pass_count_limit", m_passCountLimit);
    settings.setValue("tolerance", m_tolerance);
}

void BasicPowerCalibrationConfig::recall(QSettings& settings)
{
    bool ok = false;
    // A missing version counts as 0 and is accepted; an unreadable or different one leaves the
    // current settings untouched.
    const uint version = settings.value("version", 0u).toUInt(&ok);
    if (!ok || version != 0) {
        qCWarning(configLog) << "Unexpected RecallVersion encountered:"
                             << settings.value("version").toString() << settings.group();
        return;
    }
    // Keys that are missing or unreadable keep the values of a fresh Record, not those currently
    // set here.
    Record record;
    record.sourcePortIndex = readNumber(settings, "source_port_index", record.sourcePortIndex);
    record.lossCompensationEnabled =
        readSwitch(settings, "loss_compensation_enabled", record.lossCompensationEnabled);
    record.multiPassEnabled = readSwitch(settings, "multi_pass_enabled", record.multiPassEnabled);
    record.passCountLimit = readNumber(settings, "pass_count_limit", record.passCountLimit);
    record.tolerance = readNumber(settings, "tolerance", record.tolerance);
    applyRecord(record);
}

// Uses the setters so that limits and signals apply: the pass count is clamped, and a negative
// source port is ignored, leaving the current one.
void BasicPowerCalibrationConfig::applyRecord(const Record& record)
{
    setLossCompensationEnabled(record.lossCompensationEnabled);
    setMultiPassEnabled(record.multiPassEnabled);
    setPassCountLimit(record.passCountLimit);
    setTolerance(record.tolerance);
    setSourcePortIndex(record.sourcePortIndex);
}

} // namespace dud::core

#include <dud/core/power/moc_basicpowercalibrationconfig.cpp>
