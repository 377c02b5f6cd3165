/*
 * Shows only the connected sensors of a source model and translates between its own rows and the
 * sensor views behind them.
 */
#include <dud/core/externaldevices/connectedpowersensorproxymodel.h>

#include <dud/core/externaldevices/powersensorscollection.h>

namespace dud::core {

ConnectedPowerSensorProxyModel::ConnectedPowerSensorProxyModel(QAbstractItemModel* source)
{
    setSourceModel(source);
    // Runs the filter again when the source reports changed data, so a sensor appears or vanishes
    // with its connection state.
    setDynamicSortFilter(true);
}

ConnectedPowerSensorProxyModel::~ConnectedPowerSensorProxyModel() = default;

bool ConnectedPowerSensorProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QVariant state =
        source->index(sourceRow, 0, sourceParent).data(PowerSensorsCollection::ConnectionStateRole);
    return state.isValid() && state.value<PowerSensorDeviceView::ConnectionState>() ==
                                  PowerSensorDeviceView::ConnectionState::Connected;
}

PowerSensorDeviceView* ConnectedPowerSensorProxyModel::at(int row) const
{
    const auto* collection = qobject_cast<const PowerSensorsCollection*>(sourceModel());
    if (!collection || row < 0 || row >= rowCount())
        return nullptr;
    // With source rows connected, unavailable, connected, proxy row 1 maps to source row 2; the
    // collection must be indexed with the source row.
    const QModelIndex source = mapToSource(index(row, 0));
    if (!source.isValid() || source.row() >= collection->size())
        return nullptr;
    return (*collection)[source.row()];
}

// Returns -1 for a view that is not shown, which includes a sensor present in the source but not
// connected.
int ConnectedPowerSensorProxyModel::indexOf(PowerSensorDeviceView* view) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (index(row, 0).data(PowerSensorsCollection::SensorRole).value<PowerSensorDeviceView*>() == view)
            return row;
    }
    return -1;
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_connectedpowersensorproxymodel.cpp>
