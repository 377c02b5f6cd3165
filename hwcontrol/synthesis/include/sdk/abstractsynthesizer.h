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
    virtual std::unique_ptr<IDividers> pointParameters(const std::vector<double>& frequencies,
                                                       bool fomEnabled) const;
    // The IF bandwidth the synthesizer allows at a frequency.
    virtual double limitIfBandwidth(double ifBandwidth, double) const { return ifBandwidth; }
    // Whether the settings changed since the last plan (tables read anew).
    virtual bool hasChanged() { return false; }
};

// The Ravuvi synthesizer word of one generator (12 bytes): 48-bit tuning word at 340 MHz, loop multiplier,
// VCO codes and band flags, LO level.
struct RavuviWord
{
    std::array<std::uint8_t, 12> bytes{};
};

// The synthesizer of the hb6382 group: source and LO words per point by the family's frequency plan. Its
// VCO tables live in memory areas whose access comes with the instrument file memory: until then the read
// is refused (general error 5), never reported as done, and the built-in default tables are used.
class Synthesizer6382 : public AbstractSynthesizer
{
public:
    explicit Synthesizer6382(const DeviceSpec* spec);
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    std::error_code writeConfig(std::ostream& out) const override;
    // Records of 24 bytes: the source word, then the LO word.
    std::unique_ptr<IDividers> pointParameters(const std::vector<double>& frequencies,
                                               bool fomEnabled) const override;
    double limitIfBandwidth(double ifBandwidth, double frequency) const override;

    // Index 0 source, 1 LO.
    RavuviWord word(int path, double frequency, double requested) const;
    static double wordFrequency(const RavuviWord& word);

    static constexpr double kClock = 340'000'000.0;
    static constexpr double kMixing1 = 1'794'444'444.4444447;
    static constexpr double kMixing2 = 1'792'727'272.7272727;

private:
    bool spur(double x, double k, int path) const;
    int vcoCode(double vco, int multiplier) const;

    const DeviceSpec* m_spec;
    double m_if = 0.0;
    int m_revision = 0;
    bool m_fourPort = false;
};

} // namespace sdk
