// The synthesizer of an analyzer: its VCO tables in the instrument's memory, its configuration document,
// and the per-point settings that the request builders put into every point request.
#pragma once

#include <sdk/dividers.h>

#include <asio/awaitable.hpp>

#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaBinaryMemory;
struct DeviceSpec;

class AbstractSynthesizer
{
public:
    virtual ~AbstractSynthesizer() = default;
    // Reads the VCO tables from the instrument's memory; by default nothing is read.
    virtual asio::awaitable<std::error_code> readTables(IVnaBinaryMemory*) { co_return std::error_code{}; }
    virtual std::error_code writeConfig(std::ostream&) const { return {}; }
    virtual std::error_code readConfig(std::istream&) { return {}; }
    // The settings of every point of a frequency list; null for an empty list or a synthesizer without
    // point synthesis. A list holding a frequency that is not a number (NaN, ±inf), one of 0 Hz or below, or
    // (for a synthesizer that knows its reach) one beyond what it reaches is refused with
    // std::invalid_argument, whose text names the frequency; nothing is made for it.
    virtual std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies,
                                                  bool frequencyOffsetMode) const;
    // The IF bandwidth the synthesizer allows at a frequency.
    virtual double limitIfBandwidth(double ifBandwidth, double) const { return ifBandwidth; }
    // Whether the settings changed since the last plan (tables read anew).
    virtual bool hasChanged() { return false; }
    // Whether the point settings carry the band code (IF index) of every point (`IDividers::bandCode`);
    // without it no band factor of the power module can be applied.
    virtual bool providesBandCodes() const { return false; }
};

// The frequencies (Hz, both ends included) a synthesizer makes settings for.
struct SynthesizableRange
{
    double lowest;
    double highest;
};

// Every frequency above 0 Hz: the range of a synthesizer whose own search tells which points it cannot make
// (each family fills such a point by its rule).
SynthesizableRange positiveFrequencies();

// Refuses a frequency list with std::invalid_argument naming the first frequency that is not finite (NaN,
// ±inf), not above 0 Hz, or outside [lowest, highest] Hz; a list of good frequencies passes.
void requireSynthesizable(std::span<const double> frequencies, double lowest, double highest);
inline void requireSynthesizable(std::span<const double> frequencies, SynthesizableRange range)
{
    requireSynthesizable(frequencies, range.lowest, range.highest);
}

// A frequency in Hz as the refusals name it ("1.5 GHz", "18.49 MHz", "nan Hz").
std::string frequencyText(double hz);

} // namespace sdk
