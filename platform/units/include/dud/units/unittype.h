#pragma once
// Unit types. The numeric values are stored in settings and state files: never renumber.

#include <QObject>

namespace dud::units {

Q_NAMESPACE

enum class UnitType : int {
    Plain = 0,
    Hertz = 1,
    Decibel = 2,
    DecibelMilliwatt = 3,
    Degree = 4,
    Second = 5,
    Watt = 6,
    Kelvin = 7,
    Siemens = 8,
    Meter = 9,
    RawVolt = 10,
    Celsius = 11,
    DecibelPerMeter = 12,
    Fahrenheit = 13,
    Feet = 14,
    Inch = 15,
    DbPerGigahertz = 16,
    Ohm = 17,
    Henry = 18,
    Farad = 19,
};
Q_ENUM_NS(UnitType)

// True for the stored codes above; values read from files are checked with it.
constexpr bool isKnownUnitType(int code)
{
    return code >= static_cast<int>(UnitType::Plain) && code <= static_cast<int>(UnitType::Farad);
}

} // namespace dud::units
