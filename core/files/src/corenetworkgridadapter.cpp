#include <dud/core/files/corenetworkgridadapter.h>

namespace dud::core {

CoreNetworkGridAdapter::CoreNetworkGridAdapter(const IDataStorage<MeasureParameter>* storage,
                                               std::unique_ptr<vna::IFrequencyPoints> frequencies,
                                               int portCount, SupportedMeasureParameters supported)
    : m_storage(storage), m_frequencies(std::move(frequencies)), m_portCount(portCount),
      m_supported(std::move(supported))
      // Always there: a stored list shorter than the frequency points must never be read past its
      // end, so it is shown as zeros like a pair without data.
      ,
      m_zeros(m_frequencies->size(), std::complex<double>())
{}

CoreNetworkGridAdapter::~CoreNetworkGridAdapter() = default;

std::span<const std::complex<double>> CoreNetworkGridAdapter::data(int row, int col) const
{
    const MeasureParameter parameter(constants::scattering(), vna::ScanPorts{row, col});
    if (m_storage != nullptr && m_supported.contains(parameter)) {
        const DataGuard values = m_storage->data(parameter);
        if (values->size() == m_zeros.size())
            return {values->constData(), static_cast<std::size_t>(values->size())};
    }
    return {m_zeros.constData(), static_cast<std::size_t>(m_zeros.size())};
}

} // namespace dud::core
