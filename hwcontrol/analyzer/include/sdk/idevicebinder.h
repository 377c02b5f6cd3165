// Binding a connected analyzer and its modules into a known state, and reading its serial number.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <system_error>
#include <vector>

namespace sdk {

class IDeviceBinder
{
public:
    virtual ~IDeviceBinder() = default;
    // The errors met, empty when every step succeeded.
    virtual asio::awaitable<std::vector<std::error_code>> bind() = 0;
    // Puts the instrument's control back into its idle state.
    virtual asio::awaitable<std::error_code> resetControl() = 0;
};

using SerialNumberResult = std::expected<std::uint32_t, std::error_code>;

class ISerialReader
{
public:
    virtual ~ISerialReader() = default;
    virtual asio::awaitable<SerialNumberResult> readSerialNumber() = 0;
};

} // namespace sdk
