// The source level of an emulated Ravuvi analyzer: the level step and DAC code of a point record turned into
// dBm through the factory power tables its own memory holds (the power section at 64). The instrument's
// source is flat over frequency: the tables are read at their first frequency. Known are the level-code
// layouts of algorithm versions 3, 7 and 9 and the point counts of the frequency plans 1 and 2; for anything
// else the level is unknown.
#pragma once

#include <dud/devices/simusb/simmemoryimage.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dud::devices::simusb {

class SimSourceLevel
{
public:
    // Reads the tables of `ports` ports; an image it cannot read leaves the level unknown.
    static SimSourceLevel fromMemory(const SimMemoryImage& memory, int ports);

    // The level in dBm of a port from the register words of a point record (the complemented DAC code and
    // the level code).
    std::optional<double> level(int port, std::uint16_t dacWord, std::uint16_t levelWord) const;
    bool known() const { return m_known; }

private:
    struct Port
    {
        bool valid = false;
        std::array<int, 4> x{};    // x01, x02, x1, x2
        std::vector<double> steps; // dBm at the DAC reference
        std::vector<double> p1;    // per calibrated step, dB
        std::vector<double> p2;
    };
    bool m_known = false;
    int m_version = 0;
    int m_dacReference = 0;
    std::vector<int> m_dacSteps;
    std::vector<Port> m_ports;
};

} // namespace dud::devices::simusb
