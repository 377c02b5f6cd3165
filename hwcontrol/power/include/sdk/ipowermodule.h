// The power module of an analyzer: its factory power calibration, the register codes of a port's power and
// the factory corrections the measurement engine applies. Every power module implements this interface.
#pragma once

#include <sdk/errorterms.h>

#include <asio/awaitable.hpp>

#include <complex>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>
#include <vector>

namespace sdk {

class IVnaBinaryMemory;
class IStimulus;

// The power module's codes for one port's power at one frequency: the power step and the DAC code.
struct PowerCodes
{
    std::int16_t level = 0; // power step
    std::int16_t dac = 0;   // DAC code

    friend bool operator==(const PowerCodes&, const PowerCodes&) = default;
};

// The per-sweep corrections of a stimulus of n points, for N ports: per port the reference scale and the
// test factor at each point, per port the reference and test sensitivity at each point, and one set of
// one-port terms per port.
struct PowerModuleCorrections
{
    PowerModuleCorrections() = default;
    PowerModuleCorrections(int portCount, int pointCount);

    std::vector<std::pair<std::vector<double>, std::vector<std::complex<double>>>> scales;
    std::vector<std::pair<std::vector<std::complex<double>>, std::vector<std::complex<double>>>>
        sensitivities;
    std::vector<corrections::TermsCorrection> terms;
};

class IPowerModule
{
public:
    virtual ~IPowerModule() = default;
    // Reads the factory power calibration from the instrument's binary memory.
    virtual asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) = 0;
    // The register words of a DAC code and of a power step, as the request records carry them.
    virtual std::int32_t dacCode(std::int32_t dac) const = 0;
    virtual std::int32_t levelCode(std::int32_t step) const = 0;
    // The stored frequency-adjustment code, sent with request 0xFFF1 when the device is bound.
    virtual std::optional<std::int32_t> frequencyAdjust() const = 0;
    // {power step, DAC code} of a port's power (dBm) at a frequency (Hz).
    virtual PowerCodes sourceCodes(int port, double frequency, double power) const = 0;
    // The factory one-port terms of a port; where the module has none: 1, 0, 0.
    virtual void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                           std::complex<double>& es) const = 0;
    virtual void auxiliaryTerm(int port, int index, double frequency, std::complex<double>& out) const = 0;
    // Per-port, per-frequency gains; 1 where the module has no data.
    virtual double referenceScale(int port, double frequency) const = 0;
    virtual std::complex<double> testFactor(int port, double frequency) const = 0;
    virtual std::complex<double> referenceSensitivity(int port, double frequency) const = 0;
    virtual std::complex<double> testSensitivity(int port, double frequency) const = 0;
    // The IF-switch coefficient of a reading (block, row, column); 1 + 0i outside the table.
    virtual std::complex<double> ifSwitchCoefficient(int block, int row, int column) const = 0;
    // The factors of the test (A) and the reference receiver (B) of a one-receiver-pair instrument in
    // raw-phase processing, at the points of band code 1; 0 where the module holds none.
    virtual std::complex<double> receiverFactorA() const = 0;
    virtual std::complex<double> receiverFactorB() const = 0;
    virtual std::complex<double> receiverFactorC() const = 0;
    // The factor of one reading in raw-phase processing: the point's band code (IF index), the receiver
    // number (2j test, 2j + 1 reference of port j), the point's frequency (Hz) and the reading itself; 1 where
    // the module has no such tables.
    virtual std::complex<double> receiverFactorAt(int, int, double, std::complex<double>) const { return 1.0; }
    // The DAC code of the calibration point measured at the bottom of the DAC range.
    virtual std::int32_t minimumDacCode(std::int32_t algorithm) const = 0;
    // The configuration document.
    virtual std::error_code writeConfiguration(std::ostream& out) const = 0;
    virtual std::error_code readConfiguration(std::istream& in) = 0;
    // The factory corrections of a stimulus; `apply` off leaves every scale and sensitivity at 1.
    virtual PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const = 0;
    // Whether the corrections changed since they were last asked for.
    virtual bool hasChanged() const { return false; }
};

} // namespace sdk
