#pragma once

#include <complex>

namespace dud::vna {

// The 2x2 scattering matrix [[s11, s12], [s21, s22]] of one frequency point, stored
// column-major.
struct ScatteringPoint2d
{
    std::complex<double> s11;
    std::complex<double> s21;
    std::complex<double> s12;
    std::complex<double> s22;
};

} // namespace dud::vna
