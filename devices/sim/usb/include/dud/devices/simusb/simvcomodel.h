// The VCO of an emulated legacy-divider analyzer as its calibration sweep sees it: seven cores stacked upward
// from 3.5 GHz, each covering 650 MHz; with a core forced, the capacitor index the instrument reports starts
// at about 150 at the core's lower edge and falls steadily to 0 at its upper edge, so that the next core
// takes over a few steps before it. Each core can be made to misbehave for tests.
#pragma once

#include <array>
#include <cstdint>

namespace dud::devices::simusb {

class SimVcoModel
{
public:
    static constexpr int kCores = 7;
    static constexpr double kFirstEdge = 3.5e9;  // Hz, lower edge of core 1
    static constexpr double kCoreSpan = 650e6;   // Hz
    static constexpr double kTopIndex = 150.0;   // at a core's lower edge

    enum class CoreFault
    {
        None,
        StartOutOfRange, // reports 200 from the lower edge on: the start test refuses it
        Rise,            // jumps 10 up in the middle of the core
        NeverFall        // never reports below 10
    };

    // The capacitor index of a core (1 to 7) at a VCO frequency: 150 at the lower edge down to 0 at the upper
    // edge, 255 at the lowest below the core, 0 above it; any other core number reports 0.
    std::uint8_t capIndex(int core, double vcoFrequency) const;
    // The core whose range holds the frequency (1 below the first, 7 above the last).
    static int coreAt(double vcoFrequency);
    static double lowerEdge(int core) { return kFirstEdge + (core - 1) * kCoreSpan; }

    void setFault(int core, CoreFault fault);
    CoreFault fault(int core) const;

private:
    std::array<CoreFault, kCores> m_faults{};
};

} // namespace dud::devices::simusb
