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
    // The factory corrections the connected analyzer supports and could not load (none while it is
    // not connected), in their order.
    static std::vector<devices::FactoryCorrection> missingCorrections(const devices::VnaBase* vna);
    // Whether the analyzer's factory corrections can be in force: it is connected and loaded every one it
    // supports. None is while it connects, after it is lost, or with none selected.
    static bool correctionsInForce(const devices::VnaBase* vna);
    // The same said in one line, for a remote client's error queue; empty when none is missing.
    static QString missingLine(const devices::VnaBase* vna);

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

    // "bench-error:" and the number of the fault in the bench file (from 1).
    static QString benchErrorId(int number);
    // "device-error:" and the serial number: the last error of the selected analyzer.
    static QString errorId(const QString& serialNumber);
    // "device-unreachable:" and the serial number.
    static QString unreachableId(const QString& serialNumber);

    // Posts the faults of the simulation bench file the device manager read, one error each.
    VnaConnectionNotifier(notifications::NotificationCenter* center, DeviceSelector* selector,
                          devices::DeviceManager* deviceManager, QObject* parent = nullptr);
    ~VnaConnectionNotifier() override;

    // An analyzer asked for that cannot appear (the bench's simulated bus does not plug it): said on
    // standard error and posted as an error.
    void reportUnreachableVna(const QString& modelName, const QString& serialNumber);

private:
    void pushVnaPluggedNotification(const devices::IDeviceInfo* info);
    void pushVnaUnusableNotification(const QString& modelName, const QString& serialNumber,
                                     const QString& reason);
    void removeNotificationsOfVna(const devices::IDeviceInfo* info);
    void pushVnaErrorNotification(const QString& message);
    // Posts an error notice of the analyzers' channel.
    void postError(const QString& id, const QString& eventId, const QString& title, const QString& message);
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
    // "external-device-fault:" model ":" serial: a fault of a device in use, which stays when the
    // device goes (an unplugged sensor's failed reading).
    static QString faultId(const QString& modelName, const QString& serialNumber);

    ExternalDeviceNotifier(notifications::NotificationCenter* center, ExternalDeviceList* list,
                           ExternalDevicesController* controller, QObject* parent = nullptr);
    ~ExternalDeviceNotifier() override;

signals:
    // A device's error was posted (`message` as the window shows it): remote clients are told too.
    void errorReported(const QString& message);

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
    // A device's own fault, as a warning that stays until dismissed or the device goes.
    void showError(ExternalDeviceItem* item, const QString& message);
    void showFault(const QString& modelName, const QString& serialNumber, const QString& message);
    void postWarning(const QString& id, const QString& text);
    ExternalDeviceItem* itemAt(int row) const;

    QPointer<notifications::NotificationCenter> m_center;
    ExternalDeviceList* m_list;
    ExternalDevicesController* m_controller;
    QHash<const ExternalDeviceItem*, ExternalDeviceItem::ConnectionState> m_lastStates;
    QSet<const ExternalDeviceItem*> m_autoConnectItems;
    QSet<const ExternalDeviceItem*> m_pendingNotices;
};

} // namespace dud::core
