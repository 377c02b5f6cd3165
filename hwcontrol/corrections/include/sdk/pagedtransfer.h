// Transfers of the analyzer's binary memory in chunks that never cross a page of the memory: the first chunk
// runs from the start address to the next page boundary, every further chunk covers one whole page, the last
// ends with the span. An optional preparation step runs before every chunk.
#pragma once

#include <sdk/ivnaio.h>
#include <sdk/utils/progressreport.h>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <span>
#include <system_error>

namespace sdk {

// The request that transfers exactly the chunk at the device address (in-buffer for a read, out-data for a
// write).
using PagedRequestBuilder = IVnaIO::ControlRequest (*)(std::uint32_t address, std::span<std::uint8_t> chunk);
// Awaited before every chunk; may be empty.
using ChunkPreparation = std::function<asio::awaitable<std::error_code>(IVnaIO*)>;

asio::awaitable<std::error_code> pagedTransfer(PagedRequestBuilder builder, IVnaIO* io, std::uint32_t address,
                                               std::span<std::uint8_t> data, std::uint32_t pageSize,
                                               utils::IProgressReport* progress, ChunkPreparation prepare);

// Reads with request 0x0D: wValue the given value, wIndex the low 16 bits of each chunk's address.
asio::awaitable<std::error_code> pagedValueRead(std::uint16_t value, IVnaIO* io, std::uint32_t address,
                                                std::span<std::uint8_t> buffer, std::uint32_t pageSize,
                                                utils::IProgressReport* progress, ChunkPreparation prepare);

} // namespace sdk
