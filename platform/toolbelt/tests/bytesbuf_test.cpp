// The stream buffers over fixed byte ranges.
#include <sdk/utils/bytesbuf.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

using sdk::utils::readbytesbuf;
using sdk::utils::writebytesbuf;

// Six bytes hold "abcd" plus two more, so the write of "efg" stores 'e' and 'f' and is then
// refused. written() counts what was stored, not what was asked for.
TEST(ByteStreamBuffers, WritesFailPastTheEndAndKeepWhatFit)
{
    std::array<unsigned char, 6> bytes{};
    writebytesbuf<unsigned char> buf(bytes);
    std::ostream out(&buf);
    out.write("abcd", 4);
    EXPECT_TRUE(out.good());
    out.write("efg", 3); // one byte too many
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(buf.written(), 6u);
    EXPECT_EQ(bytes[4], 'e');
    EXPECT_EQ(bytes[5], 'f');

    // Seeking inside the range, then writing over.
    out.clear();
    // A failed stream ignores seeks, so the state has to be cleared before this call can move the
    // put position.
    EXPECT_TRUE(out.seekp(1));
    out.put('Z');
    EXPECT_TRUE(out.good());
    EXPECT_EQ(bytes[1], 'Z');
    EXPECT_FALSE(out.seekp(7)); // outside
}

TEST(ByteStreamBuffers, ReadsFailPastTheEnd)
{
    const std::array<unsigned char, 5> bytes{1, 2, 3, 4, 5};
    readbytesbuf<unsigned char> buf(bytes);
    std::istream in(&buf);
    std::array<char, 3> got{};
    in.read(got.data(), 3);
    EXPECT_TRUE(in.good());
    EXPECT_EQ(got[2], 3);
    EXPECT_EQ(buf.remaining(), 2u);
    // The short read still delivers its two bytes: gcount() reports them although the stream sets
    // both eofbit and failbit.
    in.read(got.data(), 3); // only two are left
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(in.gcount(), 2);

    in.clear();
    EXPECT_TRUE(in.seekg(4));
    EXPECT_EQ(in.get(), 5);
    // Reading at the end sets failbit again, which is why another clear() comes before the last
    // seek. Offset 6 then fails on its own account, being beyond the five bytes.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    EXPECT_FALSE(in.seekg(6));
}

// An empty range: the first byte already fails.
TEST(ByteStreamBuffers, AnEmptyRangeFailsAtOnce)
{
    std::array<unsigned char, 0> none{};
    writebytesbuf<unsigned char> w(none);
    std::ostream out(&w);
    out.put('x');
    EXPECT_TRUE(out.fail());
    readbytesbuf<unsigned char> r{std::span<const unsigned char>(none)};
    std::istream in(&r);
    in.get();
    EXPECT_TRUE(in.fail());
}
