// What the Ravuvi synthesizers have in common for their request builders: the 12-byte synthesizer word,
// the divider record of a point, the option values, the VCO calibration mode and the settle figures.
#pragma once

#include <sdk/vcosynthesizerbase.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace sdk {

// The synthesizer word of one generator (12 bytes): 48-bit tuning word at 340 MHz, loop multiplier, VCO
// codes and divider, band and mixing flags, level.
struct RavuviDivider
{
    std::array<std::uint8_t, 12> bytes{};

    // The 48-bit tuning word of bytes 0 to 5, least significant byte first.
    std::uint64_t tuningWord() const
    {
        return std::uint64_t(bytes[0]) | std::uint64_t(bytes[1]) << 8 | std::uint64_t(bytes[2]) << 16 |
               std::uint64_t(bytes[3]) << 24 | std::uint64_t(bytes[4]) << 32 | std::uint64_t(bytes[5]) << 40;
    }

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

protected:
    // The IF bandwidth w at receiver frequency f with the limit on: a third of f and at most 700 kHz within
    // 1.5 MHz of the IF or 2 MHz of twice it (wide), else a sixth of f + 100 kHz and at most 300 kHz within
    // 750 kHz of the IF or 1 MHz of twice it.
    double limitIfBandwidthAround(double w, double f, double intermediate, bool wide) const
    {
        if (!isIfBandwidthLimited)
            return w;
        if (wide) {
            const double limited = std::min(w, f / 3);
            if ((intermediate - 1.5e6 <= f && f < intermediate + 1.5e6) ||
                (2 * intermediate - 2e6 <= f && f < 2 * intermediate + 2e6))
                return std::min(limited, 700000.0);
            return limited;
        }
        const double limited = std::min(w, (f + 100000.0) / 6);
        if ((intermediate - 750e3 <= f && f < intermediate + 750e3) ||
            (2 * intermediate - 1e6 <= f && f < 2 * intermediate + 1e6))
            return std::min(limited, 300000.0);
        return limited;
    }

private:
    bool m_calibrationMode = false;
};

} // namespace sdk
