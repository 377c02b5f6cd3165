#pragma once
// A mutable square grid of per-parameter value spans: the working interface of the corrections,
// the embedding and the port-impedance conversion. A port index is valid when
// 0 <= port < portsCount().

#include <complex>
#include <span>

namespace dud::vna {

class IDataProvider
{
public:
    virtual ~IDataProvider() = default;
    virtual int portsCount() const = 0;
    virtual std::span<std::complex<double>> operator()(int row, int col) = 0;
    virtual std::span<const std::complex<double>> operator()(int row, int col) const = 0;
};

} // namespace dud::vna
