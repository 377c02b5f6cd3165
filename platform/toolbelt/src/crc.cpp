/*
 * Computes CRC-32 a byte at a time through a 256-entry table built at compile time, and supplies
 * the error category for mismatches. Both checksum functions share the table and the loop step,
 * differing only in how the register starts and ends.
 */
#include <sdk/utils/crc.h>

#include <array>
#include <string>

namespace sdk::utils::crc {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Entry 128 shifts down to 1 in seven rounds; the eighth drops that bit and leaves
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = makeTable();

class CrcCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "crc"; }
    std::string message(int value) const override
    {
        return value == 1 ? "CRC mismatch" : "Unknown CRC error";
    }
};

} // namespace

std::uint32_t calculateCrc32(const std::uint8_t* data, std::uint32_t length)
{
    // For length 0 the two inversions cancel and the result is 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < length; ++i)
        c = kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool checkCrc32(const std::uint8_t* data, std::uint32_t length)
{
    const std::uint8_t* stored = data + length;
    // Stored bytes 78 56 34 12 give 0x12345678 on any host. Widening before the shift keeps the
    // top byte out of a signed int's sign bit.
    const std::uint32_t value = std::uint32_t(stored[0]) | std::uint32_t(stored[1]) << 8 |
                                std::uint32_t(stored[2]) << 16 | std::uint32_t(stored[3]) << 24;
    return value == calculateCrc32(data, length);
}

const std::error_category& crc_category()
{
    // Error codes compare categories by address, so there must be a single instance.
    static const CrcCategory category;
    return category;
}

std::error_code make_error_code(CrcError error)
{
    return {static_cast<int>(error), crc_category()};
}

std::error_code make_error_code(int value)
{
    // Accepts any number: 0 yields a code that tests as no error.
    return {value, crc_category()};
}

} // namespace sdk::utils::crc

namespace sdk::utils::legacy {

std::uint32_t crc32(std::uint32_t start, const std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t c = start;
    for (std::uint32_t i = 0; i < length; ++i)
        c = crc::kTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c;
}

} // namespace sdk::utils::legacy
