#include <sdk/fy/fyvcotables.h>

#include <algorithm>
#include <cmath>

namespace sdk {

namespace {

constexpr double kGHz = 1e9;

FyBandTable makeBandTable(std::initializer_list<FyBandEntry> entries)
{
    FyBandTable t;
    t.bandCount = static_cast<std::uint8_t>(entries.size());
    std::size_t k = 0;
    for (const FyBandEntry& e : entries) {
        t.lo[k] = e;
        t.rf[k] = e;
        ++k;
    }
    return t;
}

struct CodeLine
{
    double low;
    double high;
    double flo;
    double fhi;
};

constexpr CodeLine kCodeLines[7] = {
    {8, 160, 3.55 * kGHz, 3.98 * kGHz},  {11, 168, 3.98 * kGHz, 4.48 * kGHz}, {4, 160, 4.48 * kGHz, 5.00 * kGHz},
    {7, 156, 5.00 * kGHz, 5.55 * kGHz},  {11, 174, 5.55 * kGHz, 6.05 * kGHz}, {6, 173, 6.05 * kGHz, 6.60 * kGHz},
    {4, 178, 6.60 * kGHz, 7.22 * kGHz},
};

// The table of a band number (band b is table b - 1), or null.
const VcoTable* tableOfBand(const VcoTablesDocument& tables, VcoSide side, std::uint8_t band)
{
    if (band == 0 || band > tables.bandCount || band > VcoTablesDocument::kMaxBands)
        return nullptr;
    return &tables.side(side)[band - 1u];
}

} // namespace

const FyBandTable& fyDefaultBandTable()
{
    static const FyBandTable table = makeBandTable({{3.25 * kGHz, 4.28 * kGHz, 1},
                                                    {3.68 * kGHz, 4.78 * kGHz, 2},
                                                    {4.18 * kGHz, 5.27 * kGHz, 3},
                                                    {4.67 * kGHz, 5.85 * kGHz, 4},
                                                    {5.25 * kGHz, 6.35 * kGHz, 5},
                                                    {5.75 * kGHz, 6.89 * kGHz, 6},
                                                    {6.29 * kGHz, 7.45 * kGHz, 7}});
    return table;
}

const FyBandTable& olpDefaultBandTable()
{
    static const FyBandTable table = makeBandTable({{2.90 * kGHz, 3.95 * kGHz, 1},
                                                    {3.35 * kGHz, 4.50 * kGHz, 2},
                                                    {3.90 * kGHz, 4.95 * kGHz, 3},
                                                    {4.35 * kGHz, 5.50 * kGHz, 4},
                                                    {4.90 * kGHz, 6.05 * kGHz, 5},
                                                    {5.45 * kGHz, 6.70 * kGHz, 6}});
    return table;
}

VcoTable defaultVcoTable(double min, double max, std::uint8_t sel)
{
    VcoTable t;
    t.FreqMin = min;
    t.FreqMax = max;
    t.BoundsMin = min + 300e6;
    t.BoundsMax = max - 300e6;
    t.VcoSel = sel;
    t.Points = std::min(VcoTable::kMaxPoints, 1 + static_cast<int>(std::trunc((max - min) / VcoTable::kStep)));
    for (int i = 0; i < t.Points; ++i) {
        const auto at = static_cast<std::size_t>(i);
        std::uint8_t code = 0;
        if (sel >= 1 && sel <= 7) {
            const CodeLine& line = kCodeLines[sel - 1];
            const double f = min + i * VcoTable::kStep;
            const double v = std::round(line.low + (line.high - line.low) * (f - line.flo) / (line.fhi - line.flo));
            code = static_cast<std::uint8_t>(std::clamp(v, line.low, line.high));
        }
        t.VcoCapCtrl[at] = code;
        t.VcoValid[at] = 1;
    }
    return t;
}

VcoTablesDocument defaultVcoTables(const FyBandTable& bands)
{
    VcoTablesDocument d;
    d.bandCount = bands.bandCount;
    for (std::size_t k = 0; k < bands.bandCount && k < 7; ++k) {
        d.lo[k] = defaultVcoTable(bands.lo[k].FreqMin, bands.lo[k].FreqMax, bands.lo[k].VcoSel);
        d.rf[k] = defaultVcoTable(bands.rf[k].FreqMin, bands.rf[k].FreqMax, bands.rf[k].VcoSel);
    }
    return d;
}

double vcoTop(const VcoTablesDocument& tables, VcoSide side)
{
    double top = 0;
    const int count = std::min<int>(tables.bandCount, VcoTablesDocument::kMaxBands);
    for (int i = 0; i < count; ++i) {
        const double f = tables.side(side)[static_cast<std::size_t>(i)].FreqMax;
        if (std::isfinite(f))
            top = std::max(top, f);
    }
    return top;
}

std::uint8_t vcoBandFor(const VcoTablesDocument& tables, VcoSide side, double f)
{
    const int n = std::min<int>(tables.bandCount, VcoTablesDocument::kMaxBands);
    if (n == 0)
        return 0;
    for (int k = 0; k < n; ++k) {
        const VcoTable& t = tables.side(side)[static_cast<std::size_t>(k)];
        if (t.BoundsMin <= f && f <= t.BoundsMax)
            return t.VcoSel;
    }
    return tables.side(side)[static_cast<std::size_t>(n - 1)].VcoSel;
}

std::uint8_t capCodeAt(const VcoTablesDocument& tables, VcoSide side, double f, std::uint8_t band)
{
    const VcoTable* t = tableOfBand(tables, side, band == 0 ? vcoBandFor(tables, side, f) : band);
    if (!t || t->Points < 1)
        return 0;
    const int points = std::min(t->Points, VcoTable::kMaxPoints);
    if (points < 2)
        return t->VcoCapCtrl[0];
    const double raw = std::ceil((f - t->FreqMin) / VcoTable::kStep);
    const int idx = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(points - 2)));
    const double f0 = std::clamp(std::ceil(t->FreqMin + idx * VcoTable::kStep), t->FreqMin, t->FreqMax);
    const double f1 = std::clamp(std::ceil(t->FreqMin + (idx + 1) * VcoTable::kStep), t->FreqMin, t->FreqMax);
    const double c0 = t->VcoCapCtrl[static_cast<std::size_t>(idx)];
    const double c1 = t->VcoCapCtrl[static_cast<std::size_t>(idx + 1)];
    if (std::abs(f1 - f0) < 1e-13)
        return static_cast<std::uint8_t>(c0);
    const double v = std::trunc(c0 + (c1 - c0) * (f - f0) / (f1 - f0));
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 183.0));
}

bool vcoValidAt(const VcoTablesDocument& tables, VcoSide side, double f, std::uint8_t band)
{
    const VcoTable* t = tableOfBand(tables, side, band == 0 ? vcoBandFor(tables, side, f) : band);
    if (!t || t->Points < 1)
        return false;
    const int points = std::min(t->Points, VcoTable::kMaxPoints);
    const double raw = std::ceil((f - t->FreqMin) / VcoTable::kStep);
    const int idx = static_cast<int>(std::clamp(raw, 0.0, static_cast<double>(points - 1)));
    return t->VcoValid[static_cast<std::size_t>(idx)] != 0;
}

} // namespace sdk
