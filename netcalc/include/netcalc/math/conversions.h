#pragma once
// Impedance and admittance of a reflection or of a series or shunt element from one
// S-parameter; Z0, Z1, Z2 are reference impedances.

#include <complex>

namespace dud::vna::conversions {

std::complex<double> calculateConjugate(std::complex<double> z);
// (NaN, NaN) when z is near zero.
std::complex<double> calculateInverseParameter(std::complex<double> z);
std::complex<double> calculateReflectionImpedance(std::complex<double> s, std::complex<double> z0);
std::complex<double> calculateReflectionAdmittance(std::complex<double> s, std::complex<double> z0);
// Series element between Z1 and Z2.
std::complex<double> calculateTransmissionImpedance(std::complex<double> s21, std::complex<double> z1,
                                                    std::complex<double> z2);
std::complex<double> calculateTransmissionAdmittance(std::complex<double> s21, std::complex<double> z1,
                                                     std::complex<double> z2);
// Shunt element between Z1 and Z2.
std::complex<double> calculateTransmissionShuntAdmittance(std::complex<double> s21, std::complex<double> z1,
                                                          std::complex<double> z2);
std::complex<double> calculateTransmissionShuntImpedance(std::complex<double> s21, std::complex<double> z1,
                                                         std::complex<double> z2);

} // namespace dud::vna::conversions
