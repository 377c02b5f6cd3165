// The enumerations of the trace tests: limit-line types, ripple switches, the limit drawing mode,
// and the peak test's window type, polarity and failed sides.
#pragma once

#include <QFlags>
#include <QMetaEnum>
#include <QObject>

namespace dud::core {

namespace TraceLimitEnums {
Q_NAMESPACE

enum class TraceLimitType
{
    Off = 0,
    Max = 1,
    Min = 2,
    Single = 3
};
Q_ENUM_NS(TraceLimitType)

enum class TraceRippleType
{
    Off = 0,
    On = 1
};
Q_ENUM_NS(TraceRippleType)

enum class TraceRippleValueType
{
    Off = 0,
    Absolute = 1,
    Margin = 2
};
Q_ENUM_NS(TraceRippleValueType)

enum class TraceLimitDrawerState
{
    Off = 0,
    DrawMin = 1,
    DrawMax = 2
};
Q_ENUM_NS(TraceLimitDrawerState)

} // namespace TraceLimitEnums

namespace TracePeakEnums {
Q_NAMESPACE

enum class TracePeakLimitType
{
    All = 0,
    Stimulus = 1,
    Response = 2
};
Q_ENUM_NS(TracePeakLimitType)

enum class TracePeakPolarity
{
    Negative = 0,
    Positive = 1
};
Q_ENUM_NS(TracePeakPolarity)

enum class TracePeakFailSide
{
    None = 0,
    Left = 1,
    Top = 2,
    Right = 4,
    Bottom = 8
};
Q_ENUM_NS(TracePeakFailSide)
Q_DECLARE_FLAGS(TracePeakFailSides, TracePeakFailSide)
Q_FLAG_NS(TracePeakFailSides)

} // namespace TracePeakEnums

// True for a stored number that names a value of the enumeration (settings and files are outside
// input).
template <class Enum> bool isEnumValue(int value)
{
    return QMetaEnum::fromType<Enum>().valueToKey(value) != nullptr;
}

} // namespace dud::core

Q_DECLARE_OPERATORS_FOR_FLAGS(dud::core::TracePeakEnums::TracePeakFailSides)
