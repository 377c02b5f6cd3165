// Reply formats: real numbers, lists, binary blocks and sending in the client's format.
#include "fake_client.h"

#include <dud/core/remote/reply_formats.h>

#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using namespace dud::core;
using dud::automation::ByteOrder;
using dud::automation::DataFormat;

TEST(ReplyFormats, RealNumbers)
{
    struct Case
    {
        double value;
        const char* text;
    };
    const Case cases[] = {{1e9, "+1.0000000000E+09"},
                          {-0.5, "-5.0000000000E-01"},
                          {0.0, "+0.0000000000E+00"},
                          {6e9, "+6.0000000000E+09"},
                          {1.23456789012e-123, "+1.2345678901E-123"},
                          {NAN, "+9.9100000000E+37"},
                          {INFINITY, "+9.9000000000E+37"},
                          {-INFINITY, "-9.9000000000E+37"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatReal(c.value), c.text);
    }
    EXPECT_EQ(formatInteger(42), "42");
    EXPECT_EQ(formatInteger(-7), "-7");
    EXPECT_EQ(formatInteger(true), "1");
    EXPECT_EQ(formatInteger(false), "0");
}

// The fast conversion gives the format library's text for any double.
TEST(ReplyFormats, RealNumbersAsTheFormatLibraryWritesThem)
{
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> bits;
    std::uniform_real_distribution<double> plain(-1e10, 1e10);
    for (int i = 0; i < 200000; ++i) {
        double value = i % 2 ? plain(random) : std::bit_cast<double>(bits(random));
        if (!std::isfinite(value))
            continue;
        SCOPED_TRACE(i);
        ASSERT_EQ(formatReal(value), fmt::format("{:+13.10E}", value));
    }
    for (double value : {0.0, -0.0, 5e-324, -5e-324, 1.7976931348623157e308, 9.99999999995e9, 0.5, 1e-300})
        EXPECT_EQ(formatReal(value), fmt::format("{:+13.10E}", value)) << value;
    // Every decimal exponent around the range of the exact scaling, with values near the halfway
    // points of the eleventh digit and near the powers of ten, where the rounding decides.
    std::uniform_int_distribution<std::uint64_t> mantissa(100000000000ULL, 999999999999ULL);
    for (int exponent = -40; exponent <= 45; ++exponent) {
        for (int i = 0; i < 400; ++i) {
            const std::uint64_t m = i < 200 ? mantissa(random) / 10 * 10 + 5 : mantissa(random);
            const std::string text = fmt::format("{}.{:011d}E{}", m / 100000000000ULL, m % 100000000000ULL, exponent);
            const double value = std::strtod(text.c_str(), nullptr) * (i % 3 ? 1 : -1);
            ASSERT_EQ(formatReal(value), fmt::format("{:+13.10E}", value)) << text;
        }
        for (const char* text : {"9.99999999995", "9.999999999949999", "1", "1.00000000005", "9.9999999999"}) {
            const double value = std::strtod(fmt::format("{}E{}", text, exponent).c_str(), nullptr);
            ASSERT_EQ(formatReal(value), fmt::format("{:+13.10E}", value)) << text << "E" << exponent;
        }
    }
}

TEST(ReplyFormats, Lists)
{
    EXPECT_EQ(formatRealList(std::vector<double>{}), "");
    EXPECT_EQ(formatRealList(std::vector<double>{1, 2, 3}),
              "+1.0000000000E+00,+2.0000000000E+00,+3.0000000000E+00");
    EXPECT_EQ(formatComplexList({{1, -2}}), "+1.0000000000E+00,-2.0000000000E+00");
    EXPECT_EQ(formatComplexList({}), "");
}

