// Base of the table proxies over a flat (list or table) source model: rows follow the source's
// top-level rows one to one; subclasses decide columns and cell data.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace dud::utils {

class FlatProxyModel : public QAbstractTableModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QAbstractItemModel* sourceModel READ sourceModel WRITE setSourceModel NOTIFY sourceModelChanged)

public:
    explicit FlatProxyModel(QObject* parent = nullptr);

    QAbstractItemModel* sourceModel() const { return m_source.data(); }
    void setSourceModel(QAbstractItemModel* model);

    int rowCount(const QModelIndex& parent = {}) const override;

    // The source index of a cell's row in the given source column.
    QModelIndex sourceIndex(int row, int sourceColumn = 0) const;
    Q_INVOKABLE int sourceRow(int row) const { return row; }

signals:
    void sourceModelChanged();

protected:
    // Hooks called while this model follows the source (between its begin and end calls), so
    // that subclasses update their own per-row state before views look again.
    virtual void sourceRowsInserted(int first, int last);
    virtual void sourceRowsRemoved(int first, int last);
    virtual void sourceRowsMoved(int first, int last, int destination);
    virtual void sourceReset();
    // Source cells changed in rows first..last.
    virtual void sourceDataChanged(int first, int last, const QList<int>& roles);

private:
    QPointer<QAbstractItemModel> m_source;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace dud::utils
