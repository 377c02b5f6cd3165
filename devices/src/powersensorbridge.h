// The power sensors of the power-sensor library beside the bench's: sensors found on USB are listed as
// UsbPowerSensorInfo and opened as device-layer power sensors.
#pragma once
#include <dud/devices/deviceinfo.h>
#include <dud/devices/powersensor.h>

#include <sdk/powersensors/powersensormanager.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace dud::devices {

class PowerSensorBridge : public sdk::powersensors::PowerSensorManager::IObserver
{
public:
    using UsbServiceFactory = std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)>;
    using Found = std::function<void(const UsbPowerSensorInfo&)>;
    using Lost = std::function<void(const QString& model, const QString& serial)>;
    // A sensor in use failed (a reading or a zeroing): what it is and what went wrong, for the user.
    using Fault = std::function<void(const QString& model, const QString& serial, const QString& message)>;

    // `usb` empty: the machine's own USB. Finds, losses and faults reach `context`'s thread.
    PowerSensorBridge(QObject* context, UsbServiceFactory usb, Found found, Lost lost, Fault fault);
    ~PowerSensorBridge() override;
    PowerSensorBridge(const PowerSensorBridge&) = delete;
    PowerSensorBridge& operator=(const PowerSensorBridge&) = delete;

    // `terminatedPort` tells the analyzer port the sensor is cabled to where the bench knows it (empty: -1).
    std::unique_ptr<IPowerSensor> createPowerSensor(const UsbPowerSensorInfo& info,
                                                    std::function<int()> terminatedPort = {});

    // On the library's I/O thread.
    void onSensorAdded(std::shared_ptr<const sdk::powersensors::DeviceInfo> info) override;
    void onSensorRemoved(std::shared_ptr<const sdk::powersensors::DeviceInfo> info) override;
    void onSensorChanged(std::shared_ptr<const sdk::powersensors::DeviceInfo>,
                         std::shared_ptr<const sdk::powersensors::DeviceInfo>) override
    {}

private:
    QPointer<QObject> m_context;
    Found m_found;
    Lost m_lost;
    Fault m_fault;
    std::unique_ptr<sdk::powersensors::PowerSensorManager> m_manager;
};

} // namespace dud::devices
