// A live list of device informations, also a list model with the role "display".
#pragma once

#include <dud/devices/deviceinfo.h>

#include <QAbstractListModel>

#include <memory>
#include <vector>

namespace dud::devices {

class DeviceList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
public:
    using QAbstractListModel::QAbstractListModel;

    int size() const { return static_cast<int>(m_infos.size()); }
    const IDeviceInfo* infoAt(int index) const;

    class const_iterator
    {
    public:
        using Inner = std::vector<std::unique_ptr<IDeviceInfo>>::const_iterator;
        explicit const_iterator(Inner it) : m_it(it) {}
        const IDeviceInfo* operator*() const { return m_it->get(); }
        const_iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        Inner m_it;
    };
    const_iterator begin() const { return const_iterator(m_infos.begin()); }
    const_iterator end() const { return const_iterator(m_infos.end()); }

    // Takes the info; returns it. Emits deviceAdded.
    const IDeviceInfo* add(std::unique_ptr<IDeviceInfo> info);
    // Emits deviceAboutToBeRemoved before the info goes; false when it is not in the list.
    bool remove(const IDeviceInfo* info);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void deviceAdded(const dud::devices::IDeviceInfo* info);
    void deviceAboutToBeRemoved(const dud::devices::IDeviceInfo* info);
    void sizeChanged();

private:
    std::vector<std::unique_ptr<IDeviceInfo>> m_infos;
};

} // namespace dud::devices
