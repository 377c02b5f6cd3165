#pragma once
// Scoped enumerations of Touchstone files and of the core's recall of file data.

#include <QObject>

namespace dud::touchstone {
Q_NAMESPACE
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// Number-pair format of a data file; file tokens "RI", "MA", "DB".
enum class Format : int
{
    Real_Imaginary,
    Magnitude_Angle,
    Decibel_Angle
};
Q_ENUM_NS(Format)

// Network parameter kind; file tokens "S", "Y", "Z", "H", "G". Not registered.
enum class ParameterType : int
{
    S,
    Y,
    Z,
    H,
    G
};

// Column separator of the writer.
enum class Separator : int
{
    Space,
    Tab
};
Q_ENUM_NS(Separator)

// Where the core puts recalled file data.
enum class DataRecallDestination : int
{
    ToActiveTraceMemory,
    ToAllTracesMemory,
    ToStaticTrace
};
Q_ENUM_NS(DataRecallDestination)

// The core's verdict on recalled data against a channel.
enum class DataValidity : int
{
    PortsMismatch,
    AbscissaMismatch,
    Invalid,
    Valid
};
Q_ENUM_NS(DataValidity)

// The core's verdict on a file against the instrument.
enum class FileValidity : int
{
    FilePortsMoreThanVna,
    Invalid,
    Valid
};
Q_ENUM_NS(FileValidity)

// How the core applies recalled data.
enum class DataRecallStrategy : int
{
    SetupAsResponse,
    SetupAsChannel
};
Q_ENUM_NS(DataRecallStrategy)

} // namespace dud::touchstone
