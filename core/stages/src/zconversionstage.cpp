/*
 * Converts the S-parameter table in place to other port impedances, as power waves or as
 * travelling waves. chainImpl holds changes back until the highest active port reports its highest
 * receiver, then has processSegment convert the segment and announces it for every active port.
 * Where a fusion object is set, it is asked first; fusionActive, composePortMaps and
 * recordFusedSuccess offer the same conversion as port maps. Settings are changed on the stage's
 * thread, and their mutexes let other threads read them.
 */
#include <dud/core/stages/zconversionstage.h>

#include <dud/core/channels/dataproviders.h>
#include <dud/core/channels/stagerequest.h>

#include <QDebug>

namespace dud::core {

namespace {
// A constant at namespace scope, so that the metatype is registered during static initialization.
const int registered = [] {
    qRegisterMetaType<ZConversionStage::ConversionAlgorithm>();
    return 0;
}();
} // namespace

ZConversionStage::ZConversionStage(int portCount, const std::map<int, std::set<int>>& receiversBySourcePort)
    : ChannelMathProcessingStage(nullptr), m_portCount(std::max(portCount, 0)),
      m_receiversBySourcePort(receiversBySourcePort)
{}

QFuture<void> ZConversionStage::requestEnable(bool enabled)
{
    return runOnStageThread(this, [this, enabled] {
        // The generation rises with every request, even one that changes nothing, whereas the
        // signal is sent only when exchange returns a different old value.
        ++m_generation;
        if (m_enabled.exchange(enabled) != enabled)
            emit enabledChanged(enabled);
    });
}

QFuture<void> ZConversionStage::requestSetConversionAlgorithm(ConversionAlgorithm algorithm)
{
    return runOnStageThread(this, [this, algorithm] {
        {
            // The lock ends before the signal is sent: a directly connected slot may call
            // conversionAlgorithm(), which locks the same mutex.
            const std::unique_lock lock(m_algorithmMutex);
            if (m_algorithm == algorithm)
                return;
            m_algorithm = algorithm;
            ++m_generation;
        }
        emit conversionAlgorithmChanged(algorithm);
    });
}

QFuture<void> ZConversionStage::requestSetImpedances(const Impedances& impedances)
{
    return runOnStageThread(this, [this, impedances] {
        const std::unique_lock lock(m_impedanceMutex);
        m_impedances = impedances;
        ++m_generation;
    });
}

ZConversionStage::ConversionAlgorithm ZConversionStage::conversionAlgorithm() const
{
    const std::shared_lock lock(m_algorithmMutex);
    return m_algorithm;
}

// Adds to the set without clearing it, and adds nothing while the stage is disabled.
void ZConversionStage::collectConversionPorts(QSet<int>& ports) const
{
    if (!isEnabled())
        return;
    const std::shared_lock lock(m_impedanceMutex);
    for (const auto& [port, impedances] : m_impedances)
        ports.insert(port);
}

void ZConversionStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* configure = dynamic_cast<const MeasureConfigureEvent*>(event.get())) {
        // Stored before the event goes on, so that whatever the base class does with it already
        // meets the new active ports.
        const std::unique_lock lock(m_activeMutex);
        m_activePorts = configure->activePorts();
    }
    ChannelMathProcessingStage::handleEvent(event);
}

std::vector<ChangeDescription> ZConversionStage::chainImpl(const ChangeDescription& change)
{
    if (!isEnabled() || !context.sparameters)
        return {change};
    {
        // This lock and the next one are held only for the check and the copy, since
        // processSegment takes both mutexes again and a thread must not lock a shared mutex twice.
        const std::shared_lock impedanceLock(m_impedanceMutex);
        if (m_impedances.empty())
            return {change};
    }
    std::set<int> activePorts;
    {
        const std::shared_lock activeLock(m_activeMutex);
        activePorts = m_activePorts;
    }
    if (activePorts.empty())
        return {change};
    if (m_fusion) {
        // An empty result means that the fusion did not take the change, and the stage goes on to
        // convert by itself.
        if (auto fused = m_fusion->chain(*this, change, activePorts, context))
            return std::move(*fused);
    }
    const int last = *activePorts.rbegin();
    const auto receiversIt = m_receiversBySourcePort.find(change.activePort);
    if (receiversIt == m_receiversBySourcePort.end() || receiversIt->second.empty())
        return {change};
    // Both sets are sorted, so rbegin gives the highest entry. With active ports 0 and 1 and
    // receivers 0 and 1 for each, a change of port 0 yields nothing, and the change of port 1 that
    // contains receiver 1 starts the conversion for both.
    if (change.activePort != last || !change.receivers.contains(*receiversIt->second.rbegin()))
        return {};
    processSegment(change.segment);
    const int portCount = m_portCount.load();
    // The conversion can alter any receiver's values, so all ports are reported: with two ports,
    // both active, two changes go out, each with receivers 0 and 1.
    std::set<int> all;
    for (int i = 0; i < portCount; ++i)
        all.insert(i);
    std::vector<ChangeDescription> output;
    for (int p : activePorts)
        output.push_back(ChangeDescription{p, all, change.segment});
    return output;
}

