// Fixture simulation: per port a two-port fixture network embedded into or removed from the
// S-parameters once all source ports of a segment have been measured.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/dataproviders.h>
#include <dud/core/stages/stagefusion.h>
#include <dud/utils/userdirectorywriter.h>
#include <netcalc/corrections/embedding.h>
#include <netcalc/network/networkdata.h>

#include <QString>

#include <atomic>
#include <map>
#include <set>
#include <shared_mutex>
#include <vector>

class QSettings;
class QDir;

namespace dud::core {

class EmbedDeembedStage : public ChannelMathProcessingStage, public FusableStage
{
    Q_OBJECT

public:
    EmbedDeembedStage(vna::embedding::Type type, int portCount,
                      const std::map<int, std::set<int>>& receiversBySourcePort);

    ChannelStageContext generateContext() const override { return context; }

    QFuture<void> requestEnable(bool enabled);
    QFuture<void> requestEnablePort(int port, bool enabled);
    QFuture<void> requestSetPortData(int port, const QString& name, NetworkData network);
    QFuture<void> requestClearPortData(int port);

    bool isEnabled() const { return m_enabled.load(); }
    int portCount() const { return m_portCount.load(); }
    bool isEnabledPort(int port) const;
    QString portDataName(int port) const;
    bool hasPortData(int port) const;
    bool hasEnabledPortWithData() const;
    void collectFixturePorts(QSet<int>& ports) const;
    // The values the fixture networks of the ports hold (points times ports squared of each).
    qint64 heldValues() const;

    bool fusionActive() const override;
    bool composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int portCount,
                         std::size_t points) const override;
    std::uint64_t fusionGeneration() const override { return m_generation.load(); }
    bool processSegment(const utils::Segment& segment) override;
    void recordFusedSuccess() override;

    // A fixture whose file of the last state is unchanged is not written again (see StoredCopy).
    void save(QSettings& settings, QDir& dir);
    void recall(QSettings& settings, QDir& dir);

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void enabledChanged();
    void enabledPortChanged(int portIndex);
    void portDataNameChanged(int portIndex);
    void sweepRejectionChanged(bool rejected);

private:
    struct PortRecord
    {
        int index = -1;
        QString name;
        bool enabled = false;
        NetworkData network;
        // The files of the last states the network was saved to or recalled from (the latest
        // first): a save while one of them is unchanged gives it a second name rather than
        // writing the network again.
        std::vector<utils::StoredCopy> stored;
    };
    // A fixture on the current abscissa, held as its T-matrix blocks per point (keys (0,0) T11,
    // (0,1) T12, (1,0) T21, (1,1) T22).
    struct PreparedFixture
    {
        const PortRecord* record;
        std::shared_ptr<SDataProviderHolder> provider;
    };
    struct Result
    {
        int error = 0;
        bool success = true;
    };

    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;
    void prepare(const PortRecord& record);
    void prepareAll();
    void removePrepared(int port);
    void onEnabledChanged();
    void onEnabledPortChanged(int port);
    void recordResult(Result result);
    static void rememberStoredCopy(PortRecord& record, const QString& path);
    static bool usableNetwork(const NetworkData& network);

    const vna::embedding::Type m_type;
    std::atomic<int> m_portCount;
    std::atomic<bool> m_enabled{false};
    mutable std::shared_mutex m_portMutex;
    std::vector<PortRecord> m_ports;
    mutable std::shared_mutex m_preparedMutex;
    std::vector<PreparedFixture> m_prepared;
    std::atomic<std::uint64_t> m_generation{0}; // grows with every change of the prepared fixtures
    Result m_lastResult;
    mutable std::shared_mutex m_activeMutex;
    std::set<int> m_activePorts;
    const std::map<int, std::set<int>> m_receiversBySourcePort;
};

class EmbeddingStage : public EmbedDeembedStage
{
    Q_OBJECT
public:
    EmbeddingStage(int portCount, const std::map<int, std::set<int>>& receiversBySourcePort)
        : EmbedDeembedStage(vna::embedding::Embedding, portCount, receiversBySourcePort)
    {}
};

class DeEmbeddingStage : public EmbedDeembedStage
{
    Q_OBJECT
public:
    DeEmbeddingStage(int portCount, const std::map<int, std::set<int>>& receiversBySourcePort)
        : EmbedDeembedStage(vna::embedding::Deembedding, portCount, receiversBySourcePort)
    {}
};

} // namespace dud::core
