// The S-parameters that a channel measurement holds, shown as a network for the Touchstone
// writer. The spans it hands out stay valid only while the measurement's data is locked.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/channels/supportedmeasureparameters.h>
#include <netcalc/network/inetworkdata.h>

#include <QList>

#include <complex>
#include <memory>

namespace dud::core {

class CoreNetworkGridAdapter : public INetworkData
{
public:
    // `storage` is not owned; the frequency points are.
    CoreNetworkGridAdapter(const IDataStorage<MeasureParameter>* storage,
                           std::unique_ptr<vna::IFrequencyPoints> frequencies, int portCount,
                           SupportedMeasureParameters supported);
    ~CoreNetworkGridAdapter() override;

    int portCount() const override { return m_portCount; }
    int pointsCount() const override { return m_frequencies->size(); }
    const vna::IFrequencyPoints& frequencies() const override { return *m_frequencies; }
    double frequency(int point) const override { return m_frequencies->at(point); }
    std::complex<double> operator()(int row, int col, int point) const override
    {
        return data(row, col)[point];
    }
    // The stored values of S(row, col); zeros for a pair that the measurement does not hold or
    // whose values do not match the frequency points.
    std::span<const std::complex<double>> data(int row, int col) const override;

private:
    const IDataStorage<MeasureParameter>* m_storage;
    std::unique_ptr<vna::IFrequencyPoints> m_frequencies;
    int m_portCount;
    SupportedMeasureParameters m_supported;
    QList<std::complex<double>> m_zeros;
};

} // namespace dud::core
