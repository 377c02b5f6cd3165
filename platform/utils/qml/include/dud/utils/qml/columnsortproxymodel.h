// A sorting proxy driven by table column headers.
#pragma once

#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace dud::utils {

class ColumnSortProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(Qt::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortChanged)

public:
    explicit ColumnSortProxyModel(QObject* parent = nullptr);

    void setSortOrder(Qt::SortOrder order);
    // Sorts by the column; the same column again reverses the order.
    Q_INVOKABLE void sortColumnAt(int column);
    // Back to the source order.
    Q_INVOKABLE void resetSorting();
    Q_INVOKABLE int mapRowToSource(int row) const;

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void sortChanged();
};

} // namespace dud::utils
