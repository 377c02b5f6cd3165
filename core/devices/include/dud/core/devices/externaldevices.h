// External devices (ACM modules and power sensors): their controller, list and list items.
#pragma once

#include <dud/objkit/collections.h>

#include <QObject>

#include <memory>

namespace dud::devices {
class DeviceManager;
}

namespace dud::core {

class ExternalDevicesController : public QObject
{
    Q_OBJECT

public:
    explicit ExternalDevicesController(devices::DeviceManager* deviceManager, QObject* parent = nullptr);
    ~ExternalDevicesController() override;

    // Starts watching the device manager for ACMs and power sensors.
    void initialize();
    bool isInitialized() const { return m_initialized; }

private:
    devices::DeviceManager* m_deviceManager;
    bool m_initialized = false;
};

class ExternalDeviceItem : public QObject
{
    Q_OBJECT

public:
    ExternalDeviceItem()
        : QObject(nullptr)
    {}
    explicit ExternalDeviceItem(QObject* parent)
        : QObject(parent)
    {}
    ~ExternalDeviceItem() override = default;
};

using ExternalDeviceItemCollection =
    objkit::ValueCollection<std::unique_ptr<ExternalDeviceItem>, objkit::details::get_ptr<ExternalDeviceItem>>;

// Each row shows its item as the role "deviceItem".
class ExternalDeviceList : public ExternalDeviceItemCollection
{
    Q_OBJECT

public:
    static constexpr int DeviceItemRole = Qt::UserRole;

    ExternalDeviceList(ExternalDevicesController* controller, QObject* parent);
    ~ExternalDeviceList() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    ExternalDevicesController* m_controller;
};

} // namespace dud::core
