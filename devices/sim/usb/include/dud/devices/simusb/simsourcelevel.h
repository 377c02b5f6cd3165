// The source level of an emulated Ravuvi analyzer: the level step and DAC code of a point record turned into
// dBm through the factory power tables its own memory holds (the power section at 64); also those of the
// Pelvar and ZE3146 analyzers, whose records carry the step otherwise. The instrument's source is flat over
// frequency: the tables are read at their first frequency. Known are the algorithm versions 3, 7, 9, 14 and
// 19 (the level-code layouts of 3, 7, 9 and, in the low byte, of 14 and 19) and the point counts of the
// frequency plans 1 and 2; for anything else the level is unknown.
//
// The level of a step at a DAC offset x (the code minus the DAC reference) is the step's power plus the DAC
// curve of its calibrated step, in the linear measure y = 10^(dB / 10) - 1, through the calibration points the
// table holds: the origin (the reference, 0 dB), P1 at x1, P2 at x2 and, where the table stores it (from
// version 5 on, with more than one calibrated step), P3 at the reference DAC code of the algorithm version.
// With P3, version 9 runs the curve through the origin, P1 and P2 above the reference and through P3, the
// origin and P1 below it, and versions 7 and 19 fit one quadratic to all four points (taken through the
// origin); otherwise the curve runs through the origin, P1 and P2.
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
    // The level in dBm of a port at a level step and a DAC code; none outside the table's steps.
    std::optional<double> levelAt(int port, int step, int dacCode) const;
    bool known() const { return m_known; }

private:
    struct Port
    {
        bool valid = false;
        std::array<int, 4> x{};    // x01, x02, x1, x2
        std::vector<double> steps; // dBm at the DAC reference
        std::vector<double> p1;    // per calibrated step, dB
        std::vector<double> p2;
        std::vector<std::optional<double>> p3; // none where the table stores no P3
    };
    // The DAC curve of a calibrated step at offset x, in dB.
    double dacGain(const Port& port, std::size_t entry, int step, double x) const;
    bool m_known = false;
    int m_version = 0;
    int m_dacReference = 0;
    std::vector<int> m_dacSteps;
    std::vector<Port> m_ports;
};

} // namespace dud::devices::simusb
