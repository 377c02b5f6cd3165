#pragma once
// What a calibration standard's model offers: its actual reflection, or its scattering matrix,
// at a frequency (Hz) for a port reference impedance (ohm).

#include <complex>

#include <netcalc/calibration/scatteringpoint2d.h>

namespace dud::vna::cstd {

class IOnePortDefinition
{
public:
    virtual ~IOnePortDefinition() = default;
    virtual std::complex<double> reflection(double frequency, double impedance) const = 0;
};

class ITwoPortDefinition
{
public:
    virtual ~ITwoPortDefinition() = default;
    virtual ScatteringPoint2d scattering(double frequency, double impedance) const = 0;
};

} // namespace dud::vna::cstd
