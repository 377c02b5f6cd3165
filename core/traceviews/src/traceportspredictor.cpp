/*
 * Proposes the trace type and port pair for the next traces by continuing the pattern of the
 * traces that already exist. The newest two configurations of a supported type give the step, a
 * single one advances the test port, and none gives the table's default. The result is then
 * wrapped into the port range. When several are asked for, each proposal becomes the newest
 * configuration for the one after it. A second class feeds this from a collection of trace views.
 */
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/collections/statictables.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/traceportspredictor.h>
#include <dud/core/traceviews/traceview.h>

namespace dud::core {

TracePortsPredictor::TracePortsPredictor(int portsCount, const QList<TraceType>& supportedTypes)
    : m_portsCount(portsCount), m_supportedTypes(supportedTypes)
{}

TraceConfiguration TracePortsPredictor::predict(const std::vector<TraceConfiguration>& existing) const
{
    // The list is empty only when there are no ports, and the default configuration is then
    // returned as it stands.
    const auto predicted = predict(existing, 1);
    return predicted.empty() ? next() : predicted.front();
}

std::vector<TraceConfiguration> TracePortsPredictor::predict(const std::vector<TraceConfiguration>& existing,
                                                             std::size_t count) const
{
    std::vector<TraceConfiguration> result;
    // The wrap-around takes ports modulo the port count: without ports nothing can be predicted.
    if (m_portsCount <= 0)
        return result;
    auto [previous, last] = fetchLastTwoConfigurations(existing);
    result.reserve(count);
    while (result.size() < count) {
        TraceConfiguration configuration = foundNext(previous, last);
        result.push_back(configuration);
        // The pair slides forward over the proposals. With 2 ports and only (0, 0) as test and
        // active port, the results are (1, 0), (0, 1), (1, 1) and then (0, 0) again.
        if (last)
            previous = last;
        last = std::move(configuration);
    }
    return result;
}

TracePortsPredictor::LastTwo
TracePortsPredictor::fetchLastTwoConfigurations(const std::vector<TraceConfiguration>& existing) const
{
    LastTwo found;
    // The search runs from the end, so second is the newest match and first the one before it.
    // Unsupported types in between are passed over.
    for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
        if (!isParameterApplicable(*it))
            continue;
        if (!found.second) {
            found.second = *it;
        } else {
            found.first = *it;
            break;
        }
    }
    return found;
}

TraceConfiguration TracePortsPredictor::foundNext(const std::optional<TraceConfiguration>& previous,
                                                  const std::optional<TraceConfiguration>& last) const
{
    if (previous && last)
        return next(*previous, *last);
    if (last)
        return next(*last);
    return next();
}

TraceConfiguration TracePortsPredictor::next()
{
    const tables::DefaultTraceConfiguration& first = tables::defaultTraceConfiguration();
    return {first.type, first.ports};
}

TraceConfiguration TracePortsPredictor::next(const TraceConfiguration& last) const
{
    vna::ScanPorts ports{last.ports.testPort + 1, last.ports.activePort};
    checkPortOverlaps(ports);
    return {last.traceType, ports};
}

TraceConfiguration TracePortsPredictor::next(const TraceConfiguration& previous,
                                             const TraceConfiguration& last) const
{
    const int pt = previous.ports.testPort;
    const int pa = previous.ports.activePort;
    const int lt = last.ports.testPort;
    const int la = last.ports.activePort;
    vna::ScanPorts ports;
    // Both ports rising by one continues the diagonal, and only the active port rising continues
    // along it. Other steps, repeats included, advance the test port.
    if (pa + 1 == la && pt + 1 == lt)
        ports = {lt + 1, la + 1};
    else if (pa + 1 == la && pt == lt)
        ports = {lt, la + 1};
    else
        ports = {lt + 1, la};
    checkPortOverlaps(ports);
    return {last.traceType, ports};
}

void TracePortsPredictor::checkPortOverlaps(vna::ScanPorts& ports) const
{
    // A test port past the end carries into the active port: with 2 ports, (2, 0) becomes (0, 1).
    // An active port that has also run out gets no carry, so a diagonal (2, 2) wraps to (0, 0) and
    // not to (0, 1).
    if (ports.testPort >= m_portsCount && ports.activePort < m_portsCount)
        ++ports.activePort;
    ports.testPort %= m_portsCount;
    ports.activePort %= m_portsCount;
}

bool TracePortsPredictor::isParameterApplicable(const TraceConfiguration& configuration) const
{
    return m_supportedTypes.contains(configuration.traceType);
}

CollectionPortsPredictor::CollectionPortsPredictor(const TraceCollection* collection,
                                                   TracePortsPredictor predictor)
    : m_collection(collection), m_predictor(std::move(predictor))
{}

TraceConfiguration CollectionPortsPredictor::predict() const
{
    return m_predictor.predict(existing());
}

std::vector<TraceConfiguration> CollectionPortsPredictor::predict(std::size_t count) const
{
    return m_predictor.predict(existing(), count);
}

std::vector<TraceConfiguration> CollectionPortsPredictor::existing() const
{
    std::vector<TraceConfiguration> configurations;
    for (TraceView* view : *m_collection) {
        // The cast also yields null for a view without a data trace, so such views are left out
        // like other kinds of trace.
        if (const auto* measured = dynamic_cast<const BaseMeasureParameterTrace*>(view->dataTrace()))
            configurations.push_back({measured->traceType(), measured->ports()});
    }
    return configurations;
}

} // namespace dud::core
