#pragma once
// QML face of the units library: module "dud.units" with the UnitType enumeration (reachable
// as Units.UnitType.Second and UnitType.Second) and the UnitFormatter singleton.

#include <dud/units/unitformatter.h>
#include <dud/units/unittype.h>

#include <QtQml/qqmlregistration.h>

namespace dud::units::qmlunits {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(dud::units)
QML_NAMED_ELEMENT(Units)
} // namespace dud::units::qmlunits

namespace dud::units::qmlunittype {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(dud::units)
QML_NAMED_ELEMENT(UnitType)
} // namespace dud::units::qmlunittype

namespace dud::units {

class UnitFormatterSingleton : public UnitFormatter
{
    Q_OBJECT
    QML_NAMED_ELEMENT(UnitFormatter)
    QML_SINGLETON

public:
    UnitFormatterSingleton();

    Q_INVOKABLE QString normalize(double value, int unit, int precision = 4, int flags = WithSpace) const;
    Q_INVOKABLE QString unitToString(int unit) const;
    Q_INVOKABLE double valueFromString(const QString& text, int precision) const;
    Q_INVOKABLE QString unitRegex() const;
    // Why parse() refuses the text (a ParseError), or -1 when it reads it.
    Q_INVOKABLE int parseError(const QString& text) const;
};

} // namespace dud::units
