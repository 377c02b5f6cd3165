// The connected power sensors of the sensor collection: rows appear and disappear as the sensors'
// connection states change; the order is the collection's.
#pragma once

#include <QSortFilterProxyModel>

namespace dud::core {

class PowerSensorDeviceView;

class ConnectedPowerSensorProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit ConnectedPowerSensorProxyModel(QAbstractItemModel* source);
    ~ConnectedPowerSensorProxyModel() override;

    // The view of a proxy row; null for a row outside the proxy or a source that is not the
    // sensor collection.
    Q_INVOKABLE dud::core::PowerSensorDeviceView* at(int row) const;
    PowerSensorDeviceView* operator[](int row) const { return at(row); }
    // The first proxy row that shows the view, or -1.
    Q_INVOKABLE int indexOf(dud::core::PowerSensorDeviceView* view) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace dud::core
