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
#include <netcalc/calibration/thrumedium.h>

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

// The first root (and with it every continuous root after it) from the roots' own phase: a
// thru's transmission has no phase at zero frequency (a coaxial line) or at its cutoff (a
// waveguide), so the least-squares line of the phase over the lines the medium names meets the
// phase axis at a whole number of half turns, and an odd one turns the roots. With the medium
// unknown, every coaxial or waveguide line that fits the phase within its noise must agree.
// Where the thru's ends reflect (endsReflect), the wave running to and fro between them ripples
// the phase; the fits over lines of two or more kinds, or of unknown kind, take that ripple in,
// and allow for what it may leave out, so that no ripple passes for a line of the other sign.
// ThruSignAmbiguous where no choice is clear: the intercept lies too near a quarter turn for its
// noise, lines of both choices fit alike, or the sweep holds fewer than two points above the
// medium's cutoff (six with the medium unknown and ends that reflect).
std::expected<void, CalibrationErrors> chooseFirstRootFromPhaseSlope(QList<std::complex<double>>& roots,
                                                                     const vna::IFrequencyPoints& frequencies,
                                                                     const ThruMedium& medium = {},
                                                                     bool endsReflect = true);

} // namespace dud::calibration
