// Trace display formats, the data formats of the format stage, and the table that joins them
// to chart grids and marker value formats.
#pragma once

#include <QMetaType>

#include <map>
#include <optional>

namespace dud::core::trace {

Q_NAMESPACE

enum class TraceFormat
{
    LogMag = 0,
    Swr,
    Phase,
    ExpPhase,
    GroupDelay,
    LinMag,
    Real,
    Imag,
    SmithLog,
    SmithLin,
    SmithReIm,
    SmithRjX,
    SmithGjB,
    PolarLog,
    PolarLin,
    PolarReIm,
    CableLoss,
};
Q_ENUM_NS(TraceFormat)

// One higher than TraceFormat: 0 means no format.
enum class DataFormat
{
    Undefined = 0,
    LogMag,
    Swr,
    Phase,
    ExpPhase,
    GroupDelay,
    LinMag,
    Real,
    Imag,
    SmithLog,
    SmithLin,
    SmithReIm,
    SmithRjX,
    SmithGjB,
    PolarLog,
    PolarLin,
    PolarReIm,
    CableLoss,
};
Q_ENUM_NS(DataFormat)

// Memory math: data combined point by point with a memory.
enum class MathOperation
{
    Addition = 0,
    Multiplication = 1,
    Division = 2,
    Substraction = 3,
    None = 4
};
Q_ENUM_NS(MathOperation)

// The line that an electrical delay compensates.
enum class ElectricalDelayMedia
{
    Coaxial = 0,
    Waveguide = 1
};
Q_ENUM_NS(ElectricalDelayMedia)

// What the time-domain transform shows.
enum class TimeDomainWindowType
{
    Bandpass = 0,
    LowpassStep = 1,
    LowpassImpulse = 2
};
Q_ENUM_NS(TimeDomainWindowType)

// The Kaiser window of the transform: beta 13, 0, 6 or the user's.
enum class TimeDomainWindowShape
{
    Maximum = 0,
    Minimum = 1,
    Normal = 2,
    UserDefined = 3
};
Q_ENUM_NS(TimeDomainWindowShape)

// What the conversion stage makes of an S-parameter.
enum class SParameterConversionTypes
{
    ReflectionMeasurementImpedance = 0,
    ReflectionMeasurementAdmittance = 1,
    TransmissionMeasurementImpedance = 2,
    TransmissionMeasurementAdmittance = 3,
    InverseParameter = 4,
    TransmissionShuntMeasurementAdmittance = 5,
    TransmissionShuntMeasurementImpedance = 6,
    ParameterComplexConjugate = 7,
};
Q_ENUM_NS(SParameterConversionTypes)

// Chart grid of a trace (BaseChartTrace::GridType).
enum class GridType
{
    Rectangular = 0,
    Polar = 1,
    Smith = 2,
    SmithAdmittance = 3
};

// Marker value formats, by their numbers.
enum class MarkerFormat
{
    RealImag = 0,
    Real = 1,
    PhaseLogAmpl = 2,
    PhaseLinAmpl = 3,
    Rjx = 4,
    Gjb = 5,
};

struct TraceFormatEntry
{
    GridType grid;
    MarkerFormat markerFormat;
    DataFormat dataFormat;

    friend bool operator==(const TraceFormatEntry&, const TraceFormatEntry&) = default;
};

// Ordered by trace format.
const std::map<TraceFormat, TraceFormatEntry>& traceFormatTable();
std::optional<TraceFormatEntry> traceFormatEntry(TraceFormat format);
// The trace format whose row names the data format; none for Undefined.
std::optional<TraceFormat> traceFormatOf(DataFormat format);

} // namespace dud::core::trace
