// What the Ravuvi synthesizers have in common for their request builders: the 12-byte synthesizer word,
// the divider record of a point, the option values, the VCO calibration mode and the settle figures.
#pragma once

#include <sdk/vcosynthesizerbase.h>

#include <array>
#include <cstdint>

namespace sdk {

// The synthesizer word of one generator (12 bytes): 48-bit tuning word at 340 MHz, loop multiplier, VCO
// codes and divider, band and mixing flags, level.
struct RavuviDivider
{
    std::array<std::uint8_t, 12> bytes{};

    friend bool operator==(const RavuviDivider&, const RavuviDivider&) = default;
};

// The divider record of one point: the source word, then the LO word.
template <typename Divider> struct PortDividers
{
    Divider source;
    Divider lo;
};

class RavuviSynthesizer : public VcoSynthesizerBase<RavuviDivider>
{
public:
    using VcoSynthesizerBase<RavuviDivider>::VcoSynthesizerBase;

    // Option values; nothing but tests changes them after construction.
    double vcoGain = 1.0;
    double fixedSettleMicroseconds = 3.0;
    bool isIfBandwidthLimited = true; // the IF bandwidth limit
    bool isJumpSettle = true;         // settle times from the VCO frequency jumps

    // The VCO calibration mode: the request builders give every point the calibration settle counts.
    bool calibrationMode() const { return m_calibrationMode; }
    void setCalibrationMode(bool on) { m_calibrationMode = on; }

    // Settle time (s) of the first point of a request list at an IF bandwidth.
    virtual double firstPointSettle(double ifBandwidth) const = 0;
    // Settle time (s) of a point after the previous one, from the largest VCO jump of the two generators.
    virtual double pointSettle(double ifBandwidth, const RavuviDivider& source, const RavuviDivider& lo,
                               const RavuviDivider& previousSource, const RavuviDivider& previousLo) const = 0;
    double fixedSettle() const { return fixedSettleMicroseconds * 1e-6; }

private:
    bool m_calibrationMode = false;
};

} // namespace sdk
