// The module choosers: a filter of the ACM collection that keeps the connected modules, and a
// list over it with a display text of model and serial number per module.
#pragma once

#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>

namespace dud::core {

class AcmDeviceView;

class ConnectedAcmProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ConnectedAcmProxyModel(QAbstractItemModel* source);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

class AcmDeviceList : public QIdentityProxyModel
{
    Q_OBJECT

public:
    AcmDeviceList(QAbstractItemModel* source, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE dud::core::AcmDeviceView* at(int row) const;
    Q_INVOKABLE int indexOf(dud::core::AcmDeviceView* view) const;
    Q_INVOKABLE bool isEmpty() const { return rowCount() == 0; }
};

} // namespace dud::core
