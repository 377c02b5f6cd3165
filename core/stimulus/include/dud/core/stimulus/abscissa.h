// The x axis of a sweep built from a list of ascending values.
#pragma once

#include <dud/units/unittype.h>
#include <dud/utils/range.h>
#include <netcalc/network/iabscissa.h>

#include <vector>

namespace dud::core {

class Abscissa : public vna::IAbscissa
{
public:
    Abscissa(std::vector<double> points, utils::Range<double> range, vna::DistributionType distributionType,
             units::UnitType unitType);

    int size() const override;
    // index must lie in [0, size()).
    double at(int index) const override;
    double width() const override;
    units::UnitType unitType() override;
    vna::DistributionType distributionType() override;
    Position positionOf(double value) override;
    int nearestIndex(double value) const override;
    double min() const override;
    double max() const override;

    const std::vector<double>& points() const { return m_points; }

private:
    std::vector<double> m_points;
    utils::Range<double> m_range;
    units::UnitType m_unitType;
    vna::DistributionType m_distributionType;
};

} // namespace dud::core
