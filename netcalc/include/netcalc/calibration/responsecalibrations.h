#pragma once
// One-port and response calibrations: full one-port, reflection and transmission
// normalizations, enhanced response.

#include <expected>
#include <span>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>

namespace dud::calibration {

enum ReflectionNormalizationType : int
{
    Open = 0,
    Short = 1,
    OpenShort = 2
};

// Ed, Er and Es of the port from its short, open and load standards, written into terms.
std::expected<void, CalibrationErrors> calculateFullOnePortAndFill(int port, const CalibrationDataPool& pool,
                                                                   vna::ErrorTerms& terms) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateReflectionNormalization(int port, const CalibrationDataPool& pool,
                                 ReflectionNormalizationType type) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateTransmissionNormalization(int receiving, int source, const CalibrationDataPool& pool) noexcept;
std::expected<vna::ErrorTerms, CalibrationErrors>
calculateEnhancedResponse(int source, std::span<const int> receiving,
                          const CalibrationDataPool& pool) noexcept;

} // namespace dud::calibration
