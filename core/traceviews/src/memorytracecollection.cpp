/*
 * Lists memory traces as rows of a Qt item model, gives out each one's view, chart trace and
 * numbered name by role, and passes additions and coming removals on as signals that carry the
 * view.
 */
#include <dud/core/traceviews/memorytracecollection.h>
#include <dud/core/collections/statictables.h>

namespace dud::core {

MemoryTraceCollection::MemoryTraceCollection(QObject* parent) : CollectionBase(parent)
{
    // The names count rows: once a removal is over, every row from the first removed one is
    // named anew.
    connect(
        this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
        [this](const QModelIndex&, int first, int) {
            // The queued call runs after the removal, so size() is already the new count. Taking
            // row 1 out of 4 leaves 3 and announces rows 1 to 2; taking the last row leaves
            // nothing to rename.
            if (first < size())
                emit dataChanged(index(first), index(size() - 1), {DisplayingNameRole});
        },
        Qt::QueuedConnection);
}

QVariant MemoryTraceCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    MemoryTraceView* view = (*this)[row];
    switch (role) {
    case TraceRole:
        return QVariant::fromValue(view);
    case ChartTraceRole:
        return QVariant::fromValue(view->chartTrace());
    case DisplayingNameRole:
        return tables::defaultNames().memoryTrace.arg(row + 1);
    default:
        return {};
    }
}

QHash<int, QByteArray> MemoryTraceCollection::roleNames() const
{
    return {{TraceRole, "trace"}, {ChartTraceRole, "chartTrace"}, {DisplayingNameRole, "displayingName"}};
}

void MemoryTraceCollection::onItemAdded(int, MemoryTraceView* item)
{
    emit traceAdded(item);
}

void MemoryTraceCollection::onItemAboutToBeRemoved(int, MemoryTraceView* item)
{
    emit traceAboutToBeRemoved(item);
}

} // namespace dud::core

#include <dud/core/traceviews/moc_memorytracecollection.cpp>
