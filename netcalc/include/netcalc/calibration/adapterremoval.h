#pragma once
// Adapter removal and insertion: moves the reference plane of one port to the far side of an
// adapter characterized by a one-port calibration measured there.

#include <complex>
#include <expected>
#include <span>
#include <utility>

#include <QList>

#include <netcalc/calibration/calibrationdatapool.h>
#include <netcalc/calibration/calibrationerrors.h>
#include <netcalc/calibration/errorterms.h>

namespace dud::calibration {

struct AdapterScatteringParams
{
    QList<std::complex<double>> s11; // reflection at the analyzer side
    QList<std::complex<double>> s21;
    QList<std::complex<double>> s12; // equal to s21
    QList<std::complex<double>> s22; // reflection at the far side
};

using AdapterResult = std::expected<std::pair<vna::ErrorTerms, AdapterScatteringParams>, CalibrationErrors>;

// For enhanced-response terms.
AdapterResult calculateAdapterRemovalInsertForER(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool) noexcept;
// The delay (s) and the waveguide cutoff frequency (Hz) choose the sign of the transmission.
AdapterResult calculateAdapterRemovalInsertForER(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool, double delay,
                                                 double cutoffFrequency) noexcept;
// For full N-port terms.
AdapterResult calculateAdapterRemovalInsertForFN(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool) noexcept;
AdapterResult calculateAdapterRemovalInsertForFN(int adaptedPort, std::span<const int> ports,
                                                 const vna::ErrorTerms& terms,
                                                 const CalibrationDataPool& pool, double delay,
                                                 double cutoffFrequency) noexcept;

} // namespace dud::calibration
