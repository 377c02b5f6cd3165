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
    // point synthesis. A list the synthesizer cannot make settings for (a frequency that is not a number or
    // lies outside what the synthesizer reaches) is refused with std::invalid_argument, whose text says why;
    // nothing is made for it.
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

// The range of a synthesizer of the model: the model record's frequency range, widened by its frequency
// tolerance (the analyzer keeps every sweep and every offset frequency in that range). Without a record, and
// during a VCO calibration (whose sweeps run over the VCOs' own range, past the model's), any frequency
// above 0 Hz.
SynthesizableRange modelSynthesizableRange(const DeviceSpec* spec, bool calibrating);

// Refuses a frequency list with std::invalid_argument naming the first frequency that is not finite (NaN,
// ±inf), or that lies outside [lowest, highest] Hz; a list of good frequencies passes.
void requireSynthesizable(std::span<const double> frequencies, double lowest, double highest);
inline void requireSynthesizable(std::span<const double> frequencies, SynthesizableRange range)
{
    requireSynthesizable(frequencies, range.lowest, range.highest);
}

// The refusal of a list in which the synthesizer found a setting for no point: std::invalid_argument naming
// the list's first and last frequency.
[[noreturn]] void refuseUnsynthesizable(std::span<const double> frequencies);

// A frequency in Hz as the refusals name it ("1.5 GHz", "18.49 MHz", "nan Hz").
std::string frequencyText(double hz);

} // namespace sdk
