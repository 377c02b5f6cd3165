// The synthesizer of the hb6382 group: source and LO words per point by the family's frequency plan, the IF
// bandwidth limit and the settle figures. Its VCO tables live in memory areas whose access comes with the
// instrument file memory: until then the read is refused (general error 5), never reported as done, and the
// built-in default tables are used.
#pragma once

#include <sdk/ravuvisynthesizer.h>
#include <sdk/vcopoint.h>

#include <vector>

namespace sdk {

struct DeviceSpec;

class Synthesizer6382 : public RavuviSynthesizer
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
    RavuviDivider word(int path, double frequency, double requested) const;
    static double wordFrequency(const RavuviDivider& word);

    double firstPointSettle(double ifBandwidth) const override;
    double pointSettle(double ifBandwidth, const RavuviDivider& source, const RavuviDivider& lo,
                       const RavuviDivider& previousSource, const RavuviDivider& previousLo) const override;
    // ln(b / 1.322 GHz) x -205 ns.
    static double ifbwDelay(double ifBandwidth);
    // The VCO frequency of a word before dividers and doubler.
    static double vcoFrequency(const RavuviDivider& word);
    // VCO jump (Hz) -> seconds.
    static const std::vector<VcoPoint>& settleTable();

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
