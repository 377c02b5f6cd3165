// The power-sensor library's entry: which sensors are attached, notifications when that changes, and
// sensor handles to open, zero and read them. Copies of a manager share one core with its I/O thread.
#pragma once
#include <sdk/powersensors/ipowersensor.h>

#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace sdk::usb {
class UsbService;
}

namespace sdk::powersensors {

struct DeviceInfo
{
    SensorKind kind = SensorKind::RS_NRPxx;
    std::string model;
    std::string serialNumber;
    std::string manufacturer;
    // Changed in place on the I/O thread while others may read it.
    std::atomic<bool> inUse{false};

    DeviceInfo() = default;
    DeviceInfo(const DeviceInfo& other)
        : kind(other.kind), model(other.model), serialNumber(other.serialNumber), manufacturer(other.manufacturer),
          inUse(other.inUse.load())
    {}
    DeviceInfo& operator=(const DeviceInfo& other)
    {
        kind = other.kind;
        model = other.model;
        serialNumber = other.serialNumber;
        manufacturer = other.manufacturer;
        inUse = other.inUse.load();
        return *this;
    }
};

struct AnySensor
{};

struct SpecificSensor
{
    SensorKind kind = SensorKind::RS_NRPxx;
    std::optional<std::string> model;
    std::optional<std::string> serialNumber;
};

using SensorRequest = std::variant<AnySensor, SpecificSensor>;

// Where the manager looks and how fast it re-scans; the defaults are the system's (the machine's USB,
// echoes 1 s and 2 s after an arrival, identity retries every 2 s for 20 s). Tests hand in a simulated
// bus and short times.
struct PowerSensorManagerOptions
{
    std::function<std::unique_ptr<sdk::usb::UsbService>(asio::io_context&)> usbService;
    std::chrono::milliseconds echoPeriod{1000};
    std::uint64_t echoCount = 2;
    std::chrono::steady_clock::duration identityStep = std::chrono::seconds(2);
    std::chrono::steady_clock::duration identityLimit = std::chrono::seconds(20);
};

class PowerSensorManagerPrivate;

class PowerSensorManager
{
public:
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void onSensorAdded(std::shared_ptr<const DeviceInfo> info) = 0;
        virtual void onSensorRemoved(std::shared_ptr<const DeviceInfo> info) = 0;
        virtual void onSensorChanged(std::shared_ptr<const DeviceInfo> previous,
                                     std::shared_ptr<const DeviceInfo> current) = 0;
    };

    PowerSensorManager();
    explicit PowerSensorManager(PowerSensorManagerOptions options);
    PowerSensorManager(const PowerSensorManager&);
    PowerSensorManager& operator=(const PowerSensorManager&);
    virtual ~PowerSensorManager();

    void addObserver(IObserver* observer);
    void removeObserver(IObserver* observer);
    std::vector<std::shared_ptr<const DeviceInfo>> devices();
    std::unique_ptr<IPowerSensor> createSensor(const SensorRequest& request);

private:
    std::shared_ptr<PowerSensorManagerPrivate> d;
};

} // namespace sdk::powersensors