// The exact text of a list reply, typed out: sign always written, ten decimals, two or three
// exponent digits, the SCPI values of not-a-number and the infinities, no spaces, no trailing
// comma; the same bytes whether the list is made whole or piece by piece.
TEST(ReplyFormats, ListReplyTextIsPinned)
{
    struct Case
    {
        std::vector<double> values;
        const char* text;
    };
    const Case cases[] = {
        {{0.0, -0.0}, "+0.0000000000E+00,-0.0000000000E+00"},
        {{-1.5, 1234567.891011121}, "-1.5000000000E+00,+1.2345678910E+06"},
        {{6.5467682563e-04, 0.0, -81.25}, "+6.5467682563E-04,+0.0000000000E+00,-8.1250000000E+01"},
        {{1e-300, -2.5e200}, "+1.0000000000E-300,-2.5000000000E+200"},
        {{9.99999999995, 0.1}, "+1.0000000000E+01,+1.0000000000E-01"},
        {{std::nan(""), INFINITY, -INFINITY},
         "+9.9100000000E+37,+9.9000000000E+37,-9.9000000000E+37"},
        {{3e9}, "+3.0000000000E+09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatRealList(c.values), c.text);
        for (const std::size_t size : {std::size_t{1}, std::size_t{20}, std::size_t{65536}}) {
            RealListSource source(c.values);
            std::string out;
            while (source.appendNext(out, size)) {
            }
            EXPECT_EQ(out, c.text) << "pieces of " << size;
        }
    }
}

TEST(ReplyFormats, BlockHeader)
{
    EXPECT_EQ(binaryBlockHeader(0), "#800000000");
    EXPECT_EQ(binaryBlockHeader(800), "#800000800");
    EXPECT_EQ(binaryBlockHeader(99999999), "#899999999");
    EXPECT_EQ(binaryBlockHeader(100000000), "#9100000000"); // 12,500,000 doubles
}

TEST(ReplyFormats, BinaryBlocks)
{
    const std::vector<double> values = {1.0, -2.5};
    const std::string normal = formatBinaryBlock(values, DataFormat::REAL, ByteOrder::NORMal);
    const std::string swapped = formatBinaryBlock(values, DataFormat::REAL, ByteOrder::SWAPped);
    ASSERT_EQ(normal.size(), 10u + 16u);
    EXPECT_EQ(normal.substr(0, 10), "#800000016");
    // 1.0 as a big-endian IEEE double: 3F F0 00 ...
    EXPECT_EQ(static_cast<unsigned char>(normal[10]), 0x3f);
    EXPECT_EQ(static_cast<unsigned char>(normal[11]), 0xf0);
    for (std::size_t v = 0; v < 2; ++v)
        for (std::size_t b = 0; b < 8; ++b)
            EXPECT_EQ(normal[10 + v * 8 + b], swapped[10 + v * 8 + 7 - b]);
    double back = 0;
    std::memcpy(&back, swapped.data() + 18, 8); // this machine is little-endian
    EXPECT_EQ(back, -2.5);

    const std::string single = formatBinaryBlock(values, DataFormat::REAL32, ByteOrder::SWAPped);
    ASSERT_EQ(single.size(), 10u + 8u);
    EXPECT_EQ(single.substr(0, 10), "#800000008");
    float f = 0;
    std::memcpy(&f, single.data() + 14, 4);
    EXPECT_EQ(f, -2.5f);

    const std::string complexBlock =
        formatBinaryBlock(QList<std::complex<double>>{{1, 2}}, DataFormat::REAL, ByteOrder::SWAPped);
    EXPECT_EQ(complexBlock.substr(0, 10), "#800000016");
}

// An empty block is its header alone, in every format and byte order, whether its values come
// from an empty list that holds no storage at all, an empty run over storage, or a run given as
// a null pointer: nothing is read or copied from where the values would be.
TEST(ReplyFormats, EmptyBlocksAreTheirHeaderAlone)
{
    const std::vector<double> none;
    const std::vector<double> some{1.0, 2.0};
    const QList<double> emptyList;
    struct Case
    {
        const char* label;
        RealRun run;
    };
    const Case cases[] = {
        {"empty vector", RealRun(none)},
        {"empty list", RealRun(emptyList)},
        {"default run", RealRun()},
        {"null pointer with a stride", RealRun(nullptr, 0, 2)},
        {"no values of storage", RealRun(some.data(), 0, 1)},
    };
    for (const Case& c : cases) {
        for (const DataFormat format : {DataFormat::REAL, DataFormat::REAL32}) {
            for (const ByteOrder order : {ByteOrder::NORMal, ByteOrder::SWAPped}) {
                SCOPED_TRACE(testing::Message() << c.label << (format == DataFormat::REAL ? ", REAL" : ", REAL32")
                                                << (order == ByteOrder::NORMal ? ", normal" : ", swapped"));
                BinaryBlockSource source(c.run, format, order);
                EXPECT_EQ(source.totalSize(), 10u);
                std::string out = "x";
                EXPECT_FALSE(source.appendNext(out, 65536));
                EXPECT_EQ(out, "x#800000000");
                EXPECT_FALSE(source.appendNext(out, 65536)); // nothing more, and nothing added
                EXPECT_EQ(out, "x#800000000");
            }
        }
    }
    EXPECT_EQ(formatBinaryBlock(std::span<const double>(), DataFormat::REAL, ByteOrder::SWAPped), "#800000000");
    EXPECT_EQ(formatBinaryBlock(QList<std::complex<double>>(), DataFormat::REAL, ByteOrder::SWAPped), "#800000000");
    EXPECT_EQ(formatBinaryBlock(QList<std::complex<double>>(), DataFormat::REAL32, ByteOrder::NORMal), "#800000000");
}

// Blocks of eight-byte reals from plain runs and from every other value of a list of pairs, in
// both byte orders, for counts on both sides of the steps of four values that fast processors
// take: each value's bytes as the reference writes them one by one. The pairs' list ends with the
// last value taken, so a read beyond it would be one past the list.
TEST(ReplyFormats, BlocksOfPlainAndStridedRuns)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    for (const std::size_t count : {0, 1, 3, 4, 5, 7, 8, 9, 12, 13, 1001}) {
        for (const std::size_t stride : {1, 2, 3}) {
            std::vector<double> storage(count == 0 ? 0 : (count - 1) * stride + 1);
            for (double& v : storage)
                v = value(random);
            const RealRun run(storage.data(), count, stride);
            for (const ByteOrder order : {ByteOrder::NORMal, ByteOrder::SWAPped}) {
                SCOPED_TRACE(testing::Message() << count << " values, stride " << stride
                                                << (order == ByteOrder::NORMal ? ", normal" : ", swapped"));
                std::string expected = binaryBlockHeader(8 * count);
                for (std::size_t i = 0; i < count; ++i) {
                    char bytes[8];
                    std::memcpy(bytes, &storage[i * stride], 8);
                    if (order == ByteOrder::NORMal)
                        std::reverse(bytes, bytes + 8);
                    expected.append(bytes, 8);
                }
                BinaryBlockSource source(run, DataFormat::REAL, order);
                std::string out;
                while (source.appendNext(out, 65536)) {
                }
                EXPECT_EQ(out, expected);
            }
        }
    }
}

