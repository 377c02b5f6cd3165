// A table proxy with a check-box column in front of the source's columns. Checks belong to
// source rows and follow them when rows are inserted, removed or moved.
#pragma once

#include "flatproxymodel.h"

#include <QtQml/qqmlregistration.h>
#include <vector>

namespace dud::utils {

class CheckableTableProxyModel : public FlatProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<int> checkedRows READ checkedRows NOTIFY checkedRowsChanged)
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY checkedRowsChanged)

public:
    explicit CheckableTableProxyModel(QObject* parent = nullptr);

    QList<int> checkedRows() const;
    int checkedCount() const;
    Q_INVOKABLE bool isChecked(int row) const;
    Q_INVOKABLE void setChecked(int row, bool checked);
    Q_INVOKABLE void checkAll();
    Q_INVOKABLE void uncheckAll();

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void checkedRowsChanged();

protected:
    void sourceRowsInserted(int first, int last) override;
    void sourceRowsRemoved(int first, int last) override;
    void sourceRowsMoved(int first, int last, int destination) override;
    void sourceReset() override;
    void sourceDataChanged(int first, int last, const QList<int>& roles) override;

private:
    void setAll(bool checked);

    std::vector<char> m_checked; // per source row
    int m_sourceColumns = 0;
};

} // namespace dud::utils
