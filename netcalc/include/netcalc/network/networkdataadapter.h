#pragma once
// Shows another network with its ports renumbered: adapter port -> source port.

#include <netcalc/network/inetworkdata.h>

#include <map>
#include <utility>

namespace dud {

class NetworkDataAdapter : public INetworkData
{
public:
    // `source` is not owned and must outlive the adapter.
    NetworkDataAdapter(INetworkData* source, const std::map<int, int>& portMap);
    NetworkDataAdapter(const NetworkDataAdapter&) = default;
    NetworkDataAdapter(NetworkDataAdapter&&) = default;
    NetworkDataAdapter& operator=(const NetworkDataAdapter&) = default;
    NetworkDataAdapter& operator=(NetworkDataAdapter&&) = default;
    ~NetworkDataAdapter() override;

    // The number of mapped ports, whatever the source's port count.
    int portCount() const override;
    int pointsCount() const override;
    const vna::IFrequencyPoints& frequencies() const override;
    double frequency(int point) const override;
    // Raise std::out_of_range ("invalid map<K, T> key") for a port the map lacks.
    std::complex<double> operator()(int row, int col, int point) const override;
    std::span<const std::complex<double>> data(int row, int col) const override;

private:
    std::pair<int, int> mapPorts(int row, int col) const;

    INetworkData* m_source;
    std::map<int, int> m_portMap;
};

} // namespace dud
