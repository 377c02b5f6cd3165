#include <sdk/errorcategories.h>
#include <sdk/memoryblocks.h>
#include <sdk/utils/crc.h>
#include <sdk/utils/littleendian.h>
#include <sdk/vnabinarymemory.h>

namespace sdk {

void makeCrcErrorResult(VersionedBlockResult& result, int value)
{
    result = std::unexpected(utils::crc::make_error_code(value));
}

asio::awaitable<BlockResult> readCrcProtectedRegion(IVnaBinaryMemory* memory, const MemoryRegion& region,
                                                    utils::IProgressReport* progress)
{
    co_return co_await readCrcProtectedBlock(memory, progress, region.address, region.size);
}

asio::awaitable<BlockResult> readCrcProtectedBlock(IVnaBinaryMemory* memory, utils::IProgressReport* progress,
                                                   std::uint32_t address, std::uint32_t size)
{
    std::vector<std::uint8_t> buffer(std::size_t{size} + 4, 0);
    if (auto error = co_await memory->read(address, buffer, progress))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(buffer.data(), size))
        co_return std::unexpected(utils::crc::make_error_code(1));
    buffer.resize(size);
    co_return buffer;
}

asio::awaitable<VersionedBlockResult> readVersionedBlock(IVnaBinaryMemory* memory, std::uint32_t address)
{
    std::vector<std::uint8_t> header(10, 0);
    if (auto error = co_await memory->read(address, header, nullptr))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(header.data(), 6))
        co_return std::unexpected(utils::crc::make_error_code(1));
    const auto magic = static_cast<std::uint16_t>(utils::readLittleEndian(header.data(), 2));
    const auto version = static_cast<std::uint16_t>(utils::readLittleEndian(header.data() + 2, 2));
    const auto count = static_cast<std::uint16_t>(utils::readLittleEndian(header.data() + 4, 2));
    if (magic != kVersionedBlockMagic || version != kVersionedBlockVersion || count == 0 ||
        count > kVersionedBlockMaxCount)
        co_return std::unexpected(makeGeneralErrorCode(2));
    std::vector<std::uint8_t> payload(std::size_t{count} * 8 + 4, 0);
    if (auto error = co_await memory->read(address + 10, payload, nullptr))
        co_return std::unexpected(error);
    VersionedBlockResult result;
    if (!utils::crc::checkCrc32(payload.data(), std::uint32_t{count} * 8)) {
        makeCrcErrorResult(result, 1);
        co_return result;
    }
    VersionedBlock block;
    block.values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        block.values.push_back(std::uint64_t{utils::readLittleEndian(payload.data() + 8 * i, 4)} |
                               std::uint64_t{utils::readLittleEndian(payload.data() + 8 * i + 4, 4)} << 32);
    block.header = utils::readLittleEndian(header.data(), 4);
    block.count = count;
    co_return block;
}

} // namespace sdk
