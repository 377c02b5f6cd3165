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
#include <netcalc/calibration/thrusignrule.h>

namespace dud::calibration {

std::expected<vna::ErrorTerms, CalibrationErrors> calculateSOLR(std::span<const int> ports,
                                                                const CalibrationDataPool& pool) noexcept;

// Sets Et and El of (b, a) and (a, b); needs the one-port terms of a and b. The sign of the thru's
// transmission is the one ThruSignRule proves from the thru's readings and the medium the pool holds
// for the pair; where it proves none, the solve fails with the rule's refusal.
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

} // namespace dud::calibration
