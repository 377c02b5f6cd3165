/*
 * Pins two CRC-32 routines to known results. The block routine is checked against fixed vectors
 * and through a round trip in which the test appends the checksum behind the data, verifies it and
 * then damages one bit. The running routine takes a start value and returns one that can be fed to
 * the next call, so cutting the input anywhere must not change the result.
 */
#include <sdk/utils/crc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace sdk::utils;

TEST(Crc32, MatchesTheStandardCheckValueAndItsTrailer)
{
    const char* text = "123456789";
    EXPECT_EQ(crc::calculateCrc32(text, 9), 0xCBF43926u);
    // No data gives 0, because the initial and the final inversion cancel out.
    EXPECT_EQ(crc::calculateCrc32(text, 0), 0u);

    std::vector<std::uint8_t> block(text, text + 9);
    const std::uint32_t value = crc::calculateCrc32(block.data(), 9);
    // The trailer is stored lowest byte first: 0xCBF43926 becomes 26 39 F4 CB. The length given to
    // checkCrc32() excludes these four bytes, so the buffer must reach four bytes past it.
    for (int i = 0; i < 4; ++i)
        block.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    EXPECT_TRUE(crc::checkCrc32(block.data(), 9));
    // Turns '4' (0x34) into '5' (0x35) and leaves the trailer alone; a CRC detects any single
    // flipped bit.
    block[3] ^= 1;
    EXPECT_FALSE(crc::checkCrc32(block.data(), 9));

    const std::error_code error = crc::make_error_code(1);
    EXPECT_EQ(error, crc::make_error_code(crc::CrcError::Mismatch));
    EXPECT_STREQ(error.category().name(), "crc");
    EXPECT_EQ(error.message(), "CRC mismatch");
}

// Values of Python's zlib.crc32 (the same reflected CRC-32) for a table of inputs.
TEST(Crc32, EqualsZlibOnATableOfVectors)
{
    std::vector<std::uint8_t> ramp(256);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    struct Case
    {
        std::vector<std::uint8_t> data;
        std::uint32_t expected;
    };
    for (const Case& c : std::vector<Case>{{{}, 0x00000000u},
                                           {{'a'}, 0xE8B7BE43u},
                                           {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xCBF43926u},
                                           {{fox.begin(), fox.end()}, 0x414FA339u},
                                           {ramp, 0x29058C73u},
                                           {std::vector<std::uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
                                           {std::vector<std::uint8_t>(4, 0x00), 0x2144DF1Cu}}) {
        SCOPED_TRACE(c.data.size());
        // The first case passes length 0 with the data() of an empty vector, which may be null.
        EXPECT_EQ(crc::calculateCrc32(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.expected);
    }
}

// The running checksum: zlib.crc32 without its inversions (~zlib.crc32(data, ~start)); pieces chain.
TEST(LegacyCrc32, RunsWithoutInversionAndChains)
{
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(legacy::crc32(0, digits, 9), 0x2DFD2D88u);
    const std::uint8_t floats[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40}; // 1.0f, 2.0f
    EXPECT_EQ(legacy::crc32(0, floats, 8), 0x4B1D7A1Fu);
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(legacy::crc32(0x12345678u, abc, 3), 0x5DD2AF4Du);
    // With no bytes the start value comes back untouched, which the chaining below relies on.
    EXPECT_EQ(legacy::crc32(0x12345678u, abc, 0), 0x12345678u);
    // Cuts 0 and 9 make the first or the second piece empty.
    for (std::uint32_t cut = 0; cut <= 9; ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(legacy::crc32(legacy::crc32(0, digits, cut), digits + cut, 9 - cut), 0x2DFD2D88u);
    }
}
