#pragma once
// Scoped enumerations of the CSV export.

#include <QObject>

namespace dud::vna::csv {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// What the core exports per trace.
enum class Format : int
{
    Displayed,
    RealImag,
    DbAngle
};
Q_ENUM_NS(Format)

// Decimal separator of the numbers (the core builds the value formatter from it).
enum class DecimalSeparator : int
{
    Local,
    Point
};
Q_ENUM_NS(DecimalSeparator)

// Which traces the core exports.
enum class Scope : int
{
    ActiveTrace,
    AllTraces
};
Q_ENUM_NS(Scope)

} // namespace dud::vna::csv
