/*
 * Works out from the receiver table which measure types each pair of test and active port offers.
 * The constructor does it in passes that build on each other: raw receivers, then scattering, then
 * correction terms, then static data and power, and last the reverse index from type to pairs. The
 * queries only look up these results.
 */
#include <dud/core/channels/supportedmeasureparameters.h>
#include <dud/core/collections/statictables.h>

#include <algorithm>

namespace dud::core {

SupportedMeasureParameters::SupportedMeasureParameters(const devices::ReceiverTable& receivers, int portCount)
    : m_portCount(portCount)
{
    using namespace constants;
    for (const auto& [pair, kinds] : receivers) {
        const vna::ScanPorts ports{pair.testPort, pair.activePort};
        // Indexing creates the entry even when no kind is added, so a listed pair is found later
        // with an empty type list.
        auto& entry = m_entries[ports];
        for (const auto kind : kinds) {
            if (kind == devices::Reference)
                entry.append(referenceRawType());
            else if (kind == devices::Test)
                entry.append(testRawType());
        }
        if (entry.contains(referenceRawType()) || entry.contains(testRawType()))
            m_measuredTestPorts[ports.activePort].insert(ports.testPort);
    }
    for (auto& [ports, entry] : m_entries) {
        if (!entry.contains(testRawType()))
            continue;
        // Scattering needs the test receiver of the pair and the reference receiver at the active
        // port itself. For {1, 0} that means Test at {1, 0} and Reference at {0, 0}.
        const auto source = m_entries.find(vna::ScanPorts{ports.activePort, ports.activePort});
        if (source != m_entries.end() && source->second.contains(referenceRawType())) {
            entry.append(scattering());
            entry.append(scatteringRaw());
        }
    }
    for (auto& [ports, entry] : m_entries) {
        if (!entry.contains(scattering()))
            continue;
        if (ports.testPort == ports.activePort)
            entry << corrEd() << corrEs() << corrEr();
        else
            entry << corrEx() << corrEt() << corrEl();
    }
    // This adds {0, 0} if it is absent, so the static parameter is supported even with an empty
    // receiver table.
    m_entries[staticMeasureParameter().ports()].append(staticData());
    for (const auto& [activePort, tests] : m_measuredTestPorts)
        m_entries[vna::ScanPorts{activePort, activePort}].append(powerType());
    // Each trace keeps the pairs of its type: the sets made here once are shared by all of them
    // (one made for each trace took some 0.5 KiB a trace).
    for (const auto& [ports, entry] : m_entries) {
        for (const auto& type : entry)
            m_portsByType[type].insert(ports);
    }

    if (portCount < 1) {
        m_complete = true;
        return;
    }
    const QList<dud::id>& allowed = tables::publishedMeasureTypes();
    // Complete means that each pair below portCount has an entry and that no type in it is outside
    // the published list. Two ports give four pairs to look up; the first failure ends both loops.
    m_complete = true;
    for (int i = 0; i < portCount && m_complete; ++i) {
        for (int j = 0; j < portCount && m_complete; ++j) {
            const auto it = m_entries.find(vna::ScanPorts{i, j});
            if (it == m_entries.end()) {
                m_complete = false;
                break;
            }
            for (const auto& type : it->second) {
                if (!allowed.contains(type)) {
                    m_complete = false;
                    break;
                }
            }
        }
    }
}

bool SupportedMeasureParameters::contains(const MeasureParameter& parameter) const
{
    const auto it = m_entries.find(parameter.ports());
    return it != m_entries.end() && it->second.contains(parameter.measureType());
}

QSet<int> SupportedMeasureParameters::referencePorts() const
{
    QSet<int> ports;
    for (const auto& [pair, entry] : m_entries) {
        if (entry.contains(constants::referenceRawType()))
            ports.insert(pair.activePort);
    }
    return ports;
}

QSet<vna::ScanPorts> SupportedMeasureParameters::portsWithType(const dud::id& measureType) const
{
    const auto found = m_portsByType.find(measureType);
    // An unknown type gives an empty set, and the lookup adds nothing to the map.
    return found == m_portsByType.end() ? QSet<vna::ScanPorts>{} : found->second;
}

QList<dud::id> SupportedMeasureParameters::types(const vna::ScanPorts& ports) const
{
    const auto it = m_entries.find(ports);
    return it == m_entries.end() ? QList<dud::id>{} : it->second;
}

} // namespace dud::core
