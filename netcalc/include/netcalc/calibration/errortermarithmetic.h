#pragma once
// Point-by-point formulas from which the calibration solvers build error terms, and the fill
// passes that complete the per-pair terms of a multiport calibration.

#include <complex>
#include <expected>
#include <initializer_list>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/calibration/scatteringpoint2d.h>

namespace dud::calibration {

using Complex = std::complex<double>;

// One-port terms of one port at one point.
struct ReflectionTerm
{
    Complex ed;
    Complex es;
    Complex er;
};

// Terms of one ordered port pair at one point.
struct TransmissionTerm
{
    Complex ex;
    Complex el;
    Complex et;
};

// One reflection standard at one point.
struct CalibrationPair
{
    Complex measured;
    Complex actual;
};

// Three standards (the solvers pass short, open, load). Degenerate sets give NaN terms.
ReflectionTerm calculateOnePortTerms(Complex m1, Complex m2, Complex m3, Complex a1, Complex a2, Complex a3);
// Weighted least squares over more than three standards.
std::expected<ReflectionTerm, CalibrationErrors>
calculateOnePortTerms(const std::vector<CalibrationPair>& pairs);
// One-port terms of port 2 from a thru measured (switch corrected) between port 1 and port 2.
std::expected<ReflectionTerm, CalibrationErrors>
calculateMissingOnePortTerm(const vna::ScatteringPoint2d& measured, const vna::ScatteringPoint2d& actual,
                            const ReflectionTerm& port1);

Complex calculateResponseNormalization(Complex m, Complex a);
Complex calculateTransmissionNormalization(Complex m21, Complex a21);
// Two reflection standards: (Ed, Er).
std::tuple<Complex, Complex> calculateResponseNormalization(Complex m1, Complex a1, Complex m2, Complex a2);
// (Ex, Et).
std::tuple<Complex, Complex> calculateTransmissionNormalization(Complex m21, Complex a21, Complex ex);
// Enhanced-response transmission term: (Ex, Et).
std::tuple<Complex, Complex> calculateTransmissionNormalization(Complex m11, Complex m21, Complex a21,
                                                                Complex ex, const ReflectionTerm& port1);

// Terms of (test 2, active 1) from a defined thru A with port 1 driven.
TransmissionTerm calculateTwoPortTerms(Complex m11, Complex m21, const vna::ScatteringPoint2d& a, Complex ex,
                                       const ReflectionTerm& port1);

// T * R^-1 from the reference (R) and test (T) receiver readings of both excitations.
vna::ScatteringPoint2d switchCorrection(const vna::ScatteringPoint2d& r, const vna::ScatteringPoint2d& t);

// One point of an unknown (reciprocal) thru; q is the continuity estimate of the transmission.
// Returns the terms of (test 2, active 1) and of (test 1, active 2).
std::pair<TransmissionTerm, TransmissionTerm>
calculateUnknownThruTerms(const ReflectionTerm& port1, const ReflectionTerm& port2,
                          const vna::ScatteringPoint2d& r, const vna::ScatteringPoint2d& s,
                          const vna::ScatteringPoint2d& switchCorrected, Complex q);

// Robust average: values more than 45 degrees from the value nearest the mean are ignored.
Complex vectorAverage(const std::vector<Complex>& values);

std::expected<void, CalibrationErrors> calculateAveragedLoadMatchAndFill(std::span<const int> ports,
                                                                         vna::ErrorTerms& terms);
std::expected<void, CalibrationErrors> calculateEtSimplifiedAndFill(std::span<const int> ports,
                                                                    vna::ErrorTerms& terms);

} // namespace dud::calibration

namespace dud::vna {

bool hasAllOnePortTerms(const ErrorTerms& terms, int port);
bool hasTerms(const ErrorTerms& terms, int a, int b, std::initializer_list<ErrorTerms::TermType> types);

} // namespace dud::vna
