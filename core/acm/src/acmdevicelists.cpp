/*
 * Adapts a module collection model for use in views. ConnectedAcmProxyModel lets through just the
 * rows whose connection state is Connected. AcmDeviceList keeps the rows as they are but builds a
 * display text from model name and serial number, and maps between rows and device views.
 */
#include <dud/core/acm/acmdevicelists.h>

#include <dud/core/externaldevices/acmdeviceview.h>

namespace dud::core {

ConnectedAcmProxyModel::ConnectedAcmProxyModel(QAbstractItemModel* source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
}

bool ConnectedAcmProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    // An invalid variant would convert to a default state, so validity is tested before the
    // comparison.
    const QVariant state = source->data(index, AcmCollection::ConnectionStateRole);
    return state.isValid() && state.value<devices::IAcmDevice::ConnectionState>() ==
                                  devices::IAcmDevice::ConnectionState::Connected;
}

AcmDeviceList::AcmDeviceList(QAbstractItemModel* source, QObject* parent) : QIdentityProxyModel(parent)
{
    setSourceModel(source);
    // Display texts follow model-name and serial-number changes.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                // In Qt an empty role list means that any role may have changed. The signal sent
                // here names DisplayRole alone, so it does not meet this condition again and the
                // handler does not loop.
                if (roles.isEmpty() || roles.contains(AcmCollection::ModelNameRole) ||
                    roles.contains(AcmCollection::SerialNumberRole))
                    emit dataChanged(topLeft, bottomRight, {Qt::DisplayRole});
            });
}

QVariant AcmDeviceList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole)
        return QIdentityProxyModel::data(index, role);
    if (!index.isValid())
        return {};
    // Both texts go in through one arg call, so a "%2" inside a model name is not taken for a
    // placeholder.
    return tr("%1 #%2", "acm model and serial")
        .arg(QIdentityProxyModel::data(index, AcmCollection::ModelNameRole).toString(),
             QIdentityProxyModel::data(index, AcmCollection::SerialNumberRole).toString());
}

QHash<int, QByteArray> AcmDeviceList::roleNames() const
{
    QHash<int, QByteArray> roles = QIdentityProxyModel::roleNames();
    roles.insert(Qt::DisplayRole, "display");
    return roles;
}

AcmDeviceView* AcmDeviceList::at(int row) const
{
    const QModelIndex index = this->index(row, 0);
    if (!index.isValid())
        return nullptr;
    return QIdentityProxyModel::data(index, AcmCollection::DeviceRole).value<AcmDeviceView*>();
}

// Linear search by pointer; returns -1 when the view is not listed.
int AcmDeviceList::indexOf(AcmDeviceView* view) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (at(row) == view)
            return row;
    }
    return -1;
}

} // namespace dud::core

#include <dud/core/acm/moc_acmdevicelists.cpp>
