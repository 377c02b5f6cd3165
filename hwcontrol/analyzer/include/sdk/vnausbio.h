// The analyzer's USB I/O over one buslink device.
#pragma once

#include <sdk/ivnaio.h>
#include <sdk/usb/usbdevice.h>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <optional>

namespace sdk {

class VnaUsbIo : public IVnaIO, public usb::UsbDevice::Observer
{
public:
    struct Endpoints
    {
        std::optional<std::uint8_t> out;
        std::optional<std::uint8_t> in;
    };
    enum Options : std::uint32_t
    {
        KeepAlive = 0x1,
        ZeroLengthPackets = 0x2
    };

    VnaUsbIo(std::shared_ptr<usb::UsbDevice> device, std::optional<std::uint8_t> outEndpoint,
             std::optional<std::uint8_t> inEndpoint, std::uint32_t options, asio::any_io_executor executor);
    ~VnaUsbIo() override;
    VnaUsbIo(const VnaUsbIo&) = delete;
    VnaUsbIo& operator=(const VnaUsbIo&) = delete;

    asio::awaitable<std::error_code> resetStream(std::uint16_t tag) override;
    asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) override;
    asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) override;
    asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) override;
    asio::awaitable<std::error_code> open() override;
    asio::awaitable<void> close() override;
    void setEventHandler(std::function<void(Event)> handler) override;

    // Called by the USB layer on its own thread; takes effect on the I/O's executor.
    void deviceRemoved(std::shared_ptr<usb::UsbDevice> device) override;

    bool isDisconnected() const { return m_disconnected; }
    const Endpoints& endpoints() const { return m_endpoints; }

private:
    struct LinkToken
    {
        std::weak_ptr<asio::steady_timer> timer;
    };

    asio::awaitable<std::error_code> openHandle();
    asio::awaitable<std::error_code> vendorRequest(const ControlRequest& request, std::uint32_t timeoutMs);
    static asio::awaitable<void> keepAlive(VnaUsbIo* io, std::weak_ptr<LinkToken> token);

    std::shared_ptr<usb::UsbDevice> m_device;
    std::shared_ptr<usb::UsbDeviceHandle> m_handle;
    bool m_disconnected = false;
    Endpoints m_endpoints;
    std::uint32_t m_options;
    asio::any_io_executor m_executor;
    std::shared_ptr<LinkToken> m_linkToken;
    std::function<void(Event)> m_eventHandler;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_opening = false;
    std::shared_ptr<asio::steady_timer> m_openWait;
};

} // namespace sdk
