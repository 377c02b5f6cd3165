// A reflectometer's binary memory for the power-module tests: erased bytes the test lays regions into field by
// field, every read logged, writes and area reads refused.
#pragma once

#include <sdk/errorcategories.h>
#include <sdk/utils/crc.h>
#include <sdk/vnabinarymemory.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace sdk::testing {

class StoredReflectMemory : public IVnaBinaryMemory
{
public:
    explicit StoredReflectMemory(std::size_t size) : bytes(size, 0xFF) {}

    std::vector<std::uint8_t> bytes;
    // Address and length of every read, in order.
    std::vector<std::pair<std::uint32_t, std::size_t>> reads;

    asio::awaitable<std::error_code> write(std::uint32_t, std::span<const std::uint8_t>,
                                           utils::IProgressReport*) override
    {
        co_return makeGeneralErrorCode(6);
    }
    asio::awaitable<std::error_code> read(std::uint32_t address, std::span<std::uint8_t> buffer,
                                          utils::IProgressReport*) override
    {
        reads.emplace_back(address, buffer.size());
        if (std::uint64_t{address} + buffer.size() > bytes.size())
            co_return makeGeneralErrorCode(7);
        std::copy_n(bytes.begin() + address, buffer.size(), buffer.begin());
        co_return std::error_code{};
    }
    asio::awaitable<std::error_code> readArea(std::uint16_t, std::uint16_t, std::span<std::uint8_t>) override
    {
        co_return makeGeneralErrorCode(6);
    }
    template <typename T> void put(std::size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
    void putCrc(std::size_t from, std::size_t length)
    {
        put(from + length, utils::crc::calculateCrc32(bytes.data() + from, static_cast<std::uint32_t>(length)));
    }
    // A stored one-port table of `records` records at `at` (record j at (j + 1) GHz, Er0 = base + j); returns
    // its size with the CRC.
    std::uint32_t table(std::size_t at, int records, double base)
    {
        put<std::int32_t>(at + 68, 1);
        put<std::int32_t>(at + 72, 0);
        put<std::int32_t>(at + 78, records);
        for (int j = 0; j < records; ++j) {
            const std::size_t r = at + 82 + 136 * static_cast<std::size_t>(j);
            for (std::size_t v = 0; v < 17; ++v)
                put(r + 8 * v, 0.0);
            put(r, 1000.0 * (j + 1));
            put(r + 8, base + j);
        }
        putCrc(at, 82 + 136 * static_cast<std::size_t>(records));
        return 82 + 136 * static_cast<std::uint32_t>(records) + 4;
    }
};

} // namespace sdk::testing
