/*
 * Splits a transfer into control requests that do not cross a page boundary and sends them in
 * order. The two public functions differ only in how a request is built from a chunk's address and
 * bytes; runPaged does the rest for both, with an optional preparation before each chunk and
 * progress after it. The first error ends the transfer, and chunks already sent are not undone.
 */
#include <sdk/errorcategories.h>
#include <sdk/pagedtransfer.h>

#include <algorithm>

namespace sdk {

namespace {

// Both transfers: the chunks, each built by `build` from its address and its part of the span.
template <typename Build>
asio::awaitable<std::error_code> runPaged(Build build, IVnaIO* io, std::uint32_t address,
                                          std::span<std::uint8_t> data, std::uint32_t pageSize,
                                          utils::IProgressReport* progress, ChunkPreparation prepare)
{
    if (!io || pageSize == 0)
        co_return makeGeneralErrorCode(6);
    const auto total = static_cast<std::uint32_t>(data.size());
    std::uint32_t done = 0;
    // Progress is reported once before any chunk, even for empty data, which then succeeds without
    // a request.
    if (progress)
        progress->progressChanged({total, done});
    while (done < total) {
        if (prepare)
            if (const std::error_code error = co_await prepare(io))
                co_return error;
        // Page bounds in 64 bits, so that the last page below 2^32 ends where it should.
        const std::uint32_t current = address + done;
        const std::uint64_t boundary = std::uint64_t{current} - current % pageSize + pageSize;
        const std::uint64_t end = std::uint64_t{current} + (total - done);
        // For address 250, page size 256 and 20 bytes the first chunk is 6 bytes up to 256, the
        // second the remaining 14.
        const auto length = static_cast<std::uint32_t>(std::min(boundary, end) - current);
        if (length == 0)
            co_return std::error_code{};
        if (const std::error_code error = co_await io->controlRequest(build(current, data.subspan(done, length))))
            co_return error;
        done += length;
        if (progress)
            progress->progressChanged({total, done});
    }
    co_return std::error_code{};
}

} // namespace

asio::awaitable<std::error_code> pagedTransfer(PagedRequestBuilder builder, IVnaIO* io, std::uint32_t address,
                                               std::span<std::uint8_t> data, std::uint32_t pageSize,
                                               utils::IProgressReport* progress, ChunkPreparation prepare)
{
    co_return co_await runPaged(builder, io, address, data, pageSize, progress, std::move(prepare));
}

asio::awaitable<std::error_code> pagedValueRead(std::uint16_t value, IVnaIO* io, std::uint32_t address,
                                                std::span<std::uint8_t> buffer, std::uint32_t pageSize,
                                                utils::IProgressReport* progress, ChunkPreparation prepare)
{
    // The chunk is a part of the caller's buffer, which must stay alive until the transfer ends.
    // The index carries the low 16 bits of the address: 0x12345 is sent as 0x2345.
    auto build = [value](std::uint32_t at, std::span<std::uint8_t> chunk) {
        return IVnaIO::ControlRequest{.direction = 0,
                                      .request = 0x0D,
                                      .index = static_cast<std::uint16_t>(at & 0xFFFF),
                                      .value = value,
                                      .buffer = chunk};
    };
    co_return co_await runPaged(build, io, address, buffer, pageSize, progress, std::move(prepare));
}

} // namespace sdk
