// Notifiers that post analyzer, external-device and factory-correction events to the
// notification center.
#pragma once

#include <dud/core/externaldevices/externaldevices.h>
#include <dud/devices/vnabase.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

namespace dud::devices {
class DeviceManager;
class IDeviceInfo;
} // namespace dud::devices

namespace dud::core {

namespace notifications {
class NotificationCenter;
}
class DeviceSelector;

class FactoryCorrectionNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* notificationId = "factory-correction-error";

    explicit FactoryCorrectionNotifier(notifications::NotificationCenter* center, QObject* parent = nullptr);
    ~FactoryCorrectionNotifier() override;

    // Follows the analyzer's factory corrections while it is connected.
    void setVna(devices::VnaBase* vna);
    void resetVna();
    devices::VnaBase* vna() const { return m_vna.data(); }

    static QString buildMessage(const std::vector<devices::FactoryCorrection>& missing);

private:
    void reconcile();

    QPointer<notifications::NotificationCenter> m_center;
    QPointer<devices::VnaBase> m_vna;
};

class VnaConnectionNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* selectedAvailableId = "selected-device-available";
    static QString foundId(const QString& serialNumber);
    // "device-unusable:" and the serial number.
    static QString unusableId(const QString& serialNumber);

    VnaConnectionNotifier(notifications::NotificationCenter* center, DeviceSelector* selector,
                          devices::DeviceManager* deviceManager, QObject* parent = nullptr);
    ~VnaConnectionNotifier() override;

private:
    void pushVnaPluggedNotification(const devices::IDeviceInfo* info);
    void pushVnaUnusableNotification(const QString& modelName, const QString& serialNumber,
                                     const QString& reason);
    void removeNotificationsOfVna(const devices::IDeviceInfo* info);
    void setupSelectedVna();
    void forgetSelectedVna();
    void reconcileSelected();

    QPointer<notifications::NotificationCenter> m_center;
    DeviceSelector* m_selector;
    devices::DeviceManager* m_deviceManager;
    QPointer<devices::VnaBase> m_vna;
    devices::VnaBase::ConnectionState m_lastState = devices::VnaBase::Unavailable;
};

class ExternalDeviceNotifier : public QObject
{
    Q_OBJECT

public:
    // "external-device:" and the item's address in lower-case hexadecimal.
    static QString notificationId(const ExternalDeviceItem* item);

    ExternalDeviceNotifier(notifications::NotificationCenter* center, ExternalDeviceList* list,
                           ExternalDevicesController* controller, QObject* parent = nullptr);
    ~ExternalDeviceNotifier() override;

private:
    enum class ExternalDeviceNotice
    {
        None,
        Detected,
        Connected
    };

    void setupDeviceNotification(ExternalDeviceItem* item);
    void teardownDeviceNotification(ExternalDeviceItem* item);
    void reevaludateNotifications();
    void updateNotificationForDevice(ExternalDeviceItem* item);
    void showNotice(ExternalDeviceItem* item, const QString& id, ExternalDeviceNotice kind);
    ExternalDeviceItem* itemAt(int row) const;

    QPointer<notifications::NotificationCenter> m_center;
    ExternalDeviceList* m_list;
    ExternalDevicesController* m_controller;
    QHash<const ExternalDeviceItem*, ExternalDeviceItem::ConnectionState> m_lastStates;
    QSet<const ExternalDeviceItem*> m_autoConnectItems;
    QSet<const ExternalDeviceItem*> m_pendingNotices;
};

} // namespace dud::core
