/*
 * Hides the rows whose object carries a true `maximizationHidden` property and tells when the
 * number of visible rows changes. A row without an object or without the property stays visible.
 * Filtering reads the property directly, so a changed flag takes effect once the source model
 * reports the row as changed or the filter is run again.
 */
#include <dud/core/traces/maximizationfiltermodel.h>

namespace dud::core {

MaximizationFilterModel::MaximizationFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    connect(this, &QAbstractItemModel::rowsInserted, this, &MaximizationFilterModel::checkSize);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &MaximizationFilterModel::checkSize);
    connect(this, &QAbstractItemModel::modelReset, this, &MaximizationFilterModel::checkSize);
    connect(this, &QAbstractItemModel::layoutChanged, this, &MaximizationFilterModel::checkSize);
}

void MaximizationFilterModel::checkSize()
{
    const int count = rowCount();
    // One change of the source can raise several of the connected signals; comparing with the last
    // count lets sizeChanged() out once.
    if (count == m_lastSize)
        return;
    m_lastSize = count;
    emit sizeChanged();
}

bool MaximizationFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceModel())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return true;
    // Channels, diagrams and trace views all carry the flag as the same property.
    auto* object = index.data(Qt::UserRole).value<QObject*>();
    if (!object)
        return true;
    const QVariant hidden = object->property("maximizationHidden");
    return !hidden.isValid() || !hidden.toBool();
}

} // namespace dud::core

#include <dud/core/traces/moc_maximizationfiltermodel.cpp>
