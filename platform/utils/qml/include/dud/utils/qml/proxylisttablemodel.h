// A list model shown as a table: column c shows the c-th role of the list (roles in order of
// their numbers, from Qt::UserRole); every cell also answers the list's own roles by name.
#pragma once

#include "flatproxymodel.h"

#include <QtQml/qqmlregistration.h>

namespace dud::utils {

class ProxyListTableModel : public FlatProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tableColumnCount READ tableColumnCount WRITE setTableColumnCount NOTIFY tableColumnCountChanged)

public:
    explicit ProxyListTableModel(QObject* parent = nullptr);

    // 0 means one column per list role.
    int tableColumnCount() const { return m_columnCount; }
    void setTableColumnCount(int count);

    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The source role that column shows.
    Q_INVOKABLE int columnRole(int column) const;

signals:
    void tableColumnCountChanged();

protected:
    void sourceReset() override;
    void sourceDataChanged(int first, int last, const QList<int>& roles) override;

private:
    void updateRoles();

    int m_columnCount = 0;
    QList<int> m_roles; // list roles in order
};

} // namespace dud::utils
