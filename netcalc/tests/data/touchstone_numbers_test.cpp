// The fast number paths of the Touchstone reader and writer against the standard conversions
// they stand in for: the same doubles from the same tokens, the same text from the same doubles.
#include "touchstonenumbers.h"
#include "touchstoneparser.h"
#include "touchstonescan.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace dud::touchstone;

bool standardDouble(const std::string& token, double& value)
{
    const char* begin = token.data() + (token.starts_with('+') ? 1 : 0);
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr == end;
}

// What may follow a number inside a data line: blanks, a line break, a comment.
constexpr std::string_view followers[] = {" ", "\t", "\r\n", "\n", "!1", "  \t-1.5"};

// Reads the token as the reader meets it inside a line: more bytes of the file after it (which
// lets the scanner look ahead), the line going on or ending after it. False when the token is
// not read as one number up to its end.
bool readInLine(const std::string& token, std::string_view follower, double& value)
{
    // Digits after the line, where a scanner that looked too far would take them for the
    // token's.
    const std::string text = token + std::string(follower) + std::string(80, '7');
    const char* begin = text.data();
    const char* tokenEnd = begin + token.size();
    const char* lineEnd = follower.starts_with('!') ? tokenEnd : tokenEnd + follower.size();
    bool ok = false;
    const char* stop = parser::parseTokenInline(begin, lineEnd, begin + text.size(), value, ok);
    return ok && stop == tokenEnd;
}

// The token read alone and inside a line (after `follower`) gives std::from_chars's double.
void expectStandardValue(const std::string& token, std::string_view follower)
{
    double expected = 0;
    double alone = 0;
    double inLine = 0;
    ASSERT_TRUE(standardDouble(token, expected)) << token;
    ASSERT_TRUE(parser::parseNumber(token, alone)) << token;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(alone), std::bit_cast<std::uint64_t>(expected)) << token;
    ASSERT_TRUE(readInLine(token, follower, inLine)) << token;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(inLine), std::bit_cast<std::uint64_t>(expected)) << token;
}

std::string standardScientific(double x)
{
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 11).ptr;
    std::string text(buffer, end);
    text[text.find('e')] = 'E';
    return text;
}

TEST(TouchstoneNumbers, ReaderMatchesFromChars)
{
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    const char* formats[] = {"%.11E", "%.17g", "%.6f", "%g", "%.3e", "%.15f", "%.0f", "%.19g", "%.25f"};
    for (int i = 0; i < 200000; ++i) {
        const double x = unit(random) * std::pow(10.0, exponent(random));
        char token[96];
        std::snprintf(token, sizeof token, formats[i % std::size(formats)], x);
        expectStandardValue(token, followers[i % std::size(followers)]);
    }
    // Shortest round-trip forms (up to 17 digits, as Python writes them) and 17- to 19-digit
    // mantissas at exponents the fast paths take, near halfway points included.
    std::uniform_int_distribution<std::uint64_t> mantissas(1, 9999999999999999999ULL);
    std::uniform_int_distribution<int> small(-22, 22);
    for (int i = 0; i < 200000; ++i) {
        char token[96];
        const double x = unit(random) * std::pow(10.0, exponent(random) / 4);
        *std::to_chars(token, token + sizeof token, x).ptr = '\0';
        const std::string_view follower = followers[i % std::size(followers)];
        expectStandardValue(token, follower);

        // 19 significant digits near the halfway point between x and its neighbour, and any
        // 19-digit mantissa with an exponent the fast paths take.
        const long double halfway = (static_cast<long double>(x) + std::nextafter(x, 2.0 * x)) / 2;
        std::snprintf(token, sizeof token, "%.18Le", halfway);
        expectStandardValue(token, follower);
        std::snprintf(token, sizeof token, "%llue%d", static_cast<unsigned long long>(mantissas(random)),
                      small(random));
        expectStandardValue(token, follower);
    }
    const struct
    {
        const char* token;
        bool number;
        double value;
    } edges[] = {
        {"0", true, 0},
        {"-0.0", true, -0.0},
        {"+.5", true, 0.5},
        {"5.", true, 5},
        {"1e5", true, 1e5},
        {"1E+09", true, 1e9},
        {"9007199254740993", true, 9007199254740992.0},
        {"1e-400", false, 0},
        {"1e400", false, 0},
        {"inf", true, INFINITY},
        {"-INF", true, -INFINITY},
        {"infinity", false, 0},
        {"1,5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
        {"1.2.3", false, 0},
        {"12a", false, 0},
        {"00000000000000000000000001.5", true, 1.5},
    };
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.token);
        double value = 0;
        EXPECT_EQ(parser::parseNumber(edge.token, value), edge.number);
        if (edge.number) {
            EXPECT_EQ(value, edge.value);
        }
    }
    double nan = 0;
    EXPECT_TRUE(parser::parseNumber("nan", nan));
    EXPECT_TRUE(std::isnan(nan));
}

