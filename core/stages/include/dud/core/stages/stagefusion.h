// De-embedding, embedding and impedance conversion run back to back on the S-parameter table.
// When every port pair is measured, the last of them that changes the data applies all of them
// in one step per point: one map per port and point, composed again only when one of the stages
// changed, and one n x n solution per point (fewer operations than a stage's own inverse and
// product, so a stage alone takes this way too). The others pass the chunks on. Where one step cannot give
// the stages' result (a badly conditioned point), the stages run one by one, each reporting its own outcome
// as it does alone.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <netcalc/corrections/portcascade.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace dud::core {

class StageFusion;

// What a stage offers to the fused step.
class FusableStage
{
public:
    virtual ~FusableStage() = default;

    void setFusion(std::shared_ptr<StageFusion> fusion) { m_fusion = std::move(fusion); }

    // Whether the stage changes the data of the sweep now ending.
    virtual bool fusionActive() const = 0;
    // Composes the stage's port maps after `maps` (n per point, point-major); false when the
    // stage is no such map at some point.
    virtual bool composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int portCount,
                                 std::size_t points) const = 0;
    // Grows whenever the stage's maps may have changed.
    virtual std::uint64_t fusionGeneration() const = 0;
    // The stage's own work on the segment of the S-parameter table, its outcome recorded as
    // alone; false when the stage rejected the data.
    virtual bool processSegment(const utils::Segment& segment) = 0;
    // Records the stage's success in a fused step.
    virtual void recordFusedSuccess() = 0;

protected:
    std::shared_ptr<StageFusion> m_fusion;
};

class StageFusion
{
public:
    // `stages` in the order of the pipeline.
    StageFusion(int portCount, std::map<int, std::set<int>> receiversBySourcePort,
                std::vector<FusableStage*> stages);

    // What `stage` passes on for `change`, or none when the stage processes it alone.
    std::optional<std::vector<ChangeDescription>> chain(const FusableStage& stage,
                                                        const ChangeDescription& change,
                                                        const std::set<int>& activePorts,
                                                        const ChannelStageContext& context);

private:
    bool everyPairMeasured(const std::set<int>& activePorts) const;
    bool mapsFor(const std::vector<FusableStage*>& active, std::size_t points);
    void runOneByOne(const std::vector<FusableStage*>& active, const utils::Segment& range, int failedAt,
                     SParameterTable& table);

    const int m_portCount;
    const std::map<int, std::set<int>> m_receiversBySourcePort;
    const std::vector<FusableStage*> m_stages;
    // The composed maps and what they were composed from.
    std::vector<vna::portcascade::PortMap> m_maps;
    std::vector<FusableStage*> m_mapsStages;
    std::vector<std::uint64_t> m_mapsGenerations;
    std::size_t m_mapsPoints = 0;
    bool m_mapsValid = false;
};

} // namespace dud::core
