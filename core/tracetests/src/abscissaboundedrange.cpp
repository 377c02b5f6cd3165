/*
 * Keeps a start and a stop inside the bounds of an abscissa and carries them over when the
 * abscissa is replaced. The setters drop input that is not finite, put the ends in order and hand
 * them to setRange() of the base class. setAbscissa() uses the recorded first and last points to
 * place the range on an axis of another unit, unless the range has been on that unit before.
 */
#include <dud/core/tracetests/abscissaboundedrange.h>

#include <netcalc/network/iabscissa.h>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

vna::IAbscissa& mutableAbscissa(const vna::IAbscissa& abscissa)
{
    // unitType() is not const in the interface, though no abscissa changes on it.
    return const_cast<vna::IAbscissa&>(abscissa);
}

} // namespace

AbscissaBoundedRange::AbscissaBoundedRange(const vna::IAbscissa& abscissa)
    : BoundedRange<double>(abscissa.min(), abscissa.max(), abscissa.min(), abscissa.max()),
      m_unitType(mutableAbscissa(abscissa).unitType())
{
    takeEnds(abscissa);
}

utils::Range<double> AbscissaBoundedRange::pointsSpan(const vna::IAbscissa& abscissa)
{
    if (abscissa.size() > 0)
        return {abscissa.at(0), abscissa.at(abscissa.size() - 1)};
    // An empty abscissa has no first or last point, so its stated bounds stand in.
    return {abscissa.min(), abscissa.max()};
}

void AbscissaBoundedRange::takeEnds(const vna::IAbscissa& abscissa)
{
    const utils::Range<double> ends = pointsSpan(abscissa);
    m_first = ends.min;
    m_last = ends.max;
}

void AbscissaBoundedRange::setAbscissa(const vna::IAbscissa& abscissa)
{
    // Taken, like the fractions below, before takeEnds() and setBounds() replace the values they
    // are worked out from.
    const utils::Range<double> before{min(), max()};
    const double span = m_last - m_first;
    double t1 = 0.0;
    double t2 = 0.0;
    // With a single point the span is 0; both fractions then stay 0, which avoids dividing by it.
    if (span > 0.0) {
        t1 = std::clamp((min() - m_first) / span, 0.0, 1.0);
        t2 = std::clamp((max() - m_first) / span, 0.0, 1.0);
    }
    const units::UnitType oldUnit = m_unitType;
    m_unitType = mutableAbscissa(abscissa).unitType();
    takeEnds(abscissa);
    setBounds(abscissa.min(), abscissa.max());
    double newMin = min();
    double newMax = max();
    if (m_unitType != oldUnit) {
        m_rangeOfUnit[oldUnit] = before;
        // Switching back to a unit restores the values left there instead of placing the range by
        // proportion again.
        if (const auto remembered = m_rangeOfUnit.find(m_unitType); remembered != m_rangeOfUnit.end()) {
            newMin = remembered->second.min;
            newMax = remembered->second.max;
        } else {
            // Keeps the relative place on the new axis: 2 to 3 on points 1 to 5 gives fractions
            // 0.25 and 0.5, hence 25 to 50 on points 0 to 100.
            newMin = m_first + (m_last - m_first) * t1;
            newMax = m_first + (m_last - m_first) * t2;
        }
    }
    setRange(newMin, newMax);
}

void AbscissaBoundedRange::setOrderedRange(utils::Range<double> range)
{
    // A value that is not a number would pass the clamp unchanged.
    if (!std::isfinite(range.min) || !std::isfinite(range.max))
        return;
    if (range.min > range.max)
        std::swap(range.min, range.max);
    setRange(range.min, range.max);
}

void AbscissaBoundedRange::setStart(double value)
{
    if (!std::isfinite(value))
        return;
    const double c = clamp(value);
    setRange(c, std::max(c, max()));
}

void AbscissaBoundedRange::setStop(double value)
{
    if (!std::isfinite(value))
        return;
    const double c = clamp(value);
    setRange(std::min(c, min()), c);
}

} // namespace dud::core
