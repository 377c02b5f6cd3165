/*
 * An owning list of device infos that also serves as a flat Qt model. add and remove wrap the
 * change of the vector in the model's row calls and emit the list's own signals around it, and
 * lookups hand out plain pointers that stay valid until the entry is removed.
 */
#include <dud/devices/devicelist.h>

namespace dud::devices {

const IDeviceInfo* DeviceList::infoAt(int index) const
{
    if (index < 0 || index >= size()) {
        return nullptr;
    }
    return m_infos[static_cast<std::size_t>(index)].get();
}

const IDeviceInfo* DeviceList::add(std::unique_ptr<IDeviceInfo> info)
{
    if (!info) {
        return nullptr;
    }
    // A parent keeps QML from taking the information over when a view reads it.
    info->setParent(this);
    const int row = size();
    beginInsertRows({}, row, row);
    m_infos.push_back(std::move(info));
    endInsertRows();
    const IDeviceInfo* added = m_infos.back().get();
    emit sizeChanged();
    // Announced last, when the row is in place and a receiver can already find the entry in the
    // list.
    emit deviceAdded(added);
    return added;
}

bool DeviceList::remove(const IDeviceInfo* info)
{
    for (std::size_t i = 0; i < m_infos.size(); ++i) {
        if (m_infos[i].get() == info) {
            // Announced first, while the pointer is still valid: the erase below destroys the
            // info. A receiver must not change the list, as the index i is used afterwards.
            emit deviceAboutToBeRemoved(info);
            const int row = static_cast<int>(i);
            beginRemoveRows({}, row, row);
            m_infos.erase(m_infos.begin() + static_cast<std::ptrdiff_t>(i));
            endRemoveRows();
            emit sizeChanged();
            return true;
        }
    }
    return false;
}

int DeviceList::rowCount(const QModelIndex& parent) const
{
    // A valid parent is an entry, and the entries of a flat list have no children.
    return parent.isValid() ? 0 : size();
}

QVariant DeviceList::data(const QModelIndex& index, int role) const
{
    const IDeviceInfo* info = infoAt(index.row());
    if (!info || role != Qt::DisplayRole) {
        return {};
    }
    return QVariant::fromValue(const_cast<IDeviceInfo*>(info));
}

QHash<int, QByteArray> DeviceList::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

} // namespace dud::devices

#include <dud/devices/moc_devicelist.cpp>
