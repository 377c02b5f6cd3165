// The power module of an analyzer: its factory power calibration and the gains read from it. Only the
// operations that device binding and the HDR thresholds use exist so far; the rest come with the power
// modules themselves.
#pragma once

#include <asio/awaitable.hpp>

#include <complex>
#include <cstdint>
#include <optional>
#include <ostream>
#include <system_error>

namespace sdk {

class IVnaBinaryMemory;

class IPowerModule
{
public:
    virtual ~IPowerModule() = default;
    // Reads the factory power calibration from the instrument.
    virtual asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) = 0;
    // The stored frequency-adjustment code, sent with request 0xFFF1 when the device is bound.
    virtual std::optional<std::int32_t> frequencyAdjust() const = 0;
    // Per-port, per-frequency gains (linear); 1 where the module has no data.
    virtual double referenceScale(int port, double frequency) const = 0;
    virtual std::complex<double> testFactor(int port, double frequency) const = 0;
    virtual std::complex<double> referenceSensitivity(int port, double frequency) const = 0;
    virtual std::complex<double> testSensitivity(int port, double frequency) const = 0;
    // The configuration document.
    virtual std::error_code writeConfiguration(std::ostream& out) const = 0;
};

} // namespace sdk
