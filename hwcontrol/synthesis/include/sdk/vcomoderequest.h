// The request that switches an analyzer's VCO calibration mode on or off for one table (or pass), written whole.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <system_error>

namespace sdk {

class IStreamRequestBuilder;
class IVnaIO;

// No builder is "general" 4; a write error is returned as it is, a short write is "io" 1.
asio::awaitable<std::error_code> writeVcoModeRequest(IVnaIO* io, IStreamRequestBuilder* builder, bool enable,
                                                     std::uint8_t table);

} // namespace sdk
