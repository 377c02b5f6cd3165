/*
 * Applies several active stages to the shared S-parameter table in one pass instead of letting
 * each stage walk the table in turn. chain() answers for one stage and one chunk: the stages
 * before the last active one pass the chunk on, and the last one does the work for all of them
 * when the final chunk arrives. mapsFor() builds and caches the port maps for that pass, and
 * runOneByOne() falls back to the stages' own processing when there are no maps or a point fails.
 * Both run while chain() holds the table's mutex.
 */
#include <dud/core/stages/stagefusion.h>

#include <dud/core/channels/dataproviders.h>

#include <algorithm>

namespace dud::core {

namespace pc = vna::portcascade;

StageFusion::StageFusion(int portCount, std::map<int, std::set<int>> receiversBySourcePort,
                         std::vector<FusableStage*> stages)
    : m_portCount(std::max(portCount, 0)), m_receiversBySourcePort(std::move(receiversBySourcePort)),
      m_stages(std::move(stages))
{}

// The sets hold distinct sorted integers, so the right size with first element 0 and last element
// m_portCount - 1 leaves no room for a gap: with four ports only {0, 1, 2, 3} passes.
bool StageFusion::everyPairMeasured(const std::set<int>& activePorts) const
{
    if (m_portCount < 1 || static_cast<int>(activePorts.size()) != m_portCount)
        return false;
    for (int port = 0; port < m_portCount; ++port) {
        const auto it = m_receiversBySourcePort.find(port);
        if (!activePorts.contains(port) || it == m_receiversBySourcePort.end() ||
            static_cast<int>(it->second.size()) != m_portCount || *it->second.begin() != 0 ||
            *it->second.rbegin() != m_portCount - 1)
            return false;
    }
    return true;
}

// An empty optional means that fusion does not apply to this stage; an empty vector means that it
// does, but there is nothing to announce yet.
std::optional<std::vector<ChangeDescription>> StageFusion::chain(const FusableStage& stage,
                                                                 const ChangeDescription& change,
                                                                 const std::set<int>& activePorts,
                                                                 const ChannelStageContext& context)
{
    if (!context.sparameters || !context.sparameterMutex || !everyPairMeasured(activePorts))
        return std::nullopt;
    std::vector<FusableStage*> active;
    for (FusableStage* candidate : m_stages)
        if (candidate->fusionActive())
            active.push_back(candidate);
    if (std::find(active.begin(), active.end(), &stage) == active.end())
        return std::nullopt;
    // The earlier stages pass every chunk on; the last one works once the sweep's last chunk came.
    if (&stage != active.back())
        return std::vector<ChangeDescription>{change};
    // The highest active port together with the highest receiver marks the last chunk. rbegin() is
    // valid because everyPairMeasured() demands at least one port.
    if (change.activePort != *activePorts.rbegin() || !change.receivers.contains(m_portCount - 1))
        return std::vector<ChangeDescription>{};

    {
        const std::lock_guard tableLock(*context.sparameterMutex);
        SDataProvider table(*context.sparameters, m_portCount);
        const std::size_t points = table(0, 0).size();
        const utils::Segment range =
            change.segment.isOpen() ? change.segment.resolved(int(points)) : change.segment;
        if (range.isValidFor(int(points))) {
            if (!mapsFor(active, points)) {
                // With range.begin() as the failing point, the stages process the whole range.
                runOneByOne(active, range, range.begin(), *context.sparameters);
            } else if (const auto outcome = pc::applyPortMaps(table, table, range, m_maps, m_portCount)) {
                for (FusableStage* fused : active)
                    fused->recordFusedSuccess();
            } else {
                // The pass writes into the table it reads. An error not marked as input therefore
                // resumes at its point, because applying the stages again to earlier points would
                // process them twice.
                runOneByOne(active, range, outcome.error().input ? range.begin() : outcome.error().point,
                            *context.sparameters);
            }
        } else {
            // Out of the table's range: the stages refuse it as they do alone.
            runOneByOne(active, change.segment, change.segment.begin(), *context.sparameters);
        }
    }
    // The pass rewrites every port pair, so each active port is announced with all receivers, not
    // just those of the last chunk.
    std::set<int> all;
    for (int i = 0; i < m_portCount; ++i)
        all.insert(i);
    std::vector<ChangeDescription> output;
    for (int p : activePorts)
        output.push_back(ChangeDescription{p, all, change.segment});
    return output;
}

bool StageFusion::mapsFor(const std::vector<FusableStage*>& active, std::size_t points)
{
    std::vector<std::uint64_t> generations;
    for (const FusableStage* stage : active)
        generations.push_back(stage->fusionGeneration());
    // A negative result is cached too, so stages that cannot be composed are not asked again until
    // the stage list, a generation or the point count changes.
    if (active == m_mapsStages && generations == m_mapsGenerations && points == m_mapsPoints)
        return m_mapsValid;
    m_mapsStages = active;
    m_mapsGenerations = std::move(generations);
    m_mapsPoints = points;
    m_maps.assign(points * std::size_t(m_portCount), pc::PortMap{});
    // all_of stops at the first stage that refuses and leaves the maps half composed, so they may
    // be used only when m_mapsValid is true.
    m_mapsValid = std::all_of(active.begin(), active.end(), [&](const FusableStage* stage) {
        return stage->composePortMaps(m_maps, m_portCount, points);
    });
    return m_mapsValid;
}

// The stages one by one over the points the fused step did not write; the points before
// `failedAt` hold the fused results, which are the stages' results unless one of them rejects
// the sweep. Alone, a stage that rejects zeroes every point and its successors work on zeros,
// which is what follows here too.
void StageFusion::runOneByOne(const std::vector<FusableStage*>& active, const utils::Segment& range,
                              int failedAt, SParameterTable& table)
{
    if (failedAt <= range.begin()) {
        for (FusableStage* stage : active)
            stage->processSegment(range);
        return;
    }
    // The end is inclusive, hence the + 1: a range of 0 to 200 that failed at 50 leaves 151
    // points.
    const utils::Segment rest(failedAt, range.end() - failedAt + 1);
    std::size_t rejecting = 0;
    while (rejecting < active.size() && active[rejecting]->processSegment(rest))
        ++rejecting;
    if (rejecting == active.size())
        return;
    SDataProvider provider(table, m_portCount);
    for (int r = 0; r < m_portCount; ++r)
        for (int c = 0; c < m_portCount; ++c) {
            const auto values = provider(r, c);
            for (int p = range.begin(); p < failedAt; ++p)
                values[std::size_t(p)] = {};
        }
    // The zeros now reach back to the start of the range, so the later stages run over all of it
    // and not just over the rest.
    for (std::size_t i = rejecting + 1; i < active.size(); ++i)
        active[i]->processSegment(range);
}

} // namespace dud::core