// Every decimal exponent on both sides of the multiplying path's range, mantissas of 1 to 19
// digits, and numbers exactly halfway between two doubles (where rounding goes to even), as
// integers and as decimal fractions.
TEST(TouchstoneNumbers, ScalingMatchesFromCharsAtEveryExponent)
{
    std::mt19937_64 random(29);
    std::size_t checked = 0;
    auto check = [&checked](const char* token) {
        expectStandardValue(token, followers[checked++ % std::size(followers)]);
    };
    char token[64];
    for (int exponent = -32; exponent <= 60; ++exponent) {
        for (int digits = 1; digits <= 19; ++digits) {
            for (int i = 0; i < 40; ++i) {
                const std::uint64_t limit = digits == 19 ? 9999999999999999999ULL : 0;
                std::uint64_t mantissa =
                    random() % (limit ? limit : static_cast<std::uint64_t>(std::pow(10, digits)));
                std::snprintf(token, sizeof token, "%llue%d", static_cast<unsigned long long>(mantissa + 1),
                              exponent);
                check(token);
                std::snprintf(token, sizeof token, "-%llu.%llue%d",
                              static_cast<unsigned long long>(mantissa / 10 + 1),
                              static_cast<unsigned long long>(mantissa % 10), exponent);
                check(token);
            }
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // (2m + 1)·2^k with m of 53 bits lies halfway between two doubles.
        const std::uint64_t m = (std::uint64_t(1) << 52) | (random() & ((std::uint64_t(1) << 52) - 1));
        const std::uint64_t halfway = (2 * m + 1) << (random() % 10);
        std::snprintf(token, sizeof token, "%llu", static_cast<unsigned long long>(halfway));
        check(token);
        // h·5^q·10^-q = h·2^-q, halfway for an odd h of 54 bits.
        const int q = 1 + static_cast<int>(random() % 3);
        std::uint64_t h = 2 * m + 1;
        for (int j = 0; j < q; ++j)
            h *= 5;
        std::snprintf(token, sizeof token, "%llue-%d", static_cast<unsigned long long>(h), q);
        check(token);
    }
}

// The edges of the in-line scanner's fast path, each token followed by every kind of line
// continuation or end: signs, leading zeros, digit runs of every length around the steps of
// eight, exponents of one to three digits, and tokens it must hand to the general conversion.
TEST(TouchstoneNumbers, InLineTokensMatchFromChars)
{
    std::vector<std::string> tokens = {
        "0",
        "-0",
        "+0",
        "-0.0",
        "0.000000",
        "-0.390947",
        "+0.390947",
        "0.5",
        "-.5",
        "+.5e-3",
        "5.",
        "-5.e2",
        "007",
        "-000000000000000001.5",
        "00000000000000000000000001.5",
        "-3.9094712345e-01",
        "3.9094712345E+00",
        "1e5",
        "1E+09",
        "1e-1",
        "1e+022",
        "1e23",
        "1e-22",
        "1e-23",
        "7e-027",
        "7e-028",
        "123456789012345678e-30",
        "9007199254740993",
        "9007199254740992.5",
        "0e999",
        "-0e-999",
        "4.9e-324",
        "2.2250738585072014e-308",
        "1.7976931348623157e308",
        "-0.12345678901234567",
        "0.39094712345678901",
        "1234567890123456789",
        "12345678901234567890",
        "1.234567890123456789e5",
        "20000000000",
        "10000000.5",
        "-1e0",
        "1e-0",
        "1e0001",
    };
    // Every digit count of the integer and the fraction part up to 19 digits in all.
    for (int integer = 0; integer <= 19; ++integer) {
        for (int fraction = 0; integer + fraction <= 20; ++fraction) {
            if (integer + fraction == 0)
                continue;
            std::string token = "-" + std::string("9876543210987654321").substr(0, integer);
            if (fraction > 0)
                token += "." + std::string("12345678901234567890").substr(0, fraction);
            tokens.push_back(token);
            tokens.push_back(token.substr(1) + "e-7");
        }
    }
    for (const std::string& token : tokens) {
        for (const std::string_view follower : followers) {
            SCOPED_TRACE(token + " followed by \"" + std::string(follower) + "\"");
            expectStandardValue(token, follower);
        }
    }
    // Not numbers: the whole token is refused, whatever follows it.
    for (const char* token : {"1e", "1e+", "-", "+-1", "1,5", "12a", "1.2.3", "0x10", "1e-400", "1e400",
                              "--1", "1e--5", "infinity"}) {
        for (const std::string_view follower : followers) {
            SCOPED_TRACE(std::string(token) + " followed by \"" + std::string(follower) + "\"");
            double value = 0;
            EXPECT_FALSE(readInLine(token, follower, value));
        }
    }
}

TEST(TouchstoneNumbers, WriterMatchesToChars)
{
    std::mt19937_64 random(23);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto check = [](double x) {
        std::string text;
        writer::appendScientific(text, x);
        ASSERT_EQ(text, standardScientific(x == 0 ? 0.0 : x)) << std::hexfloat << x;
    };
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t bits = random();
        const double any = std::bit_cast<double>(bits);
        if (std::isfinite(any))
            check(any);
        check(unit(random));
        // Near the halfway points of the twelfth digit.
        const long long digits = static_cast<long long>(random() % 1000000000000ULL);
        check((static_cast<double>(digits) + 0.5) / 1e11);
    }
    for (double x : {1.0, 10.0, 0.5, 9.999999999995, 9.9999999999949, 99999999999.95, 1e-11, 1e-12, 1e33,
                     1e32, 9.99999999999e32, 5e-324, 1.7976931348623157e308, 123456789012.5, 2.5e9, -0.25})
        check(x);
    std::string special;
    writer::appendScientific(special, -0.0);
    writer::appendScientific(special, INFINITY);
    writer::appendScientific(special, -INFINITY);
    writer::appendScientific(special, NAN);
    EXPECT_EQ(special, "0.00000000000E+00INF-INFNAN");
}

} // namespace
