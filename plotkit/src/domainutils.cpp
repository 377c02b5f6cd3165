/*
 * Maps numbers linearly between value ranges and pixel ranges and picks round steps for an axis.
 * Both geometry mappings call mapRangeValue with the two ranges swapped, so one undoes the other
 * as long as both ranges ascend. No state is kept between calls.
 */
#include <dud/charts/domainutils.h>
#include <dud/charts/tracedomain.h>

#include <cmath>

namespace Charts {

namespace {

double width(Span s)
{
    return s.min > s.max ? 0.0 : s.max - s.min;
}

} // namespace

DomainUtils::DomainUtils(QObject* parent) : QObject(parent) {}

DomainUtils* DomainUtils::create(QQmlEngine*, QJSEngine*)
{
    return new DomainUtils;
}

double DomainUtils::mapRangeValue(Span from, Span to, double value)
{
    // Needs an ascending, non-empty source range, because its width is the divisor. With from 0 to
    // 10, to 100 to 300 and value 2.5: 200 / 10 * 2.5 + 100 = 150. Values outside the source range
    // are extrapolated, not clamped.
    return width(to) / width(from) * (value - from.min) + to.min;
}

double DomainUtils::mapToGeometry(Span geometryRange, Span domianRange, double domain)
{
    return mapRangeValue(domianRange, geometryRange, domain);
}

double DomainUtils::mapFromGeometry(Span geometryRange, Span domianRange, double geomtry)
{
    return mapRangeValue(geometryRange, domianRange, geomtry);
}

Span DomainUtils::span(double min, double max)
{
    return Span(min, max);
}

// Splits the length into a power of ten and a remainder r, then picks the factor for r, so an
// ascending span gets at most ten steps. A length of 35 gives b = 10 and r = 3.5, which falls
// under the limit 4.0, so the step is 4.
double DomainUtils::niceStep(Span span)
{
    const double d = span.max - span.min;
    if (std::abs(d) <= 1e-12)
        return d;
    // Keeps a reversed span, whose length is negative, away from log10.
    const double e = d <= 1e-300 ? -300.0 : std::log10(d);
    const double b = std::pow(10.0, std::floor(e));
    const double r = d / b;
    static constexpr std::pair<double, double> steps[] = {{1.0, 0.1},  {1.25, 0.125}, {2.0, 0.2},
                                                          {2.5, 0.25}, {3.0, 0.3},    {4.0, 0.4},
                                                          {5.0, 0.5},  {6.0, 0.6},    {7.5, 0.75}};
    for (const auto& [limit, factor] : steps) {
        if (r <= limit)
            return b * factor;
    }
    return b;
}

bool DomainUtils::isDomainRound(TraceDomain* domain)
{
    return domain && domain->format() != TraceDomain::XYFormat;
}

} // namespace Charts
