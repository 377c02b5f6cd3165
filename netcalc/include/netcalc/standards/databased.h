#pragma once
// Standards defined by measured or simulated data; values between points are interpolated,
// values outside the range are clamped to the end values.

#include <complex>
#include <span>
#include <vector>

#include <netcalc/standards/definitions.h>

namespace dud::vna::cstd {

class OnePortDatabased : public IOnePortDefinition
{
public:
    // Frequencies ascending; as many reflections as frequencies, at least one.
    OnePortDatabased(const std::vector<double>& frequencies,
                     const std::vector<std::complex<double>>& reflections);

    std::complex<double> reflection(double frequency, double impedance) const override;

    std::span<const double> frequency() const { return frequencies_; }
    std::span<const std::complex<double>> data() const { return reflections_; }

private:
    std::vector<double> frequencies_;
    std::vector<std::complex<double>> reflections_;
};

class TwoPortDatabased : public ITwoPortDefinition
{
public:
    // data holds four lists, s11, s21, s12, s22, each as long as the frequency list.
    TwoPortDatabased(const std::vector<double>& frequencies,
                     const std::vector<std::vector<std::complex<double>>>& data);

    ScatteringPoint2d scattering(double frequency, double impedance) const override;

    const std::vector<double>& frequency() const { return frequencies_; }
    const std::vector<std::vector<std::complex<double>>>& data() const { return data_; }
    // The standard seen from its other port.
    void reverse();

private:
    std::vector<double> frequencies_;
    std::vector<std::vector<std::complex<double>>> data_;
};

} // namespace dud::vna::cstd
