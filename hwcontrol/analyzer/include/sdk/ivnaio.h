// The analyzer's only path to its USB device: request and reply streams, vendor control requests, the
// host link, and the lost-connection event.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

namespace sdk {

class IVnaIO
{
public:
    enum class Event
    {
        ConnectionLost = 0
    };

    struct TransferResult
    {
        std::error_code error;
        std::uint32_t transferred = 0; // also when `error` is set
    };

    // One vendor control transfer to the device. Written with designated initialisers, so that wIndex
    // and wValue cannot swap.
    struct ControlRequest
    {
        std::uint8_t direction = 0; // 1 host to device; anything else device to host
        std::uint8_t request = 0;
        std::uint16_t index = 0; // wIndex
        std::uint16_t value = 0; // wValue
        std::span<const std::uint8_t> data = {};
        std::span<std::uint8_t> buffer = {};
    };

    virtual ~IVnaIO() = default;
    virtual asio::awaitable<std::error_code> resetStream(std::uint16_t tag) = 0;
    virtual asio::awaitable<TransferResult> write(std::span<const std::uint8_t> data) = 0;
    virtual asio::awaitable<TransferResult> read(std::span<std::uint8_t> buffer) = 0;
    virtual asio::awaitable<std::error_code> controlRequest(const ControlRequest& request) = 0;
    virtual asio::awaitable<std::error_code> open() = 0;
    virtual asio::awaitable<void> close() = 0;
    virtual void setEventHandler(std::function<void(Event)> handler) = 0;
};

} // namespace sdk
