/*
 * Shows the port-extension settings of a stage as a list with one row per port and passes changes
 * on to it. The values stay in the stage: reads ask it directly, writes are queued as
 * configuration tasks, and the stage's signals bring the result back to the rows. setup() must
 * supply the stage and queue first; until then the list is empty, reads give zeros and requests
 * come back cancelled.
 */
#include <dud/core/ratio/portextensionmanager.h>

#include <dud/core/calibration/configurationtask.h>
#include <dud/utils/futures.h>

#include <QSettings>

namespace dud::core {

PortExtensionManager::PortExtensionManager(QObject* parent) : objkit::ListModelBase(parent) {}

PortExtensionManager::~PortExtensionManager() = default;

void PortExtensionManager::setup(PortExtensionStage* stage, runners::TaskQueue* queue)
{
    // A repeated call with the same stage must not reset the model or link the signals a second
    // time.
    if (stage == m_stage)
        return;
    // The row count comes from the stage, so the change of stage has to lie between the begin and
    // end of a model reset.
    beginResetModel();
    // Each link was kept when it was made, so exactly those to the former stage are cut and
    // connections made by others stay.
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_stage = stage;
    m_queue = queue;
    if (m_stage) {
        m_connections.push_back(connect(m_stage, &PortExtensionStage::enabledChanged, this,
                                        &PortExtensionManager::enabledChanged));
        // configurationChanged stands for a change of whichever setting, for listeners that need
        // not know which one.
        m_connections.push_back(connect(m_stage, &PortExtensionStage::enabledChanged, this,
                                        &PortExtensionManager::configurationChanged));
        using StageSignal = void (PortExtensionStage::*)(int);
        using OwnSignal = void (PortExtensionManager::*)(int);
        // Ties each stage signal to its counterpart here and to the role it affects. A new
        // per-port setting needs a line in this table and its case in get(), set() and
        // roleNames().
        const std::array<std::tuple<StageSignal, OwnSignal, int>, 7> links{{
            {&PortExtensionStage::lossCompensationModeChanged,
             &PortExtensionManager::lossCompensationModeChanged, LossCompensationMode},
            {&PortExtensionStage::delayChanged, &PortExtensionManager::delayChanged, Delay},
            {&PortExtensionStage::lossAtDcChanged, &PortExtensionManager::lossAtDcChanged, LossAtDc},
            {&PortExtensionStage::loss1Changed, &PortExtensionManager::loss1Changed, Loss1Role},
            {&PortExtensionStage::freq1Changed, &PortExtensionManager::freq1Changed, Freq1Role},
            {&PortExtensionStage::loss2Changed, &PortExtensionManager::loss2Changed, Loss2Role},
            {&PortExtensionStage::freq2Changed, &PortExtensionManager::freq2Changed, Freq2Role},
        }};
        // Three links per entry: the matching signal, the refresh of one cell, and the general
        // notice. Seven entries make 21 links, with the two for the main switch 23.
        for (const auto& [stageSignal, ownSignal, role] : links) {
            m_connections.push_back(connect(m_stage, stageSignal, this, ownSignal));
            m_connections.push_back(connect(m_stage, stageSignal, this, [this, role](int port) {
                emit dataChanged(index(port), index(port), {role});
            }));
            m_connections.push_back(
                connect(m_stage, stageSignal, this, &PortExtensionManager::configurationChanged));
        }
    }
    endResetModel();
}

bool PortExtensionManager::isEnabled() const
{
    // Without a stage the answer is off, not an error.
    return m_stage && m_stage->isEnabled();
}

portextension::LossCompensationMode PortExtensionManager::lossCompensationMode(int port) const
{
    // The stage keeps the mode as a plain int; the casts here and in the setter are where it meets
    // the enumeration.
    return static_cast<portextension::LossCompensationMode>(m_stage ? m_stage->lossCompensationMode(port)
                                                                    : 0);
}
// This and the getters below give 0.0 until a stage is set.
double PortExtensionManager::delay(int port) const
{
    return m_stage ? m_stage->delay(port) : 0.0;
}
double PortExtensionManager::freq1(int port) const
{
    return m_stage ? m_stage->freq1(port) : 0.0;
}
double PortExtensionManager::freq2(int port) const
{
    return m_stage ? m_stage->freq2(port) : 0.0;
}
double PortExtensionManager::loss1(int port) const
{
    return m_stage ? m_stage->loss1(port) : 0.0;
}
double PortExtensionManager::loss2(int port) const
{
    return m_stage ? m_stage->loss2(port) : 0.0;
}
double PortExtensionManager::lossAtDc(int port) const
{
    return m_stage ? m_stage->lossAtDc(port) : 0.0;
}

QFuture<void> PortExtensionManager::queue(std::move_only_function<QFuture<void>()> work)
{
    // Refused before the work is stored, so the lambdas made by the request functions never run
    // with a null stage.
    if (!m_stage || !m_queue)
        return utils::canceledFuture();
    return appendConfigurationTask(m_queue, std::move(work));
}

QFuture<void> PortExtensionManager::requestSetEnabled(bool enabled)
{
    // The stage is captured at the time of the request. Work already queued thus still goes to the
    // stage it was meant for if setup() installs another one before it runs.
    return queue([stage = m_stage, enabled] { return stage->requestSetEnabled(enabled); });
}
QFuture<void> PortExtensionManager::requestSetLossCompensationMode(int port,
                                                                   portextension::LossCompensationMode mode)
{
    return queue([stage = m_stage, port, mode] {
        return stage->requestSetLossCompensationMode(port, static_cast<int>(mode));
    });
}
QFuture<void> PortExtensionManager::requestSetDelay(int port, double seconds)
{
    return queue([stage = m_stage, port, seconds] { return stage->requestSetDelay(port, seconds); });
}
QFuture<void> PortExtensionManager::requestSetFreq1(int port, double hertz)
{
    return queue([stage = m_stage, port, hertz] { return stage->requestSetFreq1(port, hertz); });
}
QFuture<void> PortExtensionManager::requestSetFreq2(int port, double hertz)
{
    return queue([stage = m_stage, port, hertz] { return stage->requestSetFreq2(port, hertz); });
}
QFuture<void> PortExtensionManager::requestSetLoss1(int port, double dB)
{
    return queue([stage = m_stage, port, dB] { return stage->requestSetLoss1(port, dB); });
}
QFuture<void> PortExtensionManager::requestSetLoss2(int port, double dB)
{
    return queue([stage = m_stage, port, dB] { return stage->requestSetLoss2(port, dB); });
}
QFuture<void> PortExtensionManager::requestSetLossAtDc(int port, double dB)
{
    return queue([stage = m_stage, port, dB] { return stage->requestSetLossAtDc(port, dB); });
}

void PortExtensionManager::save(QSettings& settings)
{
    if (!m_stage)
        return;
    // recall() must open the same group. The group is closed again so that the caller goes on
    // writing at its own level.
    settings.beginGroup(QStringLiteral("port_extension"));
    m_stage->save(settings);
    settings.endGroup();
}

void PortExtensionManager::recall(QSettings& settings)
{
    // Leaves both the settings and the group position untouched when there is no stage.
    if (!m_stage)
        return;
    settings.beginGroup(QStringLiteral("port_extension"));
    m_stage->recall(settings);
    settings.endGroup();
}

int PortExtensionManager::size() const
{
    return m_stage ? m_stage->portsCount() : 0;
}

QVariant PortExtensionManager::get(int row, int role) const
{
    if (!m_stage || row < 0 || row >= size())
        return {};
    switch (role) {
    case PortIndex:
        return row;
    case LossCompensationMode:
        // Wrapped with its enumeration type, whereas the other settings travel as plain doubles.
        return QVariant::fromValue(lossCompensationMode(row));
    case Delay:
        return delay(row);
    case LossAtDc:
        return lossAtDc(row);
    case Loss1Role:
        return loss1(row);
    case Freq1Role:
        return freq1(row);
    case Loss2Role:
        return loss2(row);
    case Freq2Role:
        return freq2(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> PortExtensionManager::roleNames() const
{
    // These are the names QML delegates use for the roles; renaming one breaks the delegates that
    // read it.
    return {{PortIndex, "portIndex"}, {LossCompensationMode, "lossCompensationMode"},
            {Delay, "delay"},         {LossAtDc, "lossAtDc"},
            {Loss1Role, "loss1"},     {Freq1Role, "freq1"},
            {Loss2Role, "loss2"},     {Freq2Role, "freq2"}};
}

// True means that a request was made, not that the value is in force. The row changes when the
// stage reports the new value, after the configuration queue has run the request.
bool PortExtensionManager::set(int row, const QVariant& value, int role)
{
    if (!m_stage)
        return false;
    // Converted once for the double-valued roles; the mode reads the value as an int instead.
    const double number = value.toDouble();
    switch (role) {
    case LossCompensationMode:
        requestSetLossCompensationMode(row, static_cast<portextension::LossCompensationMode>(value.toInt()));
        return true;
    case Delay:
        requestSetDelay(row, number);
        return true;
    case LossAtDc:
        requestSetLossAtDc(row, number);
        return true;
    case Loss1Role:
        requestSetLoss1(row, number);
        return true;
    case Freq1Role:
        requestSetFreq1(row, number);
        return true;
    case Loss2Role:
        requestSetLoss2(row, number);
        return true;
    case Freq2Role:
        requestSetFreq2(row, number);
        return true;
    // Unknown roles and the port index cannot be written.
    default:
        return false;
    }
}

} // namespace dud::core

#include <dud/core/ratio/moc_portextensionmanager.cpp>
