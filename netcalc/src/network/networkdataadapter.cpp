/*
 * Presents another network under different port numbers without copying its data: the keys of the
 * port map are the ports callers use, its values those of the source. Element access goes through
 * mapPorts, while points and frequencies pass straight through, so the source must exist as long
 * as the adapter is used.
 */
#include <netcalc/network/networkdataadapter.h>

#include <stdexcept>

namespace dud {

NetworkDataAdapter::NetworkDataAdapter(INetworkData* source, const std::map<int, int>& portMap)
    : m_source(source), m_portMap(portMap)
{
}

NetworkDataAdapter::~NetworkDataAdapter() = default;

int NetworkDataAdapter::portCount() const { return static_cast<int>(m_portMap.size()); }

int NetworkDataAdapter::pointsCount() const { return m_source->pointsCount(); }

const vna::IFrequencyPoints& NetworkDataAdapter::frequencies() const { return m_source->frequencies(); }

double NetworkDataAdapter::frequency(int point) const { return m_source->frequency(point); }

std::complex<double> NetworkDataAdapter::operator()(int row, int col, int point) const
{
    const auto [sourceRow, sourceCol] = mapPorts(row, col);
    return (*m_source)(sourceRow, sourceCol, point);
}

std::span<const std::complex<double>> NetworkDataAdapter::data(int row, int col) const
{
    const auto [sourceRow, sourceCol] = mapPorts(row, col);
    return m_source->data(sourceRow, sourceCol);
}

std::pair<int, int> NetworkDataAdapter::mapPorts(int row, int col) const
{
    // Rows and columns share one map: with 0 to 2 and 1 to 0, element (0, 1) reads (2, 0) of the
    // source.
    const auto rowIt = m_portMap.find(row);
    const auto colIt = m_portMap.find(col);
    if (rowIt == m_portMap.end() || colIt == m_portMap.end())
        throw std::out_of_range("invalid map<K, T> key");
    return {rowIt->second, colIt->second};
}

} // namespace dud
