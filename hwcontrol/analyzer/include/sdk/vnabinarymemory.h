// The analyzer's flat binary memory, read over vendor request 0x03 in chunks of 4096 bytes that never cross a
// 4096-byte boundary: wValue carries bits 31-16 of the address, wIndex bits 15-0.
#pragma once

#include <sdk/utils/progressreport.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

namespace sdk {

class IVnaIO;

class IVnaBinaryMemory
{
public:
    virtual ~IVnaBinaryMemory() = default;
    // Fills the whole span from the address.
    virtual asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                                  utils::IProgressReport* progress) = 0;
    // Fills the whole span from the offset of a memory area (request 0x0D: wValue the area, wIndex the
    // offset), in chunks of at most 256 bytes that never cross a 256-byte boundary.
    virtual asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                                      std::span<std::uint8_t> buffer) = 0;
};

class VnaBinaryMemory : public IVnaBinaryMemory
{
public:
    VnaBinaryMemory(IVnaIO* io, std::function<void()> callback = {});
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport* progress) override;
    asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                              std::span<std::uint8_t> buffer) override;

    static constexpr std::uint32_t kChunkSize = 4096;
    static constexpr std::uint32_t kAreaChunkSize = 256;

private:
    IVnaIO* m_io;
    std::function<void()> m_callback;
};

} // namespace sdk
