/*
 * Keeps the receiver readings per active port and, when enabled, averages them over successive
 * sweeps. Chunks enter through processChunk, which copies or averages them into m_data under
 * m_mutex and then announces the changed range with dataReady. Events drive the rest: a
 * measurement configuration or new abscissa resizes the table, and a finished scan advances
 * m_averaged, which tells averageChunk how many sweeps are already in the data. Readers reach the
 * table through guards that hold the mutex, or through the pointers in the generated context.
 */
#include <dud/core/stages/receiveraveragingstage.h>

#include <dud/core/channels/stagerequest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

namespace dud::core {

ReceiverAveragingStage::ReceiverAveragingStage(QObject* parent) : ChannelStage(parent)
{
    connect(this, &ReceiverAveragingStage::totalAveragesChanged, this,
            &ReceiverAveragingStage::resetAveraging);
    // Only switching off needs a reset: the counter cannot advance while averaging is disabled, so
    // enabling it again starts from zero.
    connect(this, &ReceiverAveragingStage::enabledChanged, this, [this] {
        if (!isEnabled())
            resetAveraging();
    });
}

ChannelStageContext ReceiverAveragingStage::generateContext() const
{
    ChannelStageContext context;
    context.receiverData = &m_data;
    context.receiverMutex = &m_mutex;
    return context;
}

QFuture<void> ReceiverAveragingStage::requestSetEnabled(bool enabled)
{
    return runOnStageThread(this, [this, enabled] {
        if (m_enabled.exchange(enabled) != enabled)
            emit enabledChanged();
    });
}

QFuture<void> ReceiverAveragingStage::requestSetAveragingTriggerEnabled(bool enabled)
{
    return runOnStageThread(this, [this, enabled] {
        if (m_triggerEnabled.exchange(enabled) != enabled)
            emit averagingTriggerEnabledChanged();
    });
}

QFuture<void> ReceiverAveragingStage::requestSetTotalAverages(int count)
{
    // Out-of-range requests are corrected, not refused: 0 becomes 1 and 5000 becomes 999. The
    // change test below compares the corrected value, so asking for 5000 twice signals at most
    // once.
    const int clamped = std::clamp(count, 1, 999);
    return runOnStageThread(this, [this, clamped] {
        if (m_totalAverages.exchange(clamped) != clamped)
            emit totalAveragesChanged();
    });
}

QFuture<void> ReceiverAveragingStage::requestResetAveraging()
{
    return runOnStageThread(this, [this] { resetAveraging(); });
}

void ReceiverAveragingStage::resetAveraging()
{
    // The stored readings stay in place. A zero count is enough, because averageChunk then
    // overwrites old points instead of mixing new ones into them.
    m_averaged = 0;
    emit averagedChanged();
}

void ReceiverAveragingStage::incrementAveraged()
{
    // The count stops at the total. With a total of 3, successive sweeps are processed with n = 0,
    // 1, 2 and then 3 from there on.
    if (m_averaged.load() < m_totalAverages.load() && isEnabled()) {
        ++m_averaged;
        emit averagedChanged();
    }
}

bool ReceiverAveragingStage::contains(const vna::ScanPorts& ports) const
{
    const std::lock_guard lock(m_mutex);
    // Entries are keyed by active port alone, so the test port has no influence on the answer.
    return m_data.contains(ports.activePort);
}

template <class Select>
ReceiverAveragingStage::ListGuard ReceiverAveragingStage::dataOf(const vna::ScanPorts& ports,
                                                                 Select select) const
{
    std::unique_lock lock(m_mutex);
    const auto it = m_data.find(ports.activePort);
    if (it == m_data.end()) {
        lock.unlock();
        throw std::out_of_range("no response for the active port");
    }
    // The guard takes the lock along with the list reference, so the list cannot change while it
    // is read. Release it soon, as processChunk waits for the same mutex.
    return ListGuard(select(it->second, ports.testPort), std::move(lock));
}

ReceiverAveragingStage::ListGuard ReceiverAveragingStage::dataR(const vna::ScanPorts& ports) const
{
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // the guard would not refer to the stored list.
    return dataOf(ports, [](devices::DeviceResponse& r, int port) -> QList<std::complex<double>>& {
        return r.R(port);
    });
}

ReceiverAveragingStage::ListGuard ReceiverAveragingStage::dataT(const vna::ScanPorts& ports) const
{
    return dataOf(ports, [](devices::DeviceResponse& r, int port) -> QList<std::complex<double>>& {
        return r.T(port);
    });
}

ReceiverAveragingStage::ListGuard ReceiverAveragingStage::dataP(const vna::ScanPorts& ports) const
{
    return dataOf(ports, [](devices::DeviceResponse& r, int port) -> QList<std::complex<double>>& {
        return r.P(port);
    });
}

void ReceiverAveragingStage::processChunk(int activePort, int begin, const devices::DeviceResponse& dataChunk)
{
    if (!canProcessData())
        return;
    ChangeDescription change;
    change.activePort = activePort;
    for (int r = 0; r < dataChunk.receiverCount(); ++r)
        change.receivers.insert(change.receivers.end(), r);
    change.segment = utils::Segment(begin, dataChunk.pointsCount());
    {
        const std::lock_guard lock(m_mutex);
        auto& acc = m_data[activePort];
        if (isEnabled()) {
            averageChunk(acc, begin, dataChunk);
        } else if (begin >= 0 &&
                   (acc.pointsCount() == 0 || begin + dataChunk.pointsCount() <= acc.pointsCount())) {
            devices::assign(acc, begin, dataChunk);
        } else {
            // A chunk beyond the accumulated sweep would grow it past the abscissa.
            static bool warned = false;
            // The flag is static, so the warning appears once per process, not once per stage or
            // sweep.
            if (!std::exchange(warned, true))
                qWarning() << "ReceiverAveragingStage: chunk beyond the sweep dropped" << change;
        }
    }
    // Emitted after the lock is released, so that handlers can lock the data themselves.
    emit dataReady(change);
}

void ReceiverAveragingStage::averageChunk(devices::DeviceResponse& acc, int begin,
                                          const devices::DeviceResponse& chunk)
{
    if (begin < 0 || acc.pointsCount() < begin + chunk.pointsCount())
        return;
    // The count moves only when a scan ends, so all chunks of one sweep are weighted with the same
    // n.
    const int n = m_averaged.load();
    if (n == 0)
        devices::assign(acc, begin, chunk);
    else
        devices::average(acc, begin, chunk, n);
}

void ReceiverAveragingStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* status = dynamic_cast<const ScanStatusEvent*>(event.get())) {
        if (status->status == 0)
            incrementAveraged();
    } else if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        // Held until the table is rebuilt, so readers never see it cleared or half filled.
        const std::lock_guard lock(m_mutex);
        resetAveraging();
        m_data.clear();
        // Starting at -1 gives zero ports when no pair is measured. Test ports 0 and 2 give a
        // count of 3, since ports are used as indices.
        int highestTest = -1;
        for (const auto& pair : configure->portsToMeasure)
            highestTest = std::max(highestTest, pair.testPort);
        for (int active : configure->activePorts()) {
            auto& response = m_data[active];
            response.resetPortsCount(highestTest + 1);
            if (abscissa)
                response.resize(abscissa->size());
        }
    } else if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get())) {
        const std::lock_guard lock(m_mutex);
        const int n = changed->abscissa() ? changed->abscissa()->size() : 0;
        for (auto& [port, response] : m_data)
            response.resize(n);
        resetAveraging();
    } else if (dynamic_cast<const DataConfigurationChangedEvent*>(event.get())) {
        resetAveraging();
    }
    ChannelStage::handleEvent(event);
}

} // namespace dud::core

#include <dud/core/stages/moc_receiveraveragingstage.cpp>
