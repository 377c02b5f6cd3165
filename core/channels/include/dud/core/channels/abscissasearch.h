// Position of a value on an abscissa, and resampling of point data from one abscissa to another.
#pragma once

#include <netcalc/network/iabscissa.h>

#include <QList>

#include <complex>
#include <span>
#include <utility>
#include <variant>

namespace dud::core {

using AbscissaPosition = std::variant<int, std::pair<int, int>>;

// A single index (exact hit, or clamped to the first or last point) or the bracketing pair.
AbscissaPosition lowerBoundAbscissa(const vna::IAbscissa& abscissa, double x);
std::complex<double> interpolateAtAbscissa(double x, const vna::IAbscissa& abscissa,
                                           std::span<const std::complex<double>> data);
QList<std::complex<double>> resampleToAbscissa(const vna::IAbscissa& target, const vna::IAbscissa& source,
                                               std::span<const std::complex<double>> data);

} // namespace dud::core

#include <dud/units/unittype.h>

#include <vector>

namespace dud::core {

// An abscissa over a list of ascending values (fixture frequencies, test sweeps).
class ValueAbscissa : public vna::IAbscissa
{
public:
    explicit ValueAbscissa(std::vector<double> values, units::UnitType unit = units::UnitType::Hertz)
        : m_values(std::move(values)), m_unit(unit)
    {}
    int size() const override { return static_cast<int>(m_values.size()); }
    double at(int index) const override { return m_values[static_cast<std::size_t>(index)]; }
    double width() const override { return m_values.empty() ? 0.0 : m_values.back() - m_values.front(); }
    units::UnitType unitType() override { return m_unit; }
    vna::DistributionType distributionType() override;
    Position positionOf(double value) override { return lowerBoundAbscissa(*this, value); }
    int nearestIndex(double value) const override;
    double min() const override { return m_values.empty() ? 0.0 : m_values.front(); }
    double max() const override { return m_values.empty() ? 0.0 : m_values.back(); }

private:
    std::vector<double> m_values;
    units::UnitType m_unit;
};

} // namespace dud::core
