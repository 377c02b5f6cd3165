// Impedance conversion: renormalizes the S-parameters of chosen ports to other impedances.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/core/stages/stagefusion.h>
#include <netcalc/corrections/impedanceportconversion.h>

#include <atomic>
#include <map>
#include <set>
#include <shared_mutex>

namespace dud::core {

// Works in the chain through chainImpl and can also be fused with other stages: composePortMaps
// then supplies its maps, and fusionGeneration hands out m_generation, whose growth marks maps
// composed earlier as out of date.
class ZConversionStage : public ChannelMathProcessingStage, public FusableStage
{
    Q_OBJECT

public:
    enum class ConversionAlgorithm
    {
        // The numbers are written out, so a reordering of the enumerators does not change the
        // value behind either name.
        Power = 0,
        TravellingWave = 1
    };
    Q_ENUM(ConversionAlgorithm)
    using Impedances = std::unordered_map<int, vna::impedanceportconversion::Impedances>;

    ZConversionStage(int portCount, const std::map<int, std::set<int>>& receiversBySourcePort);

    // The context is handed on as it stands; later stages see no table of this stage's own.
    ChannelStageContext generateContext() const override { return context; }

    QFuture<void> requestEnable(bool enabled);
    QFuture<void> requestSetConversionAlgorithm(ConversionAlgorithm algorithm);
    QFuture<void> requestSetImpedances(const Impedances& impedances);

    bool isEnabled() const { return m_enabled.load(); }
    ConversionAlgorithm conversionAlgorithm() const;
    void collectConversionPorts(QSet<int>& ports) const;

    bool fusionActive() const override;
    bool composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int portCount,
                         std::size_t points) const override;
    std::uint64_t fusionGeneration() const override { return m_generation.load(); }
    bool processSegment(const utils::Segment& segment) override;
    void recordFusedSuccess() override;

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void enabledChanged(bool enabled);
    void conversionAlgorithmChanged(dud::core::ZConversionStage::ConversionAlgorithm algorithm);

private:
    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;

    // Atomic, like m_enabled and m_generation, so that it can be read from another thread without
    // one of the mutexes below.
    std::atomic<int> m_portCount;
    std::atomic<bool> m_enabled{false};
    // Mutable, so that a const method such as conversionAlgorithm() can take the lock.
    mutable std::shared_mutex m_algorithmMutex;
    ConversionAlgorithm m_algorithm = ConversionAlgorithm::Power;
    mutable std::shared_mutex m_impedanceMutex;
    Impedances m_impedances;
    mutable std::shared_mutex m_activeMutex;
    std::set<int> m_activePorts;
    // Const after construction, so it can be read from several threads without a lock.
    const std::map<int, std::set<int>> m_receiversBySourcePort;
    bool m_lastFailed = false;
    std::atomic<std::uint64_t> m_generation{0}; // grows with every change of the conversion
};

} // namespace dud::core
