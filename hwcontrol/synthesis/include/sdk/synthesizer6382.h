// The synthesizer of the hb6382 group: source and LO words per point by the family's frequency plan, the IF
// bandwidth limit and the settle figures. Its paths start with the built-in default VCO table and take the
// tables read from the instrument (areas 0, 1 and, on four-port models, 3) or from the configuration
// document.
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
    // The tables of the base, then copied into the paths; a failed read copies nothing.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory* memory) override;
    double limitIfBandwidth(double ifBandwidth, double frequency) const override;

    void setSearchWindow(double below, double above) const override;
    std::optional<RavuviDivider> synthesizeSource(double frequency) const override
    {
        return word(0, frequency, frequency);
    }
    std::optional<RavuviDivider> synthesizeLo(double sourceFrequency, double frequency) const override
    {
        return word(1, sourceFrequency, frequency);
    }
    double wordFrequency(const RavuviDivider& word) const override { return outputFrequency(word); }

    // The word of a path (0 source, 1 LO) producing `frequency` for the requested point frequency.
    RavuviDivider word(int path, double frequency, double requested) const;
    // The frequency at the output of a word.
    static double outputFrequency(const RavuviDivider& word);
    // The loop multiplier of a VCO frequency: the last breakpoint not above it, the first below the table.
    static int multiplier(double vco);
    // The built-in default VCO table: 242 points from 2.40 to 4.81 GHz.
    static const std::vector<VcoPoint>& defaultVcoTable();
    // The tables of a path: first (code A) and second (code B of the four-port source).
    const std::vector<VcoPoint>& firstTable(int path) const { return m_firstTable[path & 1]; }
    const std::vector<VcoPoint>& secondTable(int path) const { return m_secondTable[path & 1]; }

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

protected:
    void tablesChanged() override;

private:
    bool spur(double x, double k, int path) const;
    int vcoCode(const std::vector<VcoPoint>& table, bool ascending, double vco, int multiplier) const;
    void tablesReplaced();

    std::vector<VcoPoint> m_firstTable[2];
    std::vector<VcoPoint> m_secondTable[2];
    // Whether each table's frequencies never descend (the lookup then starts where even spacing puts it).
    bool m_firstAscending[2] = {false, false};
    bool m_secondAscending[2] = {false, false};
    mutable double m_below = 0.001;
    mutable double m_above = 0.001;
    double m_if = 0.0;
    int m_revision = 0;
    bool m_fourPort = false;
};

} // namespace sdk
