// The VCO tables of the FY and Olp synthesizers: per band and side a grid of capacitor codes every 2 MHz
// with their validity and the window in which the band is chosen; the default tables built from a band
// table, and the band and capacitor-code lookups.
#pragma once

#include <array>
#include <cstdint>

namespace sdk {

struct VcoTable
{
    static constexpr int kMaxPoints = 701;
    static constexpr double kStep = 2e6;

    double FreqMin = 0;
    double FreqMax = 0;
    double BoundsMin = 0;
    double BoundsMax = 0;
    std::int32_t Points = 0;
    std::uint8_t VcoSel = 0;
    std::array<std::uint8_t, kMaxPoints> VcoCapCtrl{};
    std::array<std::uint8_t, kMaxPoints> VcoValid{};

    friend bool operator==(const VcoTable&, const VcoTable&) = default;
};

enum class VcoSide
{
    Lo,
    Rf
};

struct VcoTablesDocument
{
    static constexpr int kMaxBands = 7;

    std::uint8_t bandCount = 0;
    std::array<VcoTable, kMaxBands> lo{};
    std::array<VcoTable, kMaxBands> rf{};

    const std::array<VcoTable, kMaxBands>& side(VcoSide s) const { return s == VcoSide::Lo ? lo : rf; }
    std::array<VcoTable, kMaxBands>& side(VcoSide s) { return s == VcoSide::Lo ? lo : rf; }
    friend bool operator==(const VcoTablesDocument&, const VcoTablesDocument&) = default;
};

struct FyBandEntry
{
    double FreqMin = 0;
    double FreqMax = 0;
    std::uint8_t VcoSel = 0;
};

struct FyBandTable
{
    std::uint8_t bandCount = 0;
    std::array<FyBandEntry, 7> lo{};
    std::array<FyBandEntry, 7> rf{};
};

// The seven FY bands from 3.25 GHz and the six Olp bands from 2.90 GHz (LO and RF alike).
const FyBandTable& fyDefaultBandTable();
const FyBandTable& olpDefaultBandTable();

VcoTable defaultVcoTable(double min, double max, std::uint8_t sel);
VcoTablesDocument defaultVcoTables(const FyBandTable& bands);

// The band whose window holds f (the last band when none does).
std::uint8_t vcoBandFor(const VcoTablesDocument& tables, VcoSide side, double f);
// The highest VCO frequency of a side's bands (the largest FreqMax of the band count's tables); 0 without a
// band.
double vcoTop(const VcoTablesDocument& tables, VcoSide side);
// The capacitor code at f in a band (0: the band of `vcoBandFor`), 0..183.
std::uint8_t capCodeAt(const VcoTablesDocument& tables, VcoSide side, double f, std::uint8_t band);
bool vcoValidAt(const VcoTablesDocument& tables, VcoSide side, double f, std::uint8_t band);

} // namespace sdk
