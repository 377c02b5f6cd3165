// The power module of an analyzer: its factory power calibration and the gains read from it. Only the
// operations that device binding and the HDR thresholds use exist so far; the rest come with the power
// modules themselves.
#pragma once

#include <sdk/errorterms.h>

#include <asio/awaitable.hpp>

#include <complex>
#include <cstdint>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaBinaryMemory;
class IStimulus;

// The power module's codes for one port's power at one frequency.
struct PowerCodes
{
    std::int16_t level = 0; // level index of the calibration table
    std::int16_t dac = 0;   // DAC code

    friend bool operator==(const PowerCodes&, const PowerCodes&) = default;
};

// What the power module supplies for a stimulus: per receiver reading (test 2p, reference 2p + 1) one
// factor per point, a second table kept for the families that have one, and the factory one-port terms.
struct FactoryCorrectionSet
{
    std::vector<std::vector<std::complex<double>>> pointFactors;
    std::vector<std::vector<std::complex<double>>> switchFactors;
    std::vector<corrections::TermsCorrection> terms;
};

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
    // {level index, DAC code} for a port's power at a frequency; {10, the default DAC code} without
    // calibration data.
    virtual PowerCodes powerCodes(int port, double frequency, double power) const = 0;
    // The register words of a DAC code and of a power step, as the request records carry them (low 16 bits).
    virtual std::int32_t dacCode(std::int32_t value) const { return value; }
    virtual std::int32_t levelCode(std::int32_t step) const { return step; }
    // Factor of one receiver reading by status, receiver (0, 1 or 2) and code; 1 without a table.
    virtual std::complex<double> receiverFactor(std::uint8_t, int, std::uint32_t) const { return 1.0; }
    // The factory corrections of a stimulus; empty without calibration data.
    virtual FactoryCorrectionSet factoryCorrections(const IStimulus&, bool) const { return {}; }
    // Whether the factory corrections changed since they were last asked for.
    virtual bool correctionsModified() const { return false; }
    // The configuration document.
    virtual std::error_code writeConfiguration(std::ostream& out) const = 0;
};

} // namespace sdk
