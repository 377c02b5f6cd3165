#pragma once
// Read-only view of a channel's abscissa: ascending points with their unit and distribution.

#include <netcalc/network/vnaenums.h>

#include <utility>
#include <variant>

namespace dud::units {
// Defined by the Units library; the abscissa only passes it through.
enum class UnitType;
} // namespace dud::units

namespace dud::vna {

class IAbscissa
{
public:
    // Either the index of a point equal to the value, or the (lower, upper) pair bracketing it.
    using Position = std::variant<int, std::pair<int, int>>;

    virtual ~IAbscissa() = default;
    virtual int size() const = 0;
    virtual double at(int index) const = 0;
    virtual double width() const = 0;
    virtual units::UnitType unitType() = 0;
    virtual DistributionType distributionType() = 0;
    virtual Position positionOf(double value) = 0;
    virtual int nearestIndex(double value) const = 0;
    // Bounds of the abscissa's range, not necessarily the first and last point.
    virtual double min() const = 0;
    virtual double max() const = 0;
};

} // namespace dud::vna
