// The abstract USB device and device handle that the SDK sees; libusb and the simulated bus implement them.
#pragma once

#include <sdk/usb/usbtypes.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <forward_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sdk::usb {

class UsbDeviceHandle;
class UsbService;

class UsbDevice : public std::enable_shared_from_this<UsbDevice>
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void deviceRemoved(std::shared_ptr<UsbDevice> device) = 0;
    };

    virtual asio::awaitable<std::shared_ptr<UsbDeviceHandle>> open() = 0;
    virtual ~UsbDevice();

    std::shared_ptr<UsbDevice> getptr() { return shared_from_this(); }
    const UsbDeviceInfo& info() const { return m_info; }
    const std::string& guid() const { return m_info.guid; }

    // Safe from any thread; an observer may remove itself from inside its notification.
    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

protected:
    UsbDevice(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t bcdDevice,
              std::uint8_t busNumber, std::uint8_t portNumber);

    // The handles open now, in the order of opening (a snapshot taken under the list's lock).
    std::vector<std::shared_ptr<UsbDeviceHandle>> handles() const;
    // Implementations enter every handle they open.
    void addHandle(const std::shared_ptr<UsbDeviceHandle>& handle);
    void notifyDeviceRemoved();

private:
    friend class UsbDeviceHandle;
    friend class UsbService;

    void handleClosed(UsbDeviceHandle* handle);
    void onDisconnect();

    UsbDeviceInfo m_info;
    mutable std::mutex m_handlesMutex;
    std::vector<std::pair<UsbDeviceHandle*, std::weak_ptr<UsbDeviceHandle>>> m_handles;
    std::recursive_mutex m_observersMutex;
    std::forward_list<Observer*> m_observers;
};

class UsbDeviceHandle : public std::enable_shared_from_this<UsbDeviceHandle>
{
public:
    // The device, or empty once the handle is closed. Safe from any thread.
    virtual std::shared_ptr<UsbDevice> device() const;
    virtual void close();
    virtual asio::awaitable<bool> claimInterface(std::int32_t interfaceNumber) = 0;
    virtual asio::awaitable<bool> releaseInterface(std::int32_t interfaceNumber) = 0;
    virtual asio::awaitable<bool> resetDevice() = 0;
    virtual asio::awaitable<TransferResult> controlTransfer(const ControlRequest& request,
                                                            std::uint32_t timeoutMs) = 0;
    virtual asio::awaitable<TransferResult> transfer(std::int32_t direction, std::int32_t endpoint,
                                                     std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                                                     std::int32_t zeroLengthPacket) = 0;
    // (out, in) bulk endpoint addresses of the active configuration.
    virtual asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>>
    activeConfigDescriptor() = 0;
    virtual ~UsbDeviceHandle();

protected:
    explicit UsbDeviceHandle(std::shared_ptr<UsbDevice> device = {});
    bool isClosed() const { return !device(); }

private:
    mutable std::mutex m_deviceMutex;
    std::shared_ptr<UsbDevice> m_device;
};

} // namespace sdk::usb
