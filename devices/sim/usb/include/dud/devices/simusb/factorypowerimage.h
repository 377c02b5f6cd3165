// The factory power calibration of an emulated multiport analyzer as its memory holds it, written from the
// memory layout of the calibration sections: the directory at 0, the frequency adjustment at 14, the power
// section at 64, the term section at the directory's address, the sensitivity section after it, the voltage
// block in memory area 2 and the IF-switch section below the end of the memory; every block followed by its
// CRC-32. Rows are given as the raw 16-bit values the memory stores; the plan point counts are given, not
// expanded from the plan codes.
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>

#include <array>
#include <complex>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace sdk {
struct DeviceSpec;
}

namespace dud::devices::simusb {

struct FactoryPowerImage
{
    struct Port
    {
        bool power = true;
        std::uint8_t powerInfo = 0;
        std::uint16_t powerTemperature = 0;
        std::array<std::uint16_t, 4> x{}; // x01, x02, x1, x2
        // Raw rows in memory order: K step rows, D P1 rows, D P2 rows, the receiver-correction row (algorithm
        // version 3 and above), then the P3 rows (one for version 4, D for version 5 and above). A row
        // shorter than its stride is padded with zeros.
        std::vector<std::vector<std::int16_t>> rows;
        bool terms = true;
        std::uint16_t termTemperature = 0;
        // Per term frequency: er, ed, es and (term version 1) et.
        std::vector<std::array<std::complex<float>, 4>> termValues;
        // Per term frequency: t real, t imaginary, r real, r imaginary.
        std::vector<std::array<float, 4>> sensitivities;
    };

    int portCount = 2;
    std::uint16_t algorithmVersion = 9;
    std::uint16_t powerPlan = 1;
    std::uint32_t powerPoints = 200; // points of the power plan
    std::int32_t maxFrequencyMHz = 6000;
    std::int32_t maxPowerMilli = 0; // 0.001 dBm
    std::uint16_t steps = 0;        // K
    std::uint16_t dacReference = 16384;
    std::vector<std::int16_t> dacSteps; // D values
    std::vector<Port> ports;

    std::uint32_t termBase = 0x20000;
    std::uint16_t termVersion = 1;
    std::uint16_t termPlan = 2;
    std::uint32_t termPoints = 0; // points of the term plan

    bool sensitivitySection = false;
    std::uint16_t sensitivityTemperature = 0;
    std::optional<std::array<float, 8>> voltage;
    struct IfSwitch
    {
        std::uint16_t version = 1;
        std::uint16_t temperature = 0;
        std::vector<std::complex<double>> coefficients; // 12N values, block-major
    };
    std::optional<IfSwitch> ifSwitch;
    std::optional<std::int8_t> frequencyAdjust;

    // Data addresses of blocks whose stored CRC is flipped.
    std::set<std::uint32_t> damaged;
    // Header values written in place of the computed ones (0: computed): the step count and the DAC-step
    // count of the power header.
    std::optional<std::uint16_t> headerSteps;
    std::optional<std::uint16_t> headerDacSteps;

    // Where the blocks lie, for a test to name them.
    std::uint32_t powerHeaderSize() const { return 18 + 25 * static_cast<std::uint32_t>(portCount); }
    std::uint32_t storedPoints() const { return algorithmVersion > 2 ? powerPoints + 2 : powerPoints; }
    std::uint32_t rowStride() const { return 2 * storedPoints() + 4; }
    std::uint32_t rowCount() const;
    std::uint32_t portSize() const { return 12 + rowStride() * rowCount(); }
    std::uint32_t firstPort() const;
    std::uint32_t portBase(int port) const
    {
        return firstPort() + static_cast<std::uint32_t>(port) * portSize();
    }
    std::uint32_t termHeaderSize() const { return 8 + 25 * static_cast<std::uint32_t>(portCount); }
    std::uint32_t termRowBytes() const { return 8 * (termVersion == 1 ? 4 : 3) * termPoints; }
    std::uint32_t termBlock(int port) const
    {
        return termBase + termHeaderSize() + 4 + static_cast<std::uint32_t>(port) * (termRowBytes() + 4);
    }
    std::uint32_t termLength() const;
    static std::uint32_t ifSwitchDistance(int portCount);

    // Writes the image into the memory and (the voltage block) into memory area 2.
    void writeTo(SimMemoryImage& memory, SimMemoryImage& area2) const;
    // Writes the IF-switch section alone (nothing without one).
    void writeIfSwitchTo(SimMemoryImage& memory) const;
};

// The factory power image an analyzer of `spec` with `ports` ports leaves the factory with: level steps
// 1 dB apart from `top` dBm down, flat over the frequency plan 1 (200 points up to the model's maximum
// frequency), measured at the DAC reference of the algorithm version, one calibrated DAC step with the
// curve y = 1e-8 x^2 + 1.9e-4 x (x1 = 1000: 0.2, x2 = 2000: 0.42; rising from -10 dB at x = -9500), the receiver correction 0 dB, and the terms
// of the analyzer's own error boxes (factoryterms.h) over plan 1 in the upper half of the memory; no frequency
// adjustment.
FactoryPowerImage shippedPowerImage(const sdk::DeviceSpec& spec, int ports, int steps = 30, double top = 0.0,
                                    std::uint16_t version = 9, std::uint16_t dacReference = 16384);

} // namespace dud::devices::simusb
