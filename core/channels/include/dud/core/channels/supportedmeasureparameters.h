// The measure types a channel can deliver for each pair of ports, built from the receivers that
// the measure plan reads.
#pragma once

#include <dud/core/channels/measureparameter.h>
#include <dud/devices/measureplan.h>

#include <QList>
#include <QSet>

#include <map>
#include <set>
#include <unordered_map>

namespace dud::core {

class SupportedMeasureParameters
{
public:
    SupportedMeasureParameters(const devices::ReceiverTable& receivers, int portCount);

    int portCount() const { return m_portCount; }
    bool contains(const MeasureParameter& parameter) const;
    QSet<int> referencePorts() const;
    QSet<vna::ScanPorts> portsWithType(const dud::id& measureType) const;
    bool isComplete() const { return m_complete; }
    const std::map<int, std::set<int>>& measuredTestPorts() const { return m_measuredTestPorts; }
    // The measure types of a pair in table order; empty for a pair without an entry.
    QList<dud::id> types(const vna::ScanPorts& ports) const;

private:
    int m_portCount;
    std::unordered_map<vna::ScanPorts, QList<dud::id>> m_entries;
    // The pairs of each type, as portsWithType gives them.
    std::unordered_map<dud::id, QSet<vna::ScanPorts>> m_portsByType;
    std::map<int, std::set<int>> m_measuredTestPorts;
    bool m_complete = false;
};

} // namespace dud::core
