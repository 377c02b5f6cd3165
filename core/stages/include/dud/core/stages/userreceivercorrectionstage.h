// User receiver correction: per port pair, the averaged reference and test receivers of the
// receiver port multiplied point by point with that port's factors of the active snapshot.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/utils/guarded.h>

#include <QHash>

namespace dud::core {

class ReceiverAveragingStage;

class UserReceiverCorrectionStage : public ChannelMathProcessingStage
{
    Q_OBJECT

public:
    using ListGuard = utils::RGuard<const QList<std::complex<double>>, std::recursive_mutex>;

    explicit UserReceiverCorrectionStage(ReceiverAveragingStage* previous, QObject* parent = nullptr);

    ChannelStageContext generateContext() const override { return {}; }
    QFuture<void> requestSetSnapshot(ReceiverCorrectionSnapshot snapshot);

    bool containsR(const vna::ScanPorts& ports) const;
    bool containsT(const vna::ScanPorts& ports) const;
    ListGuard dataR(const vna::ScanPorts& ports) const;
    ListGuard dataT(const vna::ScanPorts& ports) const;
    void resetData();

    void lock() const { m_mutex.lock(); }
    bool try_lock() const { return m_mutex.try_lock(); }
    void unlock() const { m_mutex.unlock(); }

private:
    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;

    ReceiverAveragingStage* m_previous;
    ReceiverCorrectionSnapshot m_snapshot;
    mutable std::recursive_mutex m_mutex;
    mutable QHash<vna::ScanPorts, QList<std::complex<double>>> m_dataT;
    mutable QHash<vna::ScanPorts, QList<std::complex<double>>> m_dataR;
};

} // namespace dud::core
