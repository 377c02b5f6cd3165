#pragma once
// Twelve-term calibrations of two or more ports.

#include <expected>
#include <span>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>

namespace dud::calibration {

// Ex, El and Et of both directions of the pair from a defined thru; needs both ports' one-port
// terms in terms.
std::expected<void, CalibrationErrors> calculateTwoPortTermsAndFill(int p1, int p2,
                                                                    const CalibrationDataPool& pool,
                                                                    vna::ErrorTerms& terms) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateFullTwoPort(int p1, int p2, const CalibrationDataPool& pool) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateFullNPort(std::span<const int> ports, const CalibrationDataPool& pool) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateQuickSolt(int calibratedPort, std::span<const int> otherPorts,
                   const CalibrationDataPool& pool) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateFullMultiport(std::span<const int> ports, const CalibrationDataPool& pool) noexcept;

// Ed, Er and Es of the missing port through a defined thru from the known port.
std::expected<void, CalibrationErrors> restoreOnePortTermsThroughThru(int knownPort, int missingPort,
                                                                      const CalibrationDataPool& pool,
                                                                      vna::ErrorTerms& terms) noexcept;

} // namespace dud::calibration
