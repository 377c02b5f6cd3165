#pragma once
// Thru-reflect-line calibration: the error terms of a port pair from a defined matched thru, one or
// more matched lines of unknown propagation (each over its own band) and the same unknown reflect
// on both ports, whose definition only decides the sign of its reflection.

#include <expected>
#include <span>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/calibration/scatteringpoint2d.h>

namespace dud::calibration {

// A line whose transmission differs from the thru's by less than this fraction (the sine of the
// phase difference for lossless lines) cannot separate the error boxes.
inline constexpr double minimumLineSeparation = 0.05;

// The directivity of the first port and the ratio of its reflection tracking to its source match,
// from switch-corrected readings of the thru and a line at one point; LineNotUsable when the two
// are too alike.
struct TrlBoxRatios
{
    std::complex<double> directivity;
    std::complex<double> trackingOverMatch;
};
std::expected<TrlBoxRatios, CalibrationErrors> trlBoxRatios(const vna::ScatteringPoint2d& thru,
                                                            const vna::ScatteringPoint2d& line) noexcept;

// Ed, Es and Er of both ports of the pair.
std::expected<void, CalibrationErrors> calculateTrlOnePortTermsAndFill(int p1, int p2,
                                                                       const CalibrationDataPool& pool,
                                                                       vna::ErrorTerms& terms) noexcept;
// Twelve-term error terms of the pair: the one-port terms above and the transmission terms from
// the thru.
std::expected<vna::ErrorTerms, CalibrationErrors> calculateTRL(int p1, int p2,
                                                               const CalibrationDataPool& pool) noexcept;
// Several ports: thru-reflect-line between the first port and every other port; the pairs
// without a thru get the averaged load match and the simplified transmission tracking.
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateMultiportTRL(std::span<const int> ports, const CalibrationDataPool& pool) noexcept;

} // namespace dud::calibration
