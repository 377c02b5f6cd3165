#pragma once
// A value together with its unit type.

#include <dud/units/unittype.h>

namespace dud::units {

// QML reads a unit's value and unit type (a marker read-out is a list of units).
class Unit
{
    Q_GADGET
    Q_PROPERTY(double value READ value CONSTANT FINAL)
    Q_PROPERTY(dud::units::UnitType unitType READ unitType CONSTANT FINAL)

public:
    constexpr Unit() = default;
    constexpr Unit(double value, UnitType type)
        : value_(value)
        , type_(type)
    {}

    constexpr double value() const { return value_; }
    constexpr UnitType unitType() const { return type_; }

    friend constexpr bool operator==(const Unit&, const Unit&) = default;
    // The difference of the values, in the left operand's unit.
    friend constexpr Unit operator-(const Unit& a, const Unit& b) { return Unit(a.value_ - b.value_, a.type_); }

private:
    double value_ = 0.0;
    UnitType type_ = UnitType::Plain;
};

} // namespace dud::units

Q_DECLARE_METATYPE(dud::units::Unit)
