// Chooses the analyzer the application works with, owns its device object and hands it to the
// channels, the trigger system and the system impedance.
#pragma once

#include <dud/core/devices/vnacapabilities.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/vnabase.h>
#include <dud/devices/vnadevicelist.h>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSettings>

#include <functional>
#include <memory>

namespace dud::devices {
class DeviceManager;
}

namespace dud::objkit {
class ReadSettings;
}

namespace dud::core {

class ChannelController;
class TriggerControl;
class IImpedanceController;

class DeviceSelector : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hotPlugVnaEnabled READ hotPlugVnaEnabled WRITE setHotPlugVnaEnabled NOTIFY
                   hotPlugVnaEnabledChanged)
    Q_PROPERTY(dud::devices::VnaBase* selectedVna READ selectedVna NOTIFY selectedVnaChanged)
    Q_PROPERTY(dud::devices::VnaDeviceList* devicesList READ devicesList CONSTANT)

public:
    DeviceSelector(ChannelController* channelController, TriggerControl* triggerControl,
                   devices::DeviceManager* deviceManager, IImpedanceController* impedanceController,
                   QObject* parent = nullptr);
    ~DeviceSelector() override;

    // Selects the device manager's demo analyzer at once.
    void initialize();

    Q_INVOKABLE void requestSelectVna(const dud::devices::IDeviceInfo* devInfo);
    // Selects and then asks the selected analyzer to connect.
    Q_INVOKABLE QFuture<void> requestSelectVnaAndConnect(const dud::devices::IDeviceInfo* devInfo);
    Q_INVOKABLE void connectSelectedVna();
    // Switches hot plug off first, so no automatic reconnect follows.
    Q_INVOKABLE void disconnectSelectedVna();
    Q_INVOKABLE bool hasFeature(dud::core::VnaCapabilities::DeviceFeature feature) const;
    Q_INVOKABLE void addToFavorites(const dud::devices::IDeviceInfo* devInfo);
    Q_INVOKABLE void removeFromFavorites(const dud::devices::IDeviceInfo* devInfo);

    devices::VnaBase* selectedVna() const { return m_vna.get(); }
    const devices::IDeviceInfo* selectedInfo() const { return m_info.get(); }
    devices::VnaDeviceList* devicesList() const { return m_devicesList.get(); }
    devices::IDevicePool* devicePool() const { return m_pool.get(); }
    // The selection under way (finished when none runs).
    QFuture<void> selectionFuture() const { return m_selection; }

    bool hotPlugVnaEnabled() const { return m_hotPlugVnaEnabled; }
    void setHotPlugVnaEnabled(bool enabled);

    // Binds the trigger control to the device pool.
    void initTrigger();

    // "hot_plug_vna_enabled", group "device_info", group "devices_list" in the caller's group.
    void save(QSettings& settings) const;
    // Reselects the stored analyzer; the future finishes when that selection is done.
    QFuture<void> recall(objkit::ReadSettings settings);

signals:
    // A selection of another analyzer begins: its channels are cleared and made again next.
    void selectionStarting();
    void selectedVnaAboutToBeChanged();
    void selectedVnaChanged();
    void hotPlugVnaEnabledChanged();

private:
    QFuture<void> requestSelectVnaImpl(const devices::IDeviceInfo* info);
    bool setupVna(std::unique_ptr<devices::IDeviceInfo> info);
    void restorePrevious();
    void setupConnections(devices::VnaBase* vna);
    void updateSelectedVna();

    devices::DeviceManager* m_deviceManager;
    ChannelController* m_channelController;
    // Guarded: the trigger system may be destroyed before the selector.
    QPointer<TriggerControl> m_triggerControl;
    IImpedanceController* m_impedanceController;
    std::unique_ptr<devices::DevicePool> m_pool;
    QFuture<void> m_selection;
    std::unique_ptr<devices::IDeviceInfo> m_info;
    std::unique_ptr<devices::VnaBase> m_vna;
    bool m_hotPlugVnaEnabled = true;
    // The selected analyzer's state as last seen (what a change of state comes from).
    devices::VnaBase::ConnectionState m_selectedState = devices::VnaBase::Unavailable;
    std::unique_ptr<devices::VnaDeviceList> m_devicesList;
};

} // namespace dud::core
