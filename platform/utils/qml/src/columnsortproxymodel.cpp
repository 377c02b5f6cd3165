/*
 * Sorts a source model by one column and tells listeners when the column or the order changes. The
 * setters and sortColumnAt all end in the sort() override, which is the one place that emits
 * sortChanged.
 */
#include <dud/utils/qml/columnsortproxymodel.h>

namespace dud::utils {

ColumnSortProxyModel::ColumnSortProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
    connect(this, &QSortFilterProxyModel::sortRoleChanged, this, [this] {
        if (sortColumn() >= 0)
            QSortFilterProxyModel::sort(sortColumn(), sortOrder());
    });
}

void ColumnSortProxyModel::setSortOrder(Qt::SortOrder order)
{
    if (order == sortOrder())
        return;
    sort(sortColumn(), order);
}

void ColumnSortProxyModel::sortColumnAt(int column)
{
    if (column < 0)
        return;
    // The current column flips its order, another one starts ascending: 2 sorts up, 2 again sorts
    // down, then 3 sorts up.
    if (column == sortColumn())
        sort(column, sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        sort(column, Qt::AscendingOrder);
}

void ColumnSortProxyModel::resetSorting()
{
    // Column -1 makes the base class go back to the source's own order.
    sort(-1, Qt::AscendingOrder);
}

int ColumnSortProxyModel::mapRowToSource(int row) const
{
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? source.row() : -1;
}

void ColumnSortProxyModel::sort(int column, Qt::SortOrder order)
{
    // Compared before the base call, which overwrites both current values.
    const bool changed = column != sortColumn() || order != sortOrder();
    QSortFilterProxyModel::sort(column, order);
    if (changed)
        emit sortChanged();
}

} // namespace dud::utils
