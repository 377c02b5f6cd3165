// The trace tests as QML sees them: the types of "dud.core" it reads (tests, lines, collections,
// the enumerations), the creatable drawing controller, and the lookup of a trace view's tests.
#pragma once

#include <QObject>

namespace dud::core {

class TraceTests;
class FailurePointsTrace;
class TraceViewMarkerMath;

// Finds the tests and the failure-points trace attached to a trace view (null for none).
class TraceTestsLookup : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE dud::core::TraceTests* of(QObject* trace) const;
    Q_INVOKABLE dud::core::FailurePointsTrace* failureTraceOf(QObject* trace) const;
    // The statistics, bandwidth, flatness and RF objects of a trace view (null for none).
    Q_INVOKABLE dud::core::TraceViewMarkerMath* markerMathOf(QObject* trace) const;
};

void registerTraceTestsQmlTypes();

} // namespace dud::core
