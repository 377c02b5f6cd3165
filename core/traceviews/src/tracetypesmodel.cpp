/*
 * Sorts trace types into receiver and term types, offers a list of trace types to QML and
 * registers the trace classes there. TraceTypesGetter only compares a type with fixed constants
 * and keeps no state. TraceTypesModel holds the list given to setApplicableTraceTypes and answers
 * by row and role, under the names from roleNames. registerTraceQmlTypes puts both, along with the
 * trace, view and controller types, under the dud.core 1.0 import.
 */
#include <dud/core/traceviews/tracetypesmodel.h>

#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/traceviews/addtracesselector.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traces/charttracepointwatcher.h>
#include <dud/core/traces/gatingview.h>
#include <dud/core/traces/hoverposition.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/memorytrace.h>
#include <dud/core/traceviews/memorytracecontroller.h>
#include <dud/core/traces/statictrace.h>
#include <dud/core/traces/tracebase.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/traceview.h>

#include <QQmlEngine>

namespace dud::core {

bool TraceTypesGetter::isReceiverTraceType(const TraceType& type) const
{
    return type == constants::referenceReceiverTrace() || type == constants::testReceiverTrace();
}

// The quotient type edErDivisionTrace counts as a reflection term as well, next to the three
// single terms.
bool TraceTypesGetter::isReflectionTermTraceType(const TraceType& type) const
{
    return type == constants::edTrace() || type == constants::esTrace() || type == constants::erTrace() ||
           type == constants::edErDivisionTrace();
}

bool TraceTypesGetter::isTransmissionTermTraceType(const TraceType& type) const
{
    return type == constants::exTrace() || type == constants::etTrace() || type == constants::elTrace();
}

// Built from the two checks above, so a type added to either of them counts as a term type without
// a change here.
bool TraceTypesGetter::isTermTraceType(const TraceType& type) const
{
    return isReflectionTermTraceType(type) || isTransmissionTermTraceType(type);
}

// The whole list is exchanged, so the change is announced as a reset: attached views drop their
// rows and read them again. The assignment has to stay between the begin and end calls, or views
// could read rows that no longer match.
void TraceTypesModel::setApplicableTraceTypes(const QList<TraceType>& types)
{
    beginResetModel();
    m_types = types;
    endResetModel();
}

// A row outside the list or an unknown role gives an invalid QVariant instead of an error. With
// three types, rows 0 to 2 are answered, while -1 and 3 come back empty.
QVariant TraceTypesModel::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    switch (role) {
    case TraceTypeRole:
        return QVariant::fromValue(m_types[row]);
    case TraceTypeNameRole:
        return m_types[row].traceName();
    default:
        return {};
    }
}

// QML delegates reach the values by these strings, so renaming one here breaks the bindings that
// use it.
QHash<int, QByteArray> TraceTypesModel::roleNames() const
{
    return {{TraceTypeRole, "traceType"}, {TraceTypeNameRole, "traceTypeName"}};
}

// Has to run before QML that imports dud.core is loaded. Uncreatable types can still be used from
// QML for their properties, signals and enums; only creating them is refused.
void registerTraceQmlTypes()
{
    const auto reason = [](const char* name) {
        return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
    };
    // A namespace has no class to register, so its meta object is registered, which makes its
    // enums readable as TraceConstants.
    qmlRegisterUncreatableMetaObject(trace::staticMetaObject, "dud.core", 1, 0, "TraceConstants",
                                     reason("TraceConstants"));
    qmlRegisterUncreatableType<ITrace>("dud.core", 1, 0, "ITrace", reason("ITrace"));
    // The QML name differs from the class name here: TraceBase is called Trace in QML.
    qmlRegisterUncreatableType<TraceBase>("dud.core", 1, 0, "Trace", reason("Trace"));
    qmlRegisterUncreatableType<StaticTrace>("dud.core", 1, 0, "StaticTrace", reason("StaticTrace"));
    qmlRegisterUncreatableType<MemoryTrace>("dud.core", 1, 0, "MemoryTrace", reason("MemoryTrace"));
    // An empty reason only leaves out the explanatory text; creation from QML is refused just the
    // same.
    qmlRegisterUncreatableType<MemoryTraceView>("dud.core", 1, 0, "MemoryTraceView", QString());
    qmlRegisterUncreatableType<MemoryTraceController>("dud.core", 1, 0, "MemoryTraceController", QString());
    qmlRegisterUncreatableType<MemoryTraceCollection>("dud.core", 1, 0, "MemoryTraceCollection", QString());
    qmlRegisterUncreatableType<GatingView>("dud.core", 1, 0, "GatingView", QString());
    qmlRegisterUncreatableType<TraceView>("dud.core", 1, 0, "TraceView", QString());
    qmlRegisterUncreatableType<TraceController>("dud.core", 1, 0, "TraceController",
                                                reason("TraceController"));
    qmlRegisterUncreatableType<TraceCollection>("dud.core", 1, 0, "TraceCollection",
                                                reason("TraceCollection"));
    qmlRegisterUncreatableMetaObject(trace::stages::traceHold::staticMetaObject, "dud.core", 1, 0,
                                     "TraceHoldConstants", QString());
    qmlRegisterUncreatableType<BaseChartTrace>("dud.core", 1, 0, "BaseChartTrace", reason("BaseChartTrace"));
    qmlRegisterUncreatableType<ChartTrace>("dud.core", 1, 0, "ChartTrace", reason("ChartTrace"));
    qmlRegisterUncreatableType<TraceScale>("dud.core", 1, 0, "TraceScale", reason("TraceScale"));
    qmlRegisterUncreatableType<CableCorrectionSettings>("dud.core", 1, 0, "CableCorrectionSettings",
                                                        reason("CableCorrectionSettings"));
    qmlRegisterType<ChartTracePointWatcher>("dud.core", 1, 0, "ChartTracePointWatcher");
    qmlRegisterType<HoverPosition>("dud.core", 1, 0, "HoverPosition");
    // The same class carries two QML names: TraceTypeModel can be created in QML, while
    // TraceTypesModel, registered further down, can't.
    qmlRegisterType<TraceTypesModel>("dud.core", 1, 0, "TraceTypeModel");
    qmlRegisterType<AddTracesSelector>("dud.core", 1, 0, "AddTracesSelector");
    qmlRegisterUncreatableType<TraceTypesModel>("dud.core", 1, 0, "TraceTypesModel", QString());
    // The engine calls the factory at the first use of the singleton and takes ownership of the
    // object.
    qmlRegisterSingletonType<TraceTypesGetter>(
        "dud.core", 1, 0, "TraceTypesGetter",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new TraceTypesGetter; });
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracetypesmodel.cpp>
