// A sorted table of (value, 16-bit code) pairs from which synthesizers interpolate hardware codes: the high
// byte is interpolated, the low byte is a selector taken from a table entry.
#pragma once

#include <cstdint>
#include <vector>

namespace sdk {

struct CodeTableEntry
{
    double value = 0.0;
    std::uint16_t code = 0;
};

class CodeTable
{
public:
    CodeTable() = default;
    explicit CodeTable(std::vector<CodeTableEntry> entries) : m_entries(std::move(entries)) {}

    // 1 for an empty table; the end codes outside the table; otherwise the high bytes of the two entries
    // around x interpolated (rounded, halves away from zero) with the upper entry's low byte.
    std::uint16_t interpolateCode(double x) const;

private:
    std::vector<CodeTableEntry> m_entries; // ascending in value
};

} // namespace sdk
