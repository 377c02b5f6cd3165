// The analyzer's flat binary (flash) memory over vendor requests in page-bounded chunks: reads with request
// 0x03 and writes with request 0x05 in pages of 4096 bytes (wValue bits 31-16 of the address, wIndex bits
// 15-0), selected reads with request 0x0D in pages of 256 bytes (wValue the selector, wIndex the address).
#pragma once

#include <sdk/model.h>
#include <sdk/pagedtransfer.h>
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
    // Writes the whole span from the address.
    virtual asio::awaitable<std::error_code> write(std::uint32_t address, std::span<const std::uint8_t> data,
                                                   utils::IProgressReport* progress) = 0;
    // Fills the whole span from the address.
    virtual asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                                  utils::IProgressReport* progress) = 0;
    // Fills the whole span from the address of the memory bank the selector names.
    virtual asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                                      std::span<std::uint8_t> buffer) = 0;
};

class VnaBinaryMemory : public IVnaBinaryMemory
{
public:
    // `beforeWriteChunk`, when given, is awaited before every chunk that is written.
    explicit VnaBinaryMemory(IVnaIO* io, ChunkPreparation beforeWriteChunk = {});
    asio::awaitable<std::error_code> write(std::uint32_t address, std::span<const std::uint8_t> data,
                                           utils::IProgressReport* progress) override;
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport* progress) override;
    asio::awaitable<std::error_code> readArea(std::uint16_t area, std::uint16_t offset,
                                              std::span<std::uint8_t> buffer) override;

    static constexpr std::uint32_t kChunkSize = 4096;
    static constexpr std::uint32_t kAreaChunkSize = 256;

private:
    IVnaIO* m_io;
    ChunkPreparation m_beforeWriteChunk;
};

// The step that opens a write-protected flash for the next chunk: the write-enable request.
ChunkPreparation flashWriteEnableStep();

// The option bits of the analyzer's USB I/O that depend on the model: keep-alive for "zuvi371", zero-length
// packets for "zuvi371" and "vi4817".
bool needsKeepAlive(Model model);
bool needsZeroLengthPackets(Model model);

} // namespace sdk
