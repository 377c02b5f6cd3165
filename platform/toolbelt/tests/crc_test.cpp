#include <sdk/utils/crc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace sdk::utils;

TEST(Crc32, MatchesTheStandardCheckValueAndItsTrailer)
{
    const char* text = "123456789";
    EXPECT_EQ(crc::calculateCrc32(text, 9), 0xCBF43926u);
    EXPECT_EQ(crc::calculateCrc32(text, 0), 0u);

    std::vector<std::uint8_t> block(text, text + 9);
    const std::uint32_t value = crc::calculateCrc32(block.data(), 9);
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    EXPECT_TRUE(crc::checkCrc32(block.data(), 9));
    block[3] ^= 1;
    EXPECT_FALSE(crc::checkCrc32(block.data(), 9));

    const std::error_code error = crc::make_error_code(1);
    EXPECT_EQ(error, crc::make_error_code(crc::CrcError::Mismatch));
    EXPECT_STREQ(error.category().name(), "crc");
    EXPECT_EQ(error.message(), "CRC mismatch");
}
