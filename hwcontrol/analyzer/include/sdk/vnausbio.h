// The analyzer's USB I/O over one buslink device.
#pragma once

#include <sdk/ivnaio.h>
#include <sdk/usb/usbdevice.h>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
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
    // The transfers of this I/O whose completion has not come yet (on the I/O's executor).
    std::size_t transfersInFlight() const { return m_activity->inFlight; }
    // Waits until no transfer is in flight (true) or `limit` has passed (false).
    asio::awaitable<bool> waitUntilIdle(std::chrono::milliseconds limit);
    // When the instrument last answered a transfer of this I/O: one that moved bytes or ended otherwise than
    // by its time-out, a cancellation or the device's absence (a refusal is an answer too). The I/O's
    // creation counts as the first answer.
    std::chrono::steady_clock::time_point lastAnswer() const { return m_lastAnswer; }
    // When the reply stream last brought bytes (a bulk IN read that moved some); the I/O's creation at first.
    std::chrono::steady_clock::time_point lastReply() const { return m_lastReply; }
    // The host link with its keep-alive is kept while the connection stands.
    bool keepsAlive() const { return (m_options & KeepAlive) != 0; }

private:
    struct LinkToken
    {
        std::weak_ptr<asio::steady_timer> timer;
    };
    // Shared with the transfers in flight, which may end after the I/O has gone.
    struct Activity
    {
        std::size_t inFlight = 0;
        std::shared_ptr<asio::steady_timer> idleWait;
    };
    // Counts one transfer from its start to its completion.
    class InFlight
    {
    public:
        explicit InFlight(std::shared_ptr<Activity> activity);
        ~InFlight();
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;

    private:
        std::shared_ptr<Activity> m_activity;
    };

    asio::awaitable<std::error_code> openHandle();
    void noteOutcome(const usb::TransferResult& result);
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
    std::shared_ptr<Activity> m_activity = std::make_shared<Activity>();
    std::chrono::steady_clock::time_point m_lastAnswer = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastReply = m_lastAnswer;
};

} // namespace sdk
