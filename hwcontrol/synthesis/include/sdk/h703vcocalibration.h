// The VCO band tables of the zek703 and zuvi486d source synthesizer: seven bands, each with a capacitor and a
// DAC current code per 5 MHz grid point and the range in which the band is chosen; their built-in defaults,
// the lookups of the synthesizer, the bound adjustment after a calibration and the block in the instrument's
// binary memory.
#pragma once

#include <sdk/vcotables.h>

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <system_error>

namespace sdk {

class IVnaBinaryMemory;

struct H703VcoBand
{
    static constexpr int kMaxPoints = 322;
    static constexpr double kStep = 5e6;

    double freqMin = 0;
    double freqMax = 0;
    double boundsMin = 0;
    double boundsMax = 0;
    std::int32_t points = 0;
    std::int32_t vcoSel = 0;
    std::array<std::uint8_t, kMaxPoints> vcoCapctrl{};
    std::array<std::uint16_t, kMaxPoints> vcoDaciset{};
    std::array<bool, kMaxPoints> vcoValid{};

    friend bool operator==(const H703VcoBand&, const H703VcoBand&) = default;
};

class H703VcoCalibration : public IVcoTables
{
public:
    static constexpr int kBands = 7;
    static constexpr std::uint8_t kMaxCapCode = 191;
    // The device block: marker, one byte, 32-bit length, seven raw bands of this size, CRC.
    static constexpr std::uint8_t kBlockMarker = 0xAA;
    static constexpr std::size_t kRawBandSize = 1332;
    static constexpr std::uint32_t kBlockHeaderSize = 6;

    // The seven default bands.
    H703VcoCalibration();
    int tableCount() const { return 1; }

    const std::array<H703VcoBand, kBands>& bands() const { return m_bands; }
    const H703VcoBand& band(int index) const { return m_bands[static_cast<std::size_t>(index)]; }

    // Band number 1 to 7: `forced` when above 0, else the first band whose bounds hold x, else band 7.
    int bandFor(double x, int forced) const;
    int pointIndex(double x, int bandIndex) const;
    double pointFrequency(int bandIndex, int i) const;
    // Interpolated between the grid points around x in the band of bandFor: at most 191.
    std::uint8_t capCodeAt(double x, int forced) const;
    // The same interpolation, not limited.
    std::int64_t dacCodeAt(double x, int forced) const;
    bool isValidAt(double x, int forced) const;
    void setCapCode(double x, int bandIndex, std::uint8_t code);
    void setDacCode(double x, int bandIndex, std::uint16_t code);
    void setValid(double x, int bandIndex, bool valid);
    void setBoundsMin(int bandIndex, double x) { bandAt(bandIndex).boundsMin = x; }
    void setBoundsMax(int bandIndex, double x) { bandAt(bandIndex).boundsMax = x; }
    // The lower bound of band 1, the upper bound of band 7 and the crossovers of neighbouring bands from the
    // measured points.
    void adjustBounds();

    // Replaces the seven bands from the device block (marker 0xAA at the address the header gives); a block
    // without the marker leaves the tables and succeeds. Read and CRC errors are returned; a length outside
    // 6..6 + 7 x 1332 or a band of fewer than 2 or more than 322 points (or not rising) is refused with
    // generic error 22. Nothing changes on any error.
    asio::awaitable<std::error_code> readFromDevice(IVnaBinaryMemory* memory);
    // The seven bands of a payload of raw bands (frequencies in MHz); generic 22 for a payload that does not
    // hold seven whole bands or holds an unusable band.
    std::error_code loadRawBands(std::span<const std::uint8_t> payload);

    // The "vcoCal" document (BSON): {"version": 1, "vcoCal": [seven bands]}. Writing: generic 5 for a failed
    // stream. Reading: generic 5 for a failed stream, 22 for a document that does not parse, has no numeric
    // version, has more than seven bands, a band that is not an object, a missing or mistyped member, arrays
    // shorter than 322 or an unusable band; 129 for a version of 2 or more. Only a complete read is applied:
    // element k replaces band k, the other bands stay.
    std::error_code writeDocument(std::ostream& out) const;
    std::error_code readDocument(std::istream& in);

    // Whether a band can be looked up: 2 to 322 points and a rising grid.
    static bool usable(const H703VcoBand& band);

    friend bool operator==(const H703VcoCalibration& a, const H703VcoCalibration& b) { return a.m_bands == b.m_bands; }

private:
    H703VcoBand& bandAt(int index) { return m_bands[static_cast<std::size_t>(index)]; }
    const H703VcoBand& bandOf(double x, int forced) const;

    std::array<H703VcoBand, kBands> m_bands;
};

} // namespace sdk
