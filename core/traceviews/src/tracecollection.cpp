#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/collections/statictables.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>

namespace dud::core {

TraceCollection::TraceCollection(QObject* parent) : CollectionBase(parent)
{
    // The names count rows: every row from the first removed one is renamed.
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
        if (first < size())
            emit dataChanged(index(first), index(size() - 1), {DisplayingNameRole});
    });
}

QVariant TraceCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    TraceView* view = (*this)[row];
    switch (role) {
    case TraceRole:
        return QVariant::fromValue(view);
    case ChartTraceRole:
        return QVariant::fromValue(static_cast<QObject*>(view->chartTrace()));
    case DisplayingNameRole:
        return tables::defaultNames().trace.arg(row + 1);
    case FailureChartTraceRole:
        // Null until the trace tests arrive (the channel gives them right after the trace joined).
        return QVariant::fromValue(static_cast<QObject*>(failureChartTraceOf(view)));
    default:
        return {};
    }
}

QHash<int, QByteArray> TraceCollection::roleNames() const
{
    return {{TraceRole, "trace"},
            {ChartTraceRole, "chartTrace"},
            {FailureChartTraceRole, "failureChartTrace"},
            {DisplayingNameRole, "displayingName"}};
}

} // namespace dud::core

#include <dud/core/traceviews/moc_tracecollection.cpp>
