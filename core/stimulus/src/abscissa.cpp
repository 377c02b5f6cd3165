/*
 * Wraps a finished list of sweep points and answers questions about size, position and nearest
 * point. Lookups rely on the list being in ascending order, which the constructor does not check.
 */
#include <dud/core/stimulus/abscissa.h>

#include <dud/core/stimulus/nearestlistindex.h>

namespace dud::core {

Abscissa::Abscissa(std::vector<double> points, utils::Range<double> range,
                   vna::DistributionType distributionType, units::UnitType unitType)
    : m_points(std::move(points)), m_range(range), m_unitType(unitType), m_distributionType(distributionType)
{}

int Abscissa::size() const
{
    return static_cast<int>(m_points.size());
}

double Abscissa::at(int index) const
{
    // No bounds check: the index must lie between 0 and size() - 1.
    return m_points[static_cast<std::size_t>(index)];
}

double Abscissa::width() const
{
    // Needs at least one point; a single point gives 0.
    return m_points.back() - m_points.front();
}

units::UnitType Abscissa::unitType()
{
    return m_unitType;
}

vna::DistributionType Abscissa::distributionType()
{
    return m_distributionType;
}

vna::IAbscissa::Position Abscissa::positionOf(double value)
{
    return positionInAscending(m_points, value);
}

int Abscissa::nearestIndex(double value) const
{
    return nearestIndexInAscending(m_points, value);
}

double Abscissa::min() const
{
    // The range given at construction, which can be wider than the points.
    return m_range.min;
}

double Abscissa::max() const
{
    return m_range.max;
}

} // namespace dud::core
