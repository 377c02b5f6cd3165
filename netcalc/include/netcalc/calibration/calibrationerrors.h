#pragma once
// Error codes of the calibration solvers and of the standard data records.

#include <QObject>
#include <QString>

namespace dud::calibration {
Q_NAMESPACE

enum CalibrationErrors : int
{
    UnknownError = 0,
    DivisionByZero = 1,
    MissingTerms = 2,
    OnePortNotMeasured = 3,
    ClassNotMeasured = 4,
    StandardDataNotMeasured = 5,
    ThruNotMeasured = 6,
    ActualOnUnknownThru = 7,
    ThruDataNotMeasured = 8,
    InternalMathFault = 9,
    NotAllThruMeasured = 10,
    CannotRestoreEt = 11,
    CannotRestoreEl = 12,
    AdaptedPortNotInList = 13,
    AdapterNeedsTwoPorts = 14,
    NotEnoughReflectStandards = 15,
    InvalidConfiguration = 16,
    LineNotMeasured = 17,
    LineNotUsable = 18,
    ReflectsDiffer = 19,
    ThruSignAmbiguous = 20,
    StandardsAlike = 21,
    ThruTurnsTooFast = 22,
    ThruMediumMisfit = 23,
};

// The text shown to the user; "Unknown error" for any value outside the list.
QString calibrationErrorText(CalibrationErrors error);

// Kinds of calibration standard, as the pool groups one-port standards.
enum class ClassType
{
    Open = 0,
    Short = 1,
    Load = 2,
    Thru = 3,
    Reflect = 4,
    Line = 5
};
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
Q_ENUM_NS(ClassType)

} // namespace dud::calibration
