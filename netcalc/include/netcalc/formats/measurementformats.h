#pragma once
// Trace formats: one complex measured value turned into the displayed number.

#include <complex>

namespace dud::vna {

// -300 when |z| < 1e-11, else 20·log10|z|.
double logMag(std::complex<double> z);
double linMagRelative(std::complex<double> z);
// (Re² + Im²) / 1000.
double linMagAbsolute(std::complex<double> z);
double linMagPower(std::complex<double> z);
// A power in watts (the real part) shown in dBm; -300 below 1e-11 W.
double logMagPower(std::complex<double> z);
// 10·log10 of the real part; -300 below 1e-11.
double logMagPowerRatio(std::complex<double> z);
// Degrees in [-180, 180]; 0 when z is near zero.
double phase(std::complex<double> z);
// 1e8 for a total reflection.
double swr(std::complex<double> z);
double cableLoss(std::complex<double> z);

} // namespace dud::vna