bool ZConversionStage::processSegment(const utils::Segment& segment)
{
    vna::impedanceportconversion::Selection measuredPairs;
    {
        const std::shared_lock activeLock(m_activeMutex);
        for (int p : m_activePorts) {
            const auto it = m_receiversBySourcePort.find(p);
            if (it != m_receiversBySourcePort.end())
                measuredPairs[p] = it->second;
        }
    }
    // The impedance mutex is taken before the algorithm mutex here, in fusionActive and in
    // composePortMaps; another order in one of them could deadlock.
    const std::shared_lock impedanceLock(m_impedanceMutex);
    const std::lock_guard tableLock(*context.sparameterMutex);
    const std::shared_lock algorithmLock(m_algorithmMutex);
    const int portCount = m_portCount.load();
    SDataProvider provider(*context.sparameters, portCount);
    // Starts out as success, so an algorithm other than the two below leaves the table alone and
    // counts as no failure.
    std::expected<void, vna::impedanceportconversion::ImpedanceConversionError> outcome;
    if (m_algorithm == ConversionAlgorithm::Power)
        outcome = vna::impedanceportconversion::powerWave(provider, provider, segment, portCount,
                                                          m_impedances, measuredPairs);
    else if (m_algorithm == ConversionAlgorithm::TravellingWave)
        outcome = vna::impedanceportconversion::travellingWave(provider, provider, segment, portCount,
                                                               m_impedances, measuredPairs);
    // Reported once per change of outcome, as the fixture stages do.
    if (outcome.has_value() == m_lastFailed) {
        // Getting here means the outcome has flipped: a success after a failure only clears the
        // flag, a failure after a success sets it and warns. Ten failures in a row thus give one
        // warning.
        m_lastFailed = !outcome.has_value();
        if (m_lastFailed)
            qWarning() << "Impedance conversion failed with error" << static_cast<int>(outcome.error());
    }
    // A failed conversion leaves the points it did not reach as they were: nothing is rejected.
    return true;
}

bool ZConversionStage::fusionActive() const
{
    if (!isEnabled() || !context.sparameters)
        return false;
    const std::shared_lock impedanceLock(m_impedanceMutex);
    const std::shared_lock algorithmLock(m_algorithmMutex);
    return !m_impedances.empty() &&
           (m_algorithm == ConversionAlgorithm::Power || m_algorithm == ConversionAlgorithm::TravellingWave);
}

// Puts this stage's map on top of each map already in the list, which holds the ports of one point
// next to each other: with two ports, point 3 and port 1 are at index 3 * 2 + 1 = 7. On false the
// list is untouched, as both checks come before the first write. Any algorithm but Power is
// treated as travelling wave here; fusionActive is what tells the others apart.
bool ZConversionStage::composePortMaps(std::vector<vna::portcascade::PortMap>& maps, int portCount,
                                       std::size_t points) const
{
    namespace pc = vna::portcascade;
    const std::shared_lock impedanceLock(m_impedanceMutex);
    const std::shared_lock algorithmLock(m_algorithmMutex);
    const auto portMaps = m_algorithm == ConversionAlgorithm::Power
                              ? pc::powerWaveMaps(portCount, m_impedances)
                              : pc::travellingWaveMaps(portCount, m_impedances);
    if (!portMaps || maps.size() < points * std::size_t(portCount))
        return false;
    for (std::size_t p = 0; p < points; ++p)
        for (std::size_t k = 0; k < std::size_t(portCount); ++k) {
            auto& composed = maps[p * std::size_t(portCount) + k];
            composed = pc::compose((*portMaps)[k], composed);
        }
    return true;
}

void ZConversionStage::recordFusedSuccess()
{
    // Clears the failure state as a successful processSegment would, so that the next failure
    // there is logged again.
    m_lastFailed = false;
}

} // namespace dud::core

#include <dud/core/stages/moc_zconversionstage.cpp>
