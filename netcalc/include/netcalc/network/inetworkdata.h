#pragma once
// A read-only square network of N ports over P frequency points. Ports are 0-based:
// parameter (row, col) is S(row + 1, col + 1), so (1, 0) is S21.

#include <netcalc/network/ifrequencypoints.h>

#include <complex>
#include <span>

namespace dud {

class INetworkData
{
public:
    virtual ~INetworkData() = default;
    virtual int portCount() const = 0;
    virtual int pointsCount() const = 0;
    // Frequencies in hertz, ascending.
    virtual const vna::IFrequencyPoints& frequencies() const = 0;
    virtual double frequency(int point) const = 0;
    virtual std::complex<double> operator()(int row, int col, int point) const = 0;
    virtual std::span<const std::complex<double>> data(int row, int col) const = 0;
};

} // namespace dud
