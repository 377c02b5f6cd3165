#pragma once
// Scoped enumerations of dud::vna shared by the network data, the formats and the core's
// time-domain and abscissa objects; registered with the meta-object system for QML and the
// remote-command layer.

#include <QObject>

namespace dud::vna {
Q_NAMESPACE

// Unit family of time-domain abscissas.
enum class ValueDimension : int
{
    Time,
    Distance
};
Q_ENUM_NS(ValueDimension)

// Whether a time-domain reflection path is counted both ways or one way.
enum class ReflectionType : int
{
    RoundTrip,
    OneWay
};
Q_ENUM_NS(ReflectionType)

// Time gate kind.
enum class SelectionType : int
{
    Bandpass,
    Notch
};
Q_ENUM_NS(SelectionType)

enum class GatingWindowShape : int
{
    Minimum,
    Normal,
    Wide,
    Maximum
};
Q_ENUM_NS(GatingWindowShape)

// How abscissa points are distributed.
enum class DistributionType : int
{
    Linear,
    Logarithmic,
    Segment,
    Undefined
};
Q_ENUM_NS(DistributionType)

} // namespace dud::vna
