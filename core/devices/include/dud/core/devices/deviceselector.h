// Chooses the analyzer the application works with and owns its device object.
#pragma once

#include <dud/devices/deviceinfo.h>
#include <dud/devices/vnabase.h>

#include <QAbstractItemModel>
#include <QFuture>
#include <QObject>

#include <memory>

namespace dud::devices {
class DeviceManager;
}

namespace dud::core {

class ChannelController;
class TriggerControl;
class SystemImpedanceController;

class DeviceSelector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::devices::VnaBase* selectedVna READ selectedVna NOTIFY selectedVnaChanged)
    Q_PROPERTY(bool hotPlugVnaEnabled READ hotPlugVnaEnabled WRITE setHotPlugVnaEnabled NOTIFY
                   hotPlugVnaEnabledChanged)
    Q_PROPERTY(QAbstractItemModel* devicesList READ devicesList CONSTANT)

public:
    DeviceSelector(ChannelController* channelController, TriggerControl* triggerControl,
                   devices::DeviceManager* deviceManager, SystemImpedanceController* impedanceController,
                   QObject* parent = nullptr);
    ~DeviceSelector() override;

    // Prepares the analyzer list and hot plug.
    void initialize();

    devices::VnaBase* selectedVna() const { return m_vna.get(); }
    // Replaces the selected analyzer by a new object for the info and connects it; a null info
    // or one the device layer cannot open leaves the selection as it is.
    QFuture<void> requestSelectVna(const devices::IDeviceInfo* info);

    bool hotPlugVnaEnabled() const { return m_hotPlugVnaEnabled; }
    void setHotPlugVnaEnabled(bool enabled);

    QAbstractItemModel* devicesList() const;

    // Initializes the trigger control with the device pool of the selected analyzer: the trigger
    // scheduler and the watching of the analyzer's connection start (again) with it.
    void initTrigger();

signals:
    void selectedVnaAboutToBeChanged();
    void selectedVnaChanged();
    void hotPlugVnaEnabledChanged();

private:
    devices::DeviceManager* m_deviceManager;
    TriggerControl* m_triggerControl;
    std::unique_ptr<devices::VnaBase> m_vna;
    // The pool the trigger control works with; a new one for each analyzer, so that the trigger
    // control takes it as a change of pool.
    std::unique_ptr<devices::DevicePool> m_pool;
    bool m_hotPlugVnaEnabled = false;
    bool m_initialized = false;
};

} // namespace dud::core
