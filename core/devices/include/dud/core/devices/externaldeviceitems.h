// The two kinds of external-device items: a calibration module and a power sensor, each over the
// controller's wrapper of its device.
#pragma once

#include <dud/core/devices/externaldevices.h>
#include <dud/core/power/powersensordeviceview.h>

#include <memory>

namespace dud::core {

class AcmDeviceItem : public ExternalDeviceItem
{
    Q_OBJECT

public:
    AcmDeviceItem(ExternalDevicesController::AcmDeviceAssociation device, QObject* parent);
    ~AcmDeviceItem() override;

    const ExternalDevicesController::AcmDeviceAssociation& association() const { return m_device; }

    QString deviceType() const override { return tr("ACM"); }
    QString deviceModel() const override { return m_model; }
    QString deviceSerial() const override { return m_serial; }
    ConnectionState connectionState() const override { return m_state; }
    void connectToDevice() override;
    void disconnectFromDevice() override;

private:
    class Observer;
    void setState(ConnectionState state);
    void setInfo(const QString& model, const QString& serial);
    void readInfo();

    ExternalDevicesController::AcmDeviceAssociation m_device;
    QString m_model;
    QString m_serial;
    ConnectionState m_state = ConnectionState::Unavailable;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<devices::IAcmDevice::IWatcher> m_watcher;
};

// A power sensor as an entry of the external-device list; it carries a view of the sensor of its
// own, which QML reaches but never owns.
class PowerSensorDeviceItem : public ExternalDeviceItem
{
    Q_OBJECT

public:
    PowerSensorDeviceItem(ExternalDevicesController::PowerSensorDeviceAssociation device, QObject* parent);
    ~PowerSensorDeviceItem() override;

    const ExternalDevicesController::PowerSensorDeviceAssociation& association() const { return m_device; }

    QString deviceType() const override { return tr("Power Sensor"); }
    QString deviceModel() const override;
    QString deviceSerial() const override;
    ConnectionState connectionState() const override;
    void connectToDevice() override;
    void disconnectFromDevice() override;

    Q_INVOKABLE dud::core::PowerSensorDeviceView* sensorDeviceView() { return &m_view; }
    // The text of a sensor family; "Unknown Family" for any other value.
    static QString familyText(PowerSensorDeviceView::Family family);

private:
    ExternalDevicesController::PowerSensorDeviceAssociation m_device;
    PowerSensorDeviceView m_view;
};

} // namespace dud::core
