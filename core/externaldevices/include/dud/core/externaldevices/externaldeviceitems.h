// The kinds of external-device items: a calibration module, a power sensor and an amplifier unit, each
// over the controller's wrapper of its device.
#pragma once

#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/externaldevices/acmdevicepropertylist.h>
#include <dud/core/externaldevices/acmdeviceview.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/externaldevices/powersensordeviceview.h>

#include <cstdint>
#include <memory>

namespace dud::core {

// A calibration module as an entry of the external-device list: it carries a view of the module of
// its own with the module's parameters and characterizations, which the module's settings page
// shows; QML reaches them but never owns them.
class AcmDeviceItem : public ExternalDeviceItem
{
    Q_OBJECT
    Q_PROPERTY(const dud::core::AcmDeviceView* acmDeviceView READ acmDeviceView CONSTANT FINAL)
    Q_PROPERTY(dud::core::AcmDevicePropertyList* propertyList READ propertyList CONSTANT FINAL)
    Q_PROPERTY(
        dud::core::AcmCharacterizationList* characterizationList READ characterizationList CONSTANT FINAL)

public:
    using CharacterizationIndex = std::uint32_t;
    using PropertyList = AcmDevicePropertyList;
    using CharacterizationList = AcmCharacterizationList;

    AcmDeviceItem(ExternalDevicesController::AcmDeviceAssociation device, QObject* parent);
    ~AcmDeviceItem() override;

    ExternalDevicesController::AcmDeviceAssociation association() const { return m_view.acmDevice(); }

    const AcmDeviceView* acmDeviceView() const { return &m_view; }
    PropertyList* propertyList() const { return m_propertyList.get(); }
    CharacterizationList* characterizationList() const { return m_characterizationList.get(); }

    // Erases a user characterization, then reads the selected characterization again whatever
    // the outcome; the factory characterization is never erased.
    Q_INVOKABLE void eraseCharacterization(dud::core::AcmDeviceItem::CharacterizationIndex index);

    QString deviceType() const override { return tr("ACM"); }
    QString deviceModel() const override { return m_view.modelName(); }
    QString deviceSerial() const override;
    ConnectionState connectionState() const override;
    void connectToDevice() override;
    void disconnectFromDevice() override;

private:
    AcmDeviceView m_view;
    std::unique_ptr<PropertyList> m_propertyList;
    std::unique_ptr<CharacterizationList> m_characterizationList;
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

// An amplifier unit as an entry of the external-device list: its identity and connection; the unit's
// failures reach the list's watchers as errorOccurred.
class LnaDeviceItem : public ExternalDeviceItem
{
    Q_OBJECT

public:
    LnaDeviceItem(ExternalDevicesController::LnaDeviceAssociation device, QObject* parent);
    ~LnaDeviceItem() override;

    const ExternalDevicesController::LnaDeviceAssociation& association() const { return m_device; }

    QString deviceType() const override { return tr("Amplifier"); }
    QString deviceModel() const override { return m_model; }
    QString deviceSerial() const override { return m_serial; }
    ConnectionState connectionState() const override { return m_state; }
    void connectToDevice() override;
    void disconnectFromDevice() override;

private:
    class Observer;

    void setState(ConnectionState state);

    ExternalDevicesController::LnaDeviceAssociation m_device;
    QString m_model;
    QString m_serial;
    ConnectionState m_state = ConnectionState::Unavailable;
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<devices::ILna::IWatcher> m_watcher;
};

} // namespace dud::core
