// Third stage: keeps the accumulated receiver response of every active port, copying or
// averaging each chunk into it, and counts the sweeps of the average.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/utils/guarded.h>

#include <atomic>

namespace dud::core {

// Holds receiver data per pair of ports and hands it out as guarded lists. Chunks enter through
// processChunk, are copied or averaged into the accumulated response, and are announced to the
// next stage by dataReady as a change description instead of the values, which a receiver then
// reads through dataR, dataT or dataP. Settings are changed through requests that return futures.
class ReceiverAveragingStage : public ChannelStage
{
    Q_OBJECT

public:
    using ListGuard = utils::RGuard<const QList<std::complex<double>>, std::recursive_mutex>;

    explicit ReceiverAveragingStage(QObject* parent = nullptr);

    ChannelStageContext generateContext() const;

    QFuture<void> requestSetEnabled(bool enabled);
    QFuture<void> requestSetAveragingTriggerEnabled(bool enabled);
    QFuture<void> requestSetTotalAverages(int count);
    QFuture<void> requestResetAveraging();

    int averaged() const { return m_averaged.load(); }
    int totalAverages() const { return m_totalAverages.load(); }
    bool isEnabled() const { return m_enabled.load(); }
    bool isAveragingTriggerEnabled() const { return m_triggerEnabled.load(); }

    bool contains(const vna::ScanPorts& ports) const;
    ListGuard dataR(const vna::ScanPorts& ports) const;
    ListGuard dataT(const vna::ScanPorts& ports) const;
    ListGuard dataP(const vna::ScanPorts& ports) const;

    // Together with try_lock and unlock this makes the stage a standard Lockable, so
    // std::scoped_lock can hold it over several reads and keep the three receivers' values
    // consistent with each other.
    void lock() const { m_mutex.lock(); }
    bool try_lock() const { return m_mutex.try_lock(); }
    void unlock() const { m_mutex.unlock(); }

public slots:
    void processChunk(int activePort, int begin, const dud::devices::DeviceResponse& dataChunk);
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;
    void resetAveraging();

signals:
    void dataReady(const dud::core::ChangeDescription& change);
    void averagedChanged();
    void totalAveragesChanged();
    void enabledChanged();
    void averagingTriggerEnabledChanged();

private:
    template <class Select> ListGuard dataOf(const vna::ScanPorts& ports, Select select) const;
    void averageChunk(devices::DeviceResponse& acc, int begin, const devices::DeviceResponse& chunk);
    void incrementAveraged();

    // Recursive, because a thread that already holds the stage through lock() takes the same mutex
    // again with each ListGuard.
    mutable std::recursive_mutex m_mutex;
    mutable ReceiverData m_data;
    // The counters and switches are atomic so that their getters need not wait for the data mutex.
    std::atomic<int> m_totalAverages{10};
    std::atomic<int> m_averaged{0};
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_triggerEnabled{false};
};

} // namespace dud::core
