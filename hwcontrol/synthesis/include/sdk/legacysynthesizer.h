// What the legacy-divider synthesizers of the Pelvar analyzers share: the 16-byte word, one source and one
// LO path with their VCO tables, the calibration mode with its forced VCO index, and the calibration face
// with one source table (id 0) and one LO table (id 1).
#pragma once

#include <sdk/codetable.h>
#include <sdk/devicetraits.h>
#include <sdk/legacydivider.h>
#include <sdk/vcocalibrationapplicable.h>
#include <sdk/vcosynthesizerbase.h>

#include <array>
#include <cstdint>

namespace sdk {

// The entries of a measured table as a code table: the capacitor index in the high byte, the VCO index in
// the low byte.
CodeTable vcoCodeTable(const std::vector<VcoTableEntry>& entries);

// Fraction and integer part of the feedback ratio n: INT = trunc(n), FRAC = trunc(frac(n) x 4294967295).
void packRatio(LegacyDivider& word, double n);
// INT + FRAC / 4294967295 of a word.
double wordRatio(const LegacyDivider& word);

// The mixing plan the P5471 and 93822 synthesizers share: below the mixing edge the source is mixed down from
// a VCO at the offset (or the alternate offset), the LO sits one IF shift off, and no VCO runs below the floor.
namespace legacymixing {
inline constexpr double kMixingEdge = 591666666.6666666;
inline constexpr double kMixingOffset = 1300000000.0;
inline constexpr double kAlternateMixingOffset = 1306000003.57628;
inline constexpr double kIfShift = 148809.52380952382;
inline constexpr double kVcoFloor = 3550000000.0;
} // namespace legacymixing

class LegacySynthesizer : public VcoSynthesizerBase<LegacyDivider>, public IVcoCalibrationApplicable
{
public:
    explicit LegacySynthesizer(const DeviceCapabilities* capabilities);

    // No table is kept in the instrument's memory: the tables come from the VCO calibration at bind.
    asio::awaitable<std::error_code> readTables(IVnaBinaryMemory*) override { co_return std::error_code{}; }
    void setSearchWindow(double, double) const override {}

    std::uint8_t loTableCount() const override { return 1; }
    std::uint8_t sourceTableCount() const override { return 1; }
    std::span<const double> intermediateFrequencies() const override { return {&m_intermediate, 1}; }
    double calibrationIfBandwidth() const override;
    bool calibrationMode() const override { return m_calibrationMode; }
    void setCalibrationMode(bool on) override { m_calibrationMode = on; }
    std::uint8_t forcedVcoIndex() const { return m_forcedVcoIndex; }
    void setForcedVcoIndex(std::uint8_t index) override { m_forcedVcoIndex = index; }
    // Table 0 to the source path, table 1 to the LO path; a table the map lacks leaves its path empty.
    bool applyVcoTables(const IVcoTables& tables) override;

    // The code of a path's table at a VCO frequency (0 source, 1 LO); 0x0001 for an empty table.
    std::uint16_t pathCode(int path, double frequency) const { return m_paths[path & 1].interpolateCode(frequency); }
    const DeviceCapabilities* capabilities() const { return m_capabilities; }

protected:
    const DeviceCapabilities* m_capabilities;
    double m_intermediate = 0.0;
    bool m_calibrationMode = false;
    std::uint8_t m_forcedVcoIndex = 0;
    std::array<CodeTable, 2> m_paths;
};

extern template class VcoSynthesizerBase<LegacyDivider>;

} // namespace sdk
