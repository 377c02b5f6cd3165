/*
 * Joins each trace format to its chart grid, marker value format and data format in one constant
 * table. Lookup by trace format uses the map's key, while the way back from a data format searches
 * the rows, so both directions follow the same data.
 */
#include <dud/core/collections/traceformat.h>

namespace dud::core::trace {

const std::map<TraceFormat, TraceFormatEntry>& traceFormatTable()
{
    using G = GridType;
    using M = MarkerFormat;
    using F = TraceFormat;
    using D = DataFormat;
    // Each data format stands in one row only, which makes the reverse lookup unambiguous. A new
    // trace format needs a row here, or both lookups report nothing for it.
    static const std::map<TraceFormat, TraceFormatEntry> table = {
        {F::LogMag, {G::Rectangular, M::Real, D::LogMag}},
        {F::Swr, {G::Rectangular, M::Real, D::Swr}},
        {F::Phase, {G::Rectangular, M::Real, D::Phase}},
        {F::ExpPhase, {G::Rectangular, M::Real, D::ExpPhase}},
        {F::GroupDelay, {G::Rectangular, M::Real, D::GroupDelay}},
        {F::LinMag, {G::Rectangular, M::Real, D::LinMag}},
        {F::Real, {G::Rectangular, M::Real, D::Real}},
        {F::Imag, {G::Rectangular, M::Real, D::Imag}},
        {F::SmithLog, {G::Smith, M::PhaseLogAmpl, D::SmithLog}},
        {F::SmithLin, {G::Smith, M::PhaseLinAmpl, D::SmithLin}},
        {F::SmithReIm, {G::Smith, M::RealImag, D::SmithReIm}},
        {F::SmithRjX, {G::Smith, M::Rjx, D::SmithRjX}},
        {F::SmithGjB, {G::SmithAdmittance, M::Gjb, D::SmithGjB}},
        {F::PolarLog, {G::Polar, M::PhaseLogAmpl, D::PolarLog}},
        {F::PolarLin, {G::Polar, M::PhaseLinAmpl, D::PolarLin}},
        {F::PolarReIm, {G::Polar, M::RealImag, D::PolarReIm}},
        {F::CableLoss, {G::Rectangular, M::Real, D::CableLoss}},
    };
    return table;
}

std::optional<TraceFormatEntry> traceFormatEntry(TraceFormat format)
{
    const auto& table = traceFormatTable();
    // Uses find() so that a number outside the enumeration yields an empty result and adds no row.
    const auto it = table.find(format);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

std::optional<TraceFormat> traceFormatOf(DataFormat format)
{
    // Compares the rows and not the numbers, which differ by one: Swr is 1 as a trace format and 2
    // as a data format. Undefined matches no row and falls through to the empty result.
    for (const auto& [traceFormat, entry] : traceFormatTable()) {
        if (entry.dataFormat == format)
            return traceFormat;
    }
    return std::nullopt;
}

} // namespace dud::core::trace

#include <dud/core/collections/moc_traceformat.cpp>
