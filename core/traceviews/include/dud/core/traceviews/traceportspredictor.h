// Chooses the type and port pair of the next traces a user adds without naming them, continuing
// the pattern of the last two traces.
#pragma once

#include <dud/core/traces/traceconstants.h>

#include <QList>

#include <cstddef>
#include <optional>
#include <vector>

namespace dud::core {

class TraceCollection;

class TracePortsPredictor
{
public:
    TracePortsPredictor(int portsCount, const QList<TraceType>& supportedTypes);

    int portsCount() const { return m_portsCount; }
    const QList<TraceType>& supportedTypes() const { return m_supportedTypes; }

    // Without ports there is nothing to predict: an empty list (and, for one, the default S11).
    TraceConfiguration predict(const std::vector<TraceConfiguration>& existing) const;
    std::vector<TraceConfiguration> predict(const std::vector<TraceConfiguration>& existing,
                                            std::size_t count) const;

private:
    using LastTwo = std::pair<std::optional<TraceConfiguration>, std::optional<TraceConfiguration>>;

    LastTwo fetchLastTwoConfigurations(const std::vector<TraceConfiguration>& existing) const;
    TraceConfiguration foundNext(const std::optional<TraceConfiguration>& previous,
                                 const std::optional<TraceConfiguration>& last) const;
    static TraceConfiguration next();
    TraceConfiguration next(const TraceConfiguration& last) const;
    TraceConfiguration next(const TraceConfiguration& previous, const TraceConfiguration& last) const;
    void checkPortOverlaps(vna::ScanPorts& ports) const;
    bool isParameterApplicable(const TraceConfiguration& configuration) const;

    int m_portsCount;
    QList<TraceType> m_supportedTypes;
};

// The predictor over the measured traces of a trace collection, in row order.
class CollectionPortsPredictor
{
public:
    CollectionPortsPredictor(const TraceCollection* collection, TracePortsPredictor predictor);

    TraceConfiguration predict() const;
    std::vector<TraceConfiguration> predict(std::size_t count) const;

private:
    std::vector<TraceConfiguration> existing() const;

    const TraceCollection* m_collection;
    TracePortsPredictor m_predictor;
};

} // namespace dud::core
