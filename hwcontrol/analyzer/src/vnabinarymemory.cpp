#include <sdk/errorcategories.h>
#include <sdk/ivnaio.h>
#include <sdk/vnabinarymemory.h>

namespace sdk {

VnaBinaryMemory::VnaBinaryMemory(IVnaIO* io, std::function<void()> callback)
    : m_io(io), m_callback(std::move(callback))
{}

asio::awaitable<std::error_code> VnaBinaryMemory::read(std::uint32_t start, std::span<std::uint8_t> buffer,
                                                       utils::IProgressReport* progress)
{
    if (!m_io)
        co_return makeGeneralErrorCode(6);
    const auto total = static_cast<std::uint32_t>(buffer.size());
    if (progress)
        progress->progressChanged({total, 0});
    std::uint32_t done = 0;
    while (done < total) {
        const std::uint32_t address = start + done;
        const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            (std::uint64_t{address} / kChunkSize + 1) * kChunkSize, std::uint64_t{start} + total));
        const std::uint32_t length = end - address;
        if (auto error = co_await m_io->controlRequest({.direction = 0,
                                                        .request = 0x03,
                                                        .index = static_cast<std::uint16_t>(address & 0xFFFF),
                                                        .value = static_cast<std::uint16_t>(address >> 16),
                                                        .buffer = buffer.subspan(done, length)}))
            co_return error;
        done += length;
        if (progress)
            progress->progressChanged({total, done});
    }
    co_return std::error_code{};
}

asio::awaitable<std::error_code> VnaBinaryMemory::readArea(std::uint16_t area, std::uint16_t offset,
                                                           std::span<std::uint8_t> buffer)
{
    if (!m_io)
        co_return makeGeneralErrorCode(6);
    // The offset is 16 bits wide: a read that would run past the area's 64 KiB is refused before any transfer.
    if (std::size_t{offset} + buffer.size() > 0x10000)
        co_return makeGeneralErrorCode(2);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::uint32_t address = offset + static_cast<std::uint32_t>(done);
        const std::size_t length =
            std::min<std::size_t>((address / kAreaChunkSize + 1) * kAreaChunkSize - address, buffer.size() - done);
        if (auto error = co_await m_io->controlRequest({.direction = 0,
                                                        .request = 0x0D,
                                                        .index = static_cast<std::uint16_t>(address),
                                                        .value = area,
                                                        .buffer = buffer.subspan(done, length)}))
            co_return error;
        done += length;
    }
    co_return std::error_code{};
}

} // namespace sdk
