// How the module lists show a measured value: four significant digits, a space before the unit.
#pragma once

#include <dud/units/unitformatter.h>

#include <QString>

namespace dud::core {

inline QString acmValueText(double value, units::UnitType unit)
{
    return units::UnitFormatter::normalize(value, unit, 4, units::UnitFormatter::WithSpace);
}

} // namespace dud::core
