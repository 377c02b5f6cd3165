/*
 * Makes the trace test types known to QML under the dud.core 1.0 import and leads QML from a trace
 * to its tests, failure points and marker math. Types that C++ hands out are registered as
 * uncreatable, so QML can use them but not make one; a few helper types can be made in QML.
 * TraceTestsLookup is a singleton whose methods take a plain QObject, cast it to a TraceView and
 * ask for what belongs to that view.
 */
#include <dud/core/traceviews/tracetestsqml.h>

#include <dud/core/traceviews/traceview.h>
#include <dud/core/tracetests/bandwidthsearchcontroller.h>
#include <dud/core/tracetests/filterstatistics.h>
#include <dud/core/tracetests/statisticslistrows.h>
#include <dud/core/traceviews/tracelimitlinedrawingcontroller.h>
#include <dud/core/traceviews/tracetestsshown.h>
#include <dud/core/tracetests/tracestatistics.h>
#include <dud/core/traceviews/traceviewmarkermath.h>
#include <dud/core/traceviews/traceviewtests.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

// reason("TraceTests") gives "TraceTests can't be instantiated from QML", the text QML reports on
// an attempt to create one.
QString reason(const char* name)
{
    return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
}

template <class T> void registerUncreatable(const char* name)
{
    qmlRegisterUncreatableType<T>("dud.core", 1, 0, name, reason(name));
}

// The cast yields null for a null object or one that isn't a TraceView, and that null is passed on
// to the lookup.
const TraceViewTests* attachedTo(QObject* trace)
{
    return TraceViewTests::of(qobject_cast<TraceView*>(trace));
}

} // namespace

// A trace without attached tests gives null, so a QML binding has to check the result before
// reading from it.
TraceTests* TraceTestsLookup::of(QObject* trace) const
{
    const TraceViewTests* attached = attachedTo(trace);
    return attached != nullptr ? attached->traceTests() : nullptr;
}

FailurePointsTrace* TraceTestsLookup::failureTraceOf(QObject* trace) const
{
    return failureChartTraceOf(qobject_cast<TraceView*>(trace));
}

TraceViewMarkerMath* TraceTestsLookup::markerMathOf(QObject* trace) const
{
    return TraceViewMarkerMath::of(qobject_cast<TraceView*>(trace));
}

// Has to run before the engine loads QML that imports dud.core, because the names resolve only
// once registered.
void registerTraceTestsQmlTypes()
{
    const char* uri = "dud.core";
    qmlRegisterUncreatableMetaObject(TraceLimitEnums::staticMetaObject, uri, 1, 0, "TraceLimitEnums",
                                     reason("TraceLimitEnums"));
    qmlRegisterUncreatableMetaObject(TracePeakEnums::staticMetaObject, uri, 1, 0, "TracePeakEnums",
                                     reason("TracePeakEnums"));
    registerUncreatable<BaseTraceTest>("BaseTraceTest");
    registerUncreatable<TraceLimitLine>("TraceLimitLine");
    registerUncreatable<TraceLimitLineCollection>("TraceLimitLineCollection");
    registerUncreatable<TraceLimitLineController>("TraceLimitLineController");
    registerUncreatable<TracePeakLine>("TracePeakLine");
    registerUncreatable<TracePeakLineController>("TracePeakLineController");
    registerUncreatable<TraceRippleLine>("TraceRippleLine");
    registerUncreatable<TraceRippleLineCollection>("TraceRippleLineCollection");
    registerUncreatable<TraceRippleLineController>("TraceRippleLineController");
    registerUncreatable<TraceTests>("TraceTests");
    registerUncreatable<FailurePointsTrace>("FailurePointsTrace");
    registerUncreatable<StatisticsBoundary>("StatisticsBoundary");
    registerUncreatable<StatisticsRange>("StatisticsRange");
    registerUncreatable<TraceStatistics>("TraceStatistics");
    registerUncreatable<BandwidthSearchController>("BandwidthSearchController");
    registerUncreatable<FlatnessEvaluationStatistics>("FlatnessEvaluationStatistics");
    registerUncreatable<TraceRfStatistics>("TraceRfStatistics");
    registerUncreatable<TraceViewMarkerMath>("TraceViewMarkerMath");
    qmlRegisterType<TraceLimitLineDrawingController>(uri, 1, 0, "LimitDrawingController");
    qmlRegisterType<StatisticsListRows>(uri, 1, 0, "StatisticsListRows");
    qmlRegisterType<TraceTestsShown>(uri, 1, 0, "TraceTestsShown");
    // The engine runs this factory when QML first uses the singleton and owns the object from then
    // on, so it is made without a parent.
    qmlRegisterSingletonType<TraceTestsLookup>(
        uri, 1, 0, "TraceTestsLookup",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new TraceTestsLookup; });
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracetestsqml.cpp>
