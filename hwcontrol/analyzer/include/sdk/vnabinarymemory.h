// The analyzer's flat binary memory, read over vendor request 0x03 in chunks of 4096 bytes.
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
};

class VnaBinaryMemory : public IVnaBinaryMemory
{
public:
    VnaBinaryMemory(IVnaIO* io, std::function<void()> callback = {});
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport* progress) override;

    static constexpr std::uint32_t kChunkSize = 4096;

private:
    IVnaIO* m_io;
    std::function<void()> m_callback;
};

} // namespace sdk
