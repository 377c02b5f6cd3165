#pragma once
// Unknown-thru (SOLR) calibration: a reciprocal thru of unknown transmission between ports
// whose one-port terms are known.

#include <complex>
#include <expected>
#include <span>

#include <QList>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>

namespace dud::calibration {

std::expected<vna::ErrorTerms, CalibrationErrors> calculateSOLR(std::span<const int> ports,
                                                                const CalibrationDataPool& pool) noexcept;

// Sets Et and El of (b, a) and (a, b); needs the one-port terms of a and b.
std::expected<void, CalibrationErrors> solveUnknownThru(int a, int b, const CalibrationDataPool& pool,
                                                        vna::ErrorTerms& terms) noexcept;

// Per point: the principal root of Y Z^2 / Er with Z = 1 - Es (Ed - X) / Er (b's terms).
QList<std::complex<double>> unknownThruTransmissionRoot(const QList<std::complex<double>>& ed,
                                                        const QList<std::complex<double>>& er,
                                                        const QList<std::complex<double>>& es,
                                                        const QList<std::complex<double>>& x,
                                                        const QList<std::complex<double>>& y);

// Re-chooses the sign of each root so that the phase runs on continuously from the first one.
void makeRootsContinuous(QList<std::complex<double>>& roots);

// The first root (and with it every continuous root after it) from the roots' own phase: where
// the delay fitted over the sweep puts the first point's phase well within a quarter turn, the
// principal first root stands; otherwise the half turns of the line (coaxial or waveguide,
// its squared phase straight over the squared frequency) that fits the phase best decide.
// ThruSignAmbiguous where no choice is clear: lines of both choices fit the phase alike.
std::expected<void, CalibrationErrors> chooseFirstRootFromPhaseSlope(QList<std::complex<double>>& roots,
                                                                     const vna::IFrequencyPoints& frequencies);

} // namespace dud::calibration