TEST(ReplyFormats, PiecesJoinToTheWholeReply)
{
    // A reply made piece by piece, in pieces of any size, has exactly the bytes of the reply
    // made whole: separators between pieces, three-digit exponents and the SCPI special values.
    std::vector<double> values;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-320, 308);
    for (int i = 0; i < 3000; ++i)
        values.push_back((i % 2 ? -1 : 1) * std::pow(10.0, exponent(random)));
    values.insert(values.begin() + 5, {0.0, -0.0, std::nan(""), INFINITY, -INFINITY, 1e-310, 1e300});
    for (const std::size_t size : {std::size_t{1}, std::size_t{17}, std::size_t{18}, std::size_t{19},
                                   std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE(size);
        const auto joined = [size](auto&& source) {
            std::string out;
            int pieces = 0;
            bool more = true;
            while (more) {
                const std::size_t before = out.size();
                more = source.appendNext(out, size);
                EXPECT_TRUE(!more || out.size() > before) << "a piece that is not the last is never empty";
                ++pieces;
            }
            return std::make_pair(out, pieces);
        };
        const auto [text, textPieces] = joined(RealListSource(values));
        EXPECT_EQ(text, formatRealList(values));
        if (size < 1000) {
            EXPECT_GT(textPieces, 10);
        }
        EXPECT_EQ(joined(RealListSource(std::span<const double>())).first, "");
        for (const DataFormat format : {DataFormat::REAL, DataFormat::REAL32})
            for (const ByteOrder order : {ByteOrder::NORMal, ByteOrder::SWAPped})
                EXPECT_EQ(joined(BinaryBlockSource(values, format, order)).first,
                          formatBinaryBlock(values, format, order));
        EXPECT_EQ(joined(BinaryBlockSource({}, DataFormat::REAL, ByteOrder::NORMal)).first, "#800000000");
    }
    // The whole list made by hand from the single numbers.
    std::string expected;
    for (std::size_t i = 0; i < values.size(); ++i)
        expected += (i ? "," : "") + formatReal(values[i]);
    EXPECT_EQ(formatRealList(values), expected);
}

