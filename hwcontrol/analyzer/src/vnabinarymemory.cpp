#include <sdk/errorcategories.h>
#include <sdk/flashwriteenable.h>
#include <sdk/ivnaio.h>
#include <sdk/vnabinarymemory.h>

namespace sdk {

namespace {

IVnaIO::ControlRequest memoryReadRequest(std::uint32_t address, std::span<std::uint8_t> chunk)
{
    return {.direction = 0,
            .request = 0x03,
            .index = static_cast<std::uint16_t>(address & 0xFFFF),
            .value = static_cast<std::uint16_t>(address >> 16),
            .buffer = chunk};
}

IVnaIO::ControlRequest memoryWriteRequest(std::uint32_t address, std::span<std::uint8_t> chunk)
{
    return {.direction = 1,
            .request = 0x05,
            .index = static_cast<std::uint16_t>(address & 0xFFFF),
            .value = static_cast<std::uint16_t>(address >> 16),
            .data = chunk};
}

} // namespace

VnaBinaryMemory::VnaBinaryMemory(IVnaIO* io, ChunkPreparation beforeWriteChunk)
    : m_io(io), m_beforeWriteChunk(std::move(beforeWriteChunk))
{}

asio::awaitable<std::error_code> VnaBinaryMemory::write(std::uint32_t address, std::span<const std::uint8_t> data,
                                                        utils::IProgressReport* progress)
{
    // The chunks only go out as request data; the span is never written through.
    const std::span<std::uint8_t> chunks(const_cast<std::uint8_t*>(data.data()), data.size());
    co_return co_await pagedTransfer(&memoryWriteRequest, m_io, address, chunks, kChunkSize, progress,
                                     m_beforeWriteChunk);
}

asio::awaitable<std::error_code> VnaBinaryMemory::read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                                       utils::IProgressReport* progress)
{
    co_return co_await pagedTransfer(&memoryReadRequest, m_io, address, buffer, kChunkSize, progress, {});
}

asio::awaitable<std::error_code> VnaBinaryMemory::readArea(std::uint16_t area, std::uint16_t offset,
                                                           std::span<std::uint8_t> buffer)
{
    if (!m_io)
        co_return makeGeneralErrorCode(6);
    // The address is 16 bits wide: a read that would run past the bank's 64 KiB is refused before any transfer.
    if (std::size_t{offset} + buffer.size() > 0x10000)
        co_return makeGeneralErrorCode(2);
    co_return co_await pagedValueRead(area, m_io, offset, buffer, kAreaChunkSize, nullptr, {});
}

ChunkPreparation flashWriteEnableStep()
{
    return [](IVnaIO* io) -> asio::awaitable<std::error_code> {
        co_return co_await io->controlRequest({.direction = 1,
                                               .request = flash::kWriteEnableRequest,
                                               .index = flash::kWriteEnableIndex,
                                               .value = flash::kWriteEnableValue});
    };
}

bool needsKeepAlive(Model model)
{
    return model == Model("zuvi371");
}

bool needsZeroLengthPackets(Model model)
{
    return model == Model("zuvi371") || model == Model("vi4817");
}

} // namespace sdk
