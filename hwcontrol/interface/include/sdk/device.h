// One recognised instrument as the device manager keeps it, what device objects ask for, and the two
// small interfaces through which creators and device objects meet the manager.
#pragma once

#include <sdk/model.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <mutex>

namespace sdk {

namespace usb {
class UsbDevice;
}

// The device a device object wants. Serial number 0 and hardware revision 0 mean "any".
struct DeviceId
{
    Model model;
    std::uint32_t serialNumber = 0;
    std::uint8_t hardwareRevision = 0;

    friend bool operator==(const DeviceId&, const DeviceId&) = default;
};

// Immutable once shared: a change is a new copy.
struct DeviceInfo
{
    enum Kind : std::int32_t
    {
        Vna = 0,
        Acm = 1,
        Lna = 2
    };

    std::int32_t kind = Vna;
    std::int32_t version = 1;
    Model model;
    std::uint32_t serialNumber = 0;
    std::uint8_t hardwareRevision = 0;
    bool busy = false;
    std::uint8_t tableByte = 0;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

using DeviceInfoPtr = std::shared_ptr<const DeviceInfo>;

class Device : public std::enable_shared_from_this<Device>
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        // Arrival: previous empty; departure: current empty; otherwise a change.
        virtual void infoChanged(Device* device, const DeviceInfoPtr& previous,
                                 const DeviceInfoPtr& current) = 0;
    };

    Device(std::shared_ptr<usb::UsbDevice> usbDevice, DeviceInfo info);
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceInfoPtr info() const;
    std::shared_ptr<usb::UsbDevice> usbDevice() const;
    bool isDetached() const { return m_detached; }

    // Swaps in a copy with the new flag and tells the observer; nothing when the flag already has it.
    void setBusy(bool busy);
    // A non-null observer hears of the device at once, as an arrival.
    void setObserver(Observer* observer);
    // Tells the observer of the departure (once); the destructor does the same when it was not done.
    void announceDeparture();

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<usb::UsbDevice> m_usbDevice;
    DeviceInfoPtr m_info;
    Observer* m_observer = nullptr;
    bool m_detached = false;
};

// A device object that takes recognised devices from the manager.
class DeviceSubscriber
{
public:
    virtual ~DeviceSubscriber() = default;
    // True when the subscriber takes the device.
    virtual bool offer(Device* device) = 0;
    // True when the subscriber held the device and has let it go.
    virtual bool release(Device* device) = 0;
};

// Recognises the USB devices of one kind.
class IDeviceCreator
{
public:
    virtual ~IDeviceCreator() = default;
    // An empty pointer when the USB device is not one of this creator's.
    virtual asio::awaitable<std::unique_ptr<Device>> create(std::shared_ptr<usb::UsbDevice> usbDevice) = 0;
};

} // namespace sdk
