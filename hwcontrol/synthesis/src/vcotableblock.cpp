#include <sdk/errorcategories.h>
#include <sdk/utils/crc.h>
#include <sdk/vcotableblock.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>
#include <cmath>

namespace sdk {

asio::awaitable<std::expected<VcoTableBlock, std::error_code>>
readVcoTableBlock(IVnaBinaryMemory& memory, std::uint16_t block, std::uint16_t offset)
{
    std::array<std::uint8_t, 12> head{};
    if (auto error = co_await memory.readArea(block, offset, head))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(head.data(), 8))
        co_return std::unexpected(utils::crc::make_error_code(1));
    VcoTableBlock result;
    std::copy_n(head.begin(), 8, result.header.begin());
    const auto count = static_cast<std::uint16_t>(head[6] | head[7] << 8);
    if (result.version() != 1 || count < 2 || count > kVcoTableMaxCount)
        co_return std::unexpected(makeGeneralErrorCode(2));
    if (std::size_t{offset} + 12 + 2 * std::size_t{count} + 4 > 0x10000)
        co_return std::unexpected(makeGeneralErrorCode(2));
    std::vector<std::uint8_t> body(2 * std::size_t{count} + 4);
    if (auto error = co_await memory.readArea(block, static_cast<std::uint16_t>(offset + 12), body))
        co_return std::unexpected(error);
    if (!utils::crc::checkCrc32(body.data(), 2 * std::uint32_t{count}))
        co_return std::unexpected(utils::crc::make_error_code(1));
    result.values.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        result.values[i] = static_cast<std::uint16_t>(body[2 * i] | body[2 * i + 1] << 8);
    co_return result;
}

double findVcoSegment(double x, std::span<const KeyValue> table)
{
    if (table.empty())
        return 0.0;
    const auto upper = std::find_if(table.begin(), table.end(), [x](const KeyValue& p) { return !(p.key < x); });
    if (upper == table.begin())
        return upper->value;
    if (upper == table.end())
        return table.back().value;
    const KeyValue& a = *(upper - 1);
    const KeyValue& b = *upper;
    return a.value + (b.value - a.value) * (x - a.key) / (b.key - a.key);
}

std::int32_t lookupStep(double x, std::span<const KeyValue> table)
{
    if (table.empty())
        return 0;
    const auto above = std::find_if(table.begin(), table.end(), [x](const KeyValue& p) { return p.key > x; });
    const double v = above == table.begin() ? table.front().value : (above - 1)->value;
    if (std::isnan(v))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483647.0, 2147483647.0));
}

} // namespace sdk
