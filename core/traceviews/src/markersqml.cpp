/*
 * Makes the marker types known to QML under the module dud.core 1.0. All but one of the names are
 * registered as uncreatable: QML can use the properties and enums of objects handed over from C++,
 * but can't make such an object itself. The registration has to run before a QML document that
 * uses these names is loaded.
 */
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/markerfunctionsadapter.h>
#include <dud/core/markers/markerpositioncalculator.h>
#include <dud/core/markers/markersearchcontroller.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/traceviews/markersqml.h>
#include <dud/core/markers/markerview.h>
#include <dud/core/markers/peaksearch.h>
#include <dud/core/markers/targetsearch.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

QString reason(const char* name)
{
    // For "RangeLine" this gives "RangeLine can't be instantiated from QML", the text the QML
    // engine reports when a document tries to create one.
    return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
}

template <class T> void registerUncreatable(const char* name)
{
    qmlRegisterUncreatableType<T>("dud.core", 1, 0, name, reason(name));
}

} // namespace

void registerMarkersQmlTypes()
{
    // These are values, not objects; the meta-type system has to know them to carry them in a
    // QVariant.
    qRegisterMetaType<units::Unit>();
    qRegisterMetaType<QList<units::Unit>>();
    qRegisterMetaType<objkit::complex>();
    registerUncreatable<MarkerView>("MarkerView");
    registerUncreatable<MarkerCollection>("MarkerCollection");
    registerUncreatable<MarkerSearchController>("MarkerSearchController");
    registerUncreatable<MarkerSearchProcessorBase>("MarkerSearchProcessorBase");
    registerUncreatable<PeakMarkerSearchProcessor>("PeakMarkerSearchProcessor");
    registerUncreatable<TargetMarkerSearchProcessor>("TargetMarkerSearchProcessor");
    registerUncreatable<PeakSearchAttributes>("PeakSearchAttributes");
    registerUncreatable<TargetSearchAttributes>("TargetSearchAttributes");
    registerUncreatable<MarkerSearchRangeLines>("MarkerSearchRangeLines");
    registerUncreatable<RangeLine>("RangeLine");
    registerUncreatable<MarkerFunctionsAdapter>("MarkerFunctionsAdapter");
    // The diagram's marker glyphs place themselves with it.
    qmlRegisterType<MarkerPositionCalculator>("dud.core", 1, 0, "MarkerPositionCalculator");
    // Registered by its meta-object instead of a C++ type, so the template above doesn't fit; QML
    // reads the enums as members of MarkerSearchConstants.
    qmlRegisterUncreatableMetaObject(markersearch::staticMetaObject, "dud.core", 1, 0,
                                     "MarkerSearchConstants",
                                     QStringLiteral("MarkerSearchConstants can't be instantiated from QML. "
                                                    "Access to enums & flags only"));
}

} // namespace dud::core
