// Scientific notation with a fixed number of decimals: the fast writer against the standard
// conversion, for every decimal count the writers use and a few around them.
#include <dud/utils/decimalformat.h>

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

namespace decimal = dud::utils::decimal;

// std::to_chars' scientific text with the writer's spelling: an upper-case exponent mark, NAN,
// INF and -INF, and negative zero without its sign.
std::string standardText(double x, int decimals)
{
    if (std::isnan(x))
        return "NAN";
    if (std::isinf(x))
        return x < 0 ? "-INF" : "INF";
    if (x == 0)
        x = 0.0;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, decimals);
    std::string out(text, result.ptr);
    for (char& c : out) {
        if (c == 'e')
            c = 'E';
    }
    return out;
}

template <int Decimals> std::string writtenText(double x)
{
    char text[decimal::maximumScientificLength];
    return std::string(text, decimal::writeScientific<Decimals>(text, x));
}

struct Writer
{
    int decimals;
    std::string (*write)(double);
};

const Writer writers[] = {{1, writtenText<1>},   {2, writtenText<2>},   {3, writtenText<3>},
                          {6, writtenText<6>},   {7, writtenText<7>},   {8, writtenText<8>},
                          {9, writtenText<9>},   {10, writtenText<10>}, {11, writtenText<11>},
                          {12, writtenText<12>}, {14, writtenText<14>}};

// Values where the digits are decided: random bit patterns (every binary exponent, subnormals,
// infinities and NaN), plain values of every decimal exponent the fast way serves and beyond,
// the neighbours of the powers of ten, decimal strings that end in a 5 just after the last
// decimal written and their neighbours (near the halfway points), and exact ties.
std::vector<double> valuesFor(int decimals, std::mt19937_64& random)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.375,
                                  1.0 / 1024,
                                  9.5,
                                  99.5,
                                  1e15 + 0.5,
                                  4503599627370495.5};
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 20000; ++i)
        values.push_back(std::bit_cast<double>(bits(random)));
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    std::uniform_int_distribution<std::uint64_t> longMantissa(100000000000000000ULL, 999999999999999999ULL);
    for (int exponent = -60; exponent <= 60; ++exponent) {
        const double power = std::pow(10.0, exponent);
        for (int i = 0; i < 200; ++i)
            values.push_back(unit(random) * power * (i % 2 ? -1 : 1));
        for (double x = power, below = power, i = 0; i < 4; ++i) {
            x = std::nextafter(x, INFINITY);
            below = std::nextafter(below, 0.0);
            values.push_back(x);
            values.push_back(below);
        }
        values.push_back(std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr));
        // d.ddd…d5 with `decimals` digits after the point and then a 5, and ±1 and ±2 units in
        // the last place around it; the same with 9s that carry into the next power of ten.
        for (int i = 0; i < 60; ++i) {
            std::string digits = std::to_string(longMantissa(random)).substr(0, static_cast<std::size_t>(decimals) + 1);
            if (i % 10 == 0)
                digits.assign(static_cast<std::size_t>(decimals) + 1, '9');
            const std::string text = digits.substr(0, 1) + "." + digits.substr(1) + "5e" + std::to_string(exponent);
            double x = std::strtod(text.c_str(), nullptr);
            if (i % 3 == 0)
                x = -x;
            values.push_back(x);
            double up = x, down = x;
            for (int step = 0; step < 2; ++step) {
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, -INFINITY);
                values.push_back(up);
                values.push_back(down);
            }
        }
    }
    // Integers and binary fractions whose halfway points are exact: ties, rounded to even.
    std::uniform_int_distribution<std::int64_t> integer(1, 1LL << 52);
    std::uniform_int_distribution<int> shift(-8, 8);
    for (int i = 0; i < 4000; ++i) {
        const auto whole = static_cast<double>(integer(random) >> (i % 40));
        values.push_back(std::ldexp(whole, shift(random)));
        values.push_back(static_cast<double>(5 * (integer(random) >> 20)) * std::pow(10.0, i % 8));
    }
    return values;
}

TEST(DecimalFormat, ScientificTextIsTheStandardConversions)
{
    std::mt19937_64 random(55);
    for (const Writer& writer : writers) {
        SCOPED_TRACE(testing::Message() << writer.decimals << " decimals");
        const std::vector<double> values = valuesFor(writer.decimals, random);
        int differences = 0;
        for (const double x : values) {
            const std::string expected = standardText(x, writer.decimals);
            const std::string written = writer.write(x);
            if (written != expected && ++differences <= 10)
                ADD_FAILURE() << std::hexfloat << x << std::defaultfloat << ": " << written << " instead of "
                              << expected;
        }
        EXPECT_EQ(differences, 0) << "of " << values.size() << " values";
    }
}

// The writers' own texts, typed out: the spelling the replies and files rely on.
TEST(DecimalFormat, ScientificTextIsPinned)
{
    struct Case
    {
        double value;
        const char* ten;
        const char* eleven;
    };
    const Case cases[] = {
        {0.0, "0.0000000000E+00", "0.00000000000E+00"},
        {-0.0, "0.0000000000E+00", "0.00000000000E+00"},
        {1.0, "1.0000000000E+00", "1.00000000000E+00"},
        {-2.5e-7, "-2.5000000000E-07", "-2.50000000000E-07"},
        {6.5467682563e-04, "6.5467682563E-04", "6.54676825630E-04"},
        {9.99999999995, "1.0000000000E+01", "9.99999999995E+00"},
        {9.999999999995, "1.0000000000E+01", "9.99999999999E+00"}, // just below the half
        {9.9999999999995, "1.0000000000E+01", "1.00000000000E+01"},
        {3e9, "3.0000000000E+09", "3.00000000000E+09"},
        {1.23456789012345e33, "1.2345678901E+33", "1.23456789012E+33"},
        {1e-300, "1.0000000000E-300", "1.00000000000E-300"},
        {-2.5e200, "-2.5000000000E+200", "-2.50000000000E+200"},
        {std::numeric_limits<double>::infinity(), "INF", "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ten);
        EXPECT_EQ(writtenText<10>(c.value), c.ten);
        EXPECT_EQ(writtenText<11>(c.value), c.eleven);
    }
}

// The bounds between decimal exponents are the doubles nearest to the powers of ten.
TEST(DecimalFormat, PowersOfTenAreTheNearestDoubles)
{
    for (int n = -22; n <= 44; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(decimal::detail::nearestPowerOfTen(n), std::strtod(("1e" + std::to_string(n)).c_str(), nullptr));
    }
}

// Eight digits at a time: every value near the ends and the powers of ten, and a spread of
// the others, against plain division.
TEST(DecimalFormat, EightDigitsAtATime)
{
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < 100000; ++v) {
        values.push_back(v);
        values.push_back(99999999 - v);
    }
    for (std::uint32_t power = 10; power < 100000000; power *= 10) {
        for (std::uint32_t v = power - 1000; v < power + 1000; ++v)
            values.push_back(v);
    }
    for (std::uint32_t v = 0; v < 100000000; v += 997)
        values.push_back(v);
    for (const std::uint32_t value : values) {
        char written[8];
        decimal::detail::writeEightDigits(written, value);
        char expected[8];
        for (std::uint32_t rest = value, i = 8; i-- > 0; rest /= 10)
            expected[i] = static_cast<char>('0' + rest % 10);
        ASSERT_EQ(std::string(written, 8), std::string(expected, 8)) << value;
    }
}

} // namespace