// Long lists are formatted piece by piece on the sending thread: the same bytes as the list
// made whole, for counts around the sizes of the pieces and for values taken with a stride; a
// list completes while every pool thread is busy; a source given up after its first piece
// leaves nothing behind that still reads its values, so that they may go right after.
TEST(ReplyFormats, LongListsJoinToTheWholeReply)
{
    const auto joined = [](RealListSource&& source) {
        std::string out;
        while (source.appendNext(out, 65536)) {
        }
        return out;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    // A piece of 65,536 bytes takes 3,856 values.
    for (const std::size_t count : {std::size_t{3855}, std::size_t{3856}, std::size_t{3857}, std::size_t{4096},
                                    std::size_t{7712}, std::size_t{7713}, std::size_t{10241}, std::size_t{20002}}) {
        SCOPED_TRACE(count);
        std::vector<double> values(count);
        for (double& v : values)
            v = value(random);
        values[count / 2] = std::nan("");
        EXPECT_EQ(joined(RealListSource(values)), formatRealList(values));
        std::vector<double> everyOther;
        for (std::size_t i = 0; i < count; i += 2)
            everyOther.push_back(values[i]);
        EXPECT_EQ(joined(RealListSource(RealRun(values.data(), (count + 1) / 2, 2))), formatRealList(everyOther));
    }

    std::vector<double> values(20002, 0.5);
    {
        // Every pool thread is held by other work: the reply does not wait for any of them.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        for (int i = 0; i < threads; ++i)
            pool->start([&] {
                started.release();
                release.acquire();
            });
        started.acquire(threads);
        EXPECT_EQ(joined(RealListSource(values)), formatRealList(values));
        release.release(threads);
        pool->waitForDone();
    }
    for (int round = 0; round < 20; ++round) {
        auto owned = std::make_unique<std::vector<double>>(values);
        {
            RealListSource source(*owned);
            std::string first;
            EXPECT_TRUE(source.appendNext(first, 65536));
        }
        owned.reset(); // no piece is made from them any more
    }
}

TEST(ReplyFormats, SendInTheClientsFormat)
{
    dud::automation::ScpiCommands commands;
    dud::test::FakeClient client(commands);
    sendRealData(&client, std::vector<double>{0.5});
    EXPECT_EQ(client.lastReply(), "+5.0000000000E-01");
    sendRealData(&client, std::vector<double>{});
    EXPECT_EQ(client.lastReply(), "");
    client.format.format = DataFormat::REAL;
    sendRealData(&client, std::vector<double>{});
    EXPECT_EQ(client.lastReply(), "#800000000");
    sendComplexData(&client, {{1, 2}, {3, 4}});
    EXPECT_EQ(client.lastReply().size(), 10u + 32u);
    client.format.format = DataFormat::REAL32;
    sendRealData(&client, QList<double>{1, 2, 3});
    EXPECT_EQ(client.lastReply().substr(0, 10), "#800000012");
}

} // namespace
