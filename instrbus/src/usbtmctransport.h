// A USB test-and-measurement interface: bulk messages with tags, device clear through class requests.
#pragma once
#include "bushost.h"
#include "transport.h"

#include <sdk/visa/resourcedescriptor.h>

namespace sdk::visa::detail {

// Created only by open(), which passes in a claimed interface; destroying the object releases it.
class UsbTmcTransport final : public Transport
{
public:
    static std::expected<std::unique_ptr<Transport>, ErrorCode> open(const ResourceDescriptor& descriptor);
    ~UsbTmcTransport() override;

    std::expected<void, ErrorCode> write(std::string_view message) override;
    std::expected<std::string, ErrorCode> read(double timeoutSeconds) override;
    std::expected<void, ErrorCode> clear() override;
    bool isOpen() const override;
    void close() override;

private:
    UsbTmcTransport(std::shared_ptr<BusHost> host, std::shared_ptr<sdk::usb::UsbDeviceHandle> handle,
                    int interfaceNumber, std::uint8_t outEndpoint, std::uint8_t inEndpoint);
    asio::awaitable<std::expected<void, ErrorCode>> send(std::vector<std::uint8_t> bytes);
    asio::awaitable<std::expected<std::string, ErrorCode>> receive(std::uint32_t timeoutMs);
    // To be awaited inside a running coroutine; clear() is the blocking way in.
    asio::awaitable<std::expected<void, ErrorCode>> deviceClear();

    // Set by open() right after construction and kept for the transport's whole life, as closing
    // needs it too.
    std::shared_ptr<BusHost> m_host;
    // Empty once close() has run.
    std::shared_ptr<sdk::usb::UsbDeviceHandle> m_handle;
    int m_interface = 0;
    // Bulk endpoint addresses, also used by deviceClear() to reset the endpoints.
    std::uint8_t m_out = 0;
    std::uint8_t m_in = 0;
    // Tag of the last message sent; write() and receive() both advance it before sending.
    std::uint8_t m_tag = 0;
};

} // namespace sdk::visa::detail
