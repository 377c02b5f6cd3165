/*
 * Passes calls from QML on to the static UnitFormatter functions, checking unit codes on the way
 * in and turning a parse failure into a plain number on the way out.
 */
#include "unitsqml.h"

namespace dud::units {

namespace {

// QML hands enumerations over as numbers; unknown codes read as Plain.
UnitType toUnitType(int code)
{
    return isKnownUnitType(code) ? static_cast<UnitType>(code) : UnitType::Plain;
}

} // namespace

UnitFormatterSingleton::UnitFormatterSingleton()
    : UnitFormatter(nullptr)
{}

QString UnitFormatterSingleton::normalize(double value, int unit, int precision, int flags) const
{
    return UnitFormatter::normalize(value, toUnitType(unit), precision, FormatTypes::fromInt(flags));
}

QString UnitFormatterSingleton::unitToString(int unit) const
{
    return UnitFormatter::unitToString(toUnitType(unit));
}

double UnitFormatterSingleton::valueFromString(const QString& text, int precision) const
{
    // The qualification matters: this member hides the static one of the same name, and an
    // unqualified call would recurse without end.
    return UnitFormatter::valueFromString(text, precision);
}

QString UnitFormatterSingleton::unitRegex() const
{
    return UnitFormatter::unitRegex();
}

int UnitFormatterSingleton::parseError(const QString& text) const
{
    const auto parsed = UnitFormatter::parse(text);
    // ParseError starts at 0, so -1 cannot collide with an error.
    return parsed ? -1 : static_cast<int>(parsed.error());
}

} // namespace dud::units
