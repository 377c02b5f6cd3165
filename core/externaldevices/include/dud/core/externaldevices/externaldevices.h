// External devices (ACM modules, power sensors and amplifier units): their controller, the QML view of
// one device and the list of them.
#pragma once

#include <dud/devices/acmdevicewrapper.h>
#include <dud/devices/lnawrapper.h>
#include <dud/devices/powersensorwrapper.h>
#include <dud/objkit/collections.h>
#include <dud/objkit/qtpromisepolicy.h>
#include <dud/utils/activities.h>
#include <dud/utils/association.h>

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QUuid>

#include <memory>
#include <vector>

namespace dud::devices {
class DeviceManager;
class IDeviceInfo;
} // namespace dud::devices

namespace dud::core {

class ExternalDevicesController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connectDevicesOnAdded READ connectDevicesOnAdded WRITE setConnectDevicesOnAdded NOTIFY
                   connectDevicesOnAddedChanged)

public:
    // Each device's calls run one after another on a thread of its own.
    using Activity = utils::StdThreadActivity<objkit::QtPromisePolicy>;
    using AcmWrapper = devices::AcmDeviceWrapper<Activity>;
    using PowerSensorWrapper = devices::PowerSensorWrapper<Activity>;
    using AcmDeviceAssociation = utils::Association<AcmWrapper>;
    using PowerSensorDeviceAssociation = utils::Association<PowerSensorWrapper>;
    using LnaWrapper = devices::LnaWrapper<Activity>;
    using LnaDeviceAssociation = utils::Association<LnaWrapper>;

    explicit ExternalDevicesController(devices::DeviceManager* deviceManager, QObject* parent = nullptr);
    ~ExternalDevicesController() override;

    // Adopts the devices found so far (modules first, then power sensors, then amplifier units) and
    // follows the device manager from then on.
    void initialize();
    bool isInitialized() const { return m_initialized; }

    std::vector<AcmDeviceAssociation> acmDevices() const;
    std::vector<PowerSensorDeviceAssociation> sensorDevices() const;
    std::vector<LnaDeviceAssociation> lnaDevices() const;

    bool connectDevicesOnAdded() const { return m_connectDevicesOnAdded; }
    void setConnectDevicesOnAdded(bool connect);

    // Tells of a device that failed while in use, as deviceErrorOccurred (the core's own findings, such
    // as a reading a sensor that went away could not take).
    void reportDeviceError(const QString& modelName, const QString& serialNumber, const QString& message);

    // "connect_new_devices_on_added" in the caller's group.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void acmAdded(dud::core::ExternalDevicesController::AcmDeviceAssociation device);
    void acmUpdated(dud::core::ExternalDevicesController::AcmDeviceAssociation device);
    void acmAboutToBeRemoved(dud::core::ExternalDevicesController::AcmDeviceAssociation device);
    void sensorAdded(dud::core::ExternalDevicesController::PowerSensorDeviceAssociation device);
    void sensorUpdated(dud::core::ExternalDevicesController::PowerSensorDeviceAssociation device);
    void sensorAboutToBeRemoved(dud::core::ExternalDevicesController::PowerSensorDeviceAssociation device);
    void lnaAdded(dud::core::ExternalDevicesController::LnaDeviceAssociation device);
    void lnaAboutToBeRemoved(dud::core::ExternalDevicesController::LnaDeviceAssociation device);
    void connectDevicesOnAddedChanged();
    // A device in use failed on its own (a power sensor's reading or zeroing); `message` says what.
    void deviceErrorOccurred(const QString& modelName, const QString& serialNumber, const QString& message);

private:
    void onDeviceInfoAppended(const devices::IDeviceInfo* info);
    void onDeviceInfoAboutToBeRemoved(const devices::IDeviceInfo* info);

    bool m_connectDevicesOnAdded = true;
    devices::DeviceManager* m_deviceManager;
    QHash<QUuid, std::shared_ptr<AcmWrapper>> m_acms;
    QHash<QUuid, std::shared_ptr<PowerSensorWrapper>> m_sensors;
    QHash<QUuid, std::shared_ptr<LnaWrapper>> m_lnas;
    bool m_initialized = false;
};

// What QML shows of one external device.
class ExternalDeviceItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString deviceType READ deviceType CONSTANT)
    Q_PROPERTY(QString deviceModel READ deviceModel NOTIFY deviceInfoChanged)
    Q_PROPERTY(QString deviceSerial READ deviceSerial NOTIFY deviceInfoChanged)
    Q_PROPERTY(ConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)

public:
    enum class ConnectionState
    {
        Unavailable = 0,
        Available = 1,
        Connecting = 2,
        Connected = 3,
        Occupied = 4
    };
    Q_ENUM(ConnectionState)

    ExternalDeviceItem() : QObject(nullptr) {}
    explicit ExternalDeviceItem(QObject* parent) : QObject(parent) {}
    ~ExternalDeviceItem() override = default;

public slots:
    virtual QString deviceType() const = 0;
    virtual QString deviceModel() const = 0;
    virtual QString deviceSerial() const = 0;
    virtual dud::core::ExternalDeviceItem::ConnectionState connectionState() const = 0;
    virtual void connectToDevice() = 0;
    virtual void disconnectFromDevice() = 0;

signals:
    void deviceInfoChanged();
    void connectionStateChanged();
    // The device met a fault on its own; `message` says what, for the user.
    void errorOccurred(const QString& message);
};

using ExternalDeviceItemCollection = objkit::ValueCollection<std::unique_ptr<ExternalDeviceItem>,
                                                             objkit::details::get_ptr<ExternalDeviceItem>>;

// One row per module, power sensor and amplifier unit of the controller, in the order they came.
class ExternalDeviceList : public ExternalDeviceItemCollection
{
    Q_OBJECT

public:
    static constexpr int DeviceItemRole = Qt::UserRole;

    ExternalDeviceList(ExternalDevicesController* controller, QObject* parent);
    ~ExternalDeviceList() override;

    QVariant get(int row, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void addAcmDeviceAssociation(ExternalDevicesController::AcmDeviceAssociation device);
    void addPowerSensorDeviceAssociation(ExternalDevicesController::PowerSensorDeviceAssociation device);
    void removeAcmDeviceAssociation(ExternalDevicesController::AcmDeviceAssociation device);
    void removePowerSensorDeviceAssociation(ExternalDevicesController::PowerSensorDeviceAssociation device);
    void addLnaDeviceAssociation(ExternalDevicesController::LnaDeviceAssociation device);
    void removeLnaDeviceAssociation(ExternalDevicesController::LnaDeviceAssociation device);

private:
    void addItem(std::unique_ptr<ExternalDeviceItem> item);
    template <class Item, class Association> void removeItem(const Association& device);

    ExternalDevicesController* m_controller;
};

} // namespace dud::core
