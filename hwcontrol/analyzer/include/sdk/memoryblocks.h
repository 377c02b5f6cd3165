// Readers of the CRC-protected and versioned blocks in the analyzer's memory.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <system_error>
#include <vector>

namespace sdk {

namespace utils {
class IProgressReport;
}
class IVnaBinaryMemory;

struct MemoryRegion
{
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct VersionedBlock
{
    std::vector<std::uint64_t> values;
    std::uint32_t header = 0; // magic in the low half, version in the high half
    std::uint16_t count = 0;
};

using BlockResult = std::expected<std::vector<std::uint8_t>, std::error_code>;
using VersionedBlockResult = std::expected<VersionedBlock, std::error_code>;

inline constexpr std::uint16_t kVersionedBlockMagic = 0x9547;
inline constexpr std::uint16_t kVersionedBlockVersion = 1;
inline constexpr std::uint16_t kVersionedBlockMaxCount = 125;

asio::awaitable<BlockResult> readCrcProtectedRegion(IVnaBinaryMemory* memory, const MemoryRegion& region,
                                                    utils::IProgressReport* progress);
asio::awaitable<BlockResult> readCrcProtectedBlock(IVnaBinaryMemory* memory, utils::IProgressReport* progress,
                                                   std::uint32_t address, std::uint32_t size);
asio::awaitable<VersionedBlockResult> readVersionedBlock(IVnaBinaryMemory* memory, std::uint32_t address);
void makeCrcErrorResult(VersionedBlockResult& result, int value);

} // namespace sdk
