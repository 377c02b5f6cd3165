// Loading the firmware images of a model into an instrument that waits for them.
#pragma once

#include <sdk/devicespec.h>

#include <asio/awaitable.hpp>

#include <span>
#include <system_error>

namespace sdk {

class IVnaIO;

// The command words of the firmware loader map to vendor control requests as: high byte = bRequest,
// low byte = direction (1 host to device), first header field = wIndex, second = wValue.
inline constexpr std::uint16_t kPreloadImage1Command = 0x1001;
inline constexpr std::uint16_t kPreloadImage2Command = 0x1101;
inline constexpr std::uint16_t kFirmwareImageCommand = 0x0801;

asio::awaitable<std::error_code> uploadFirmware(IVnaIO* io, const DeviceSpec& spec);
asio::awaitable<std::error_code> writeAdditionalImage(std::uint16_t command, IVnaIO* io,
                                                      std::span<const std::uint8_t> image,
                                                      std::size_t chunkSize);
asio::awaitable<std::error_code> writeMainImage(IVnaIO* io, std::span<const std::uint8_t> image,
                                                std::size_t chunkSize);

} // namespace sdk
