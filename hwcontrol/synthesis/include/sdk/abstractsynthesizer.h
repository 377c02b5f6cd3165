// The synthesizer of an analyzer: its VCO tables in the instrument's memory, its configuration document,
// and the per-point settings that the request builders put into every point request.
#pragma once

#include <sdk/dividers.h>

#include <asio/awaitable.hpp>

#include <istream>
#include <memory>
#include <ostream>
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
    // point synthesis.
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

} // namespace sdk
