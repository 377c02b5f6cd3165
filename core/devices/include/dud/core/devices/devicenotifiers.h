// Notifiers that post analyzer and external-device events to the notification center.
#pragma once

#include <QObject>
#include <QPointer>

namespace dud::devices {
class DeviceManager;
class VnaBase;
}

namespace dud::core {

namespace notifications {
class NotificationCenter;
}
class DeviceSelector;
class ExternalDeviceList;
class ExternalDevicesController;

class FactoryCorrectionNotifier : public QObject
{
    Q_OBJECT

public:
    explicit FactoryCorrectionNotifier(notifications::NotificationCenter* center, QObject* parent = nullptr);
    ~FactoryCorrectionNotifier() override;

    // Follows the analyzer's factory-correction state.
    void setVna(devices::VnaBase* vna);
    // Stops following it.
    void resetVna();
    devices::VnaBase* vna() const;

private:
    notifications::NotificationCenter* m_center;
    QPointer<QObject> m_vna;
};

class VnaConnectionNotifier : public QObject
{
    Q_OBJECT

public:
    VnaConnectionNotifier(notifications::NotificationCenter* center, DeviceSelector* selector,
                          devices::DeviceManager* deviceManager, QObject* parent = nullptr);
    ~VnaConnectionNotifier() override;
};

class ExternalDeviceNotifier : public QObject
{
    Q_OBJECT

public:
    ExternalDeviceNotifier(notifications::NotificationCenter* center, ExternalDeviceList* list,
                           ExternalDevicesController* controller, QObject* parent = nullptr);
    ~ExternalDeviceNotifier() override;
};

} // namespace dud::core
