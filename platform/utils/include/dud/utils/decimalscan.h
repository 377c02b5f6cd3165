#pragma once
// Reading decimal numbers into the same correctly rounded double as std::from_chars, fast where
// that is certain: digit runs eight at a time, one exact operation for short mantissas (Clinger)
// and a 128-bit multiplication for long ones (Eisel and Lemire). Anything else is left to the
// general conversion. Inline and free of Qt: readers call them once per number.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dud::utils::decimal {

// Powers of ten that are exact doubles (10^0 to 10^22).
inline constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

#if defined(__SIZEOF_INT128__)
// mantissa·10^exponent by multiplication alone (Eisel and Lemire): the mantissa times a 128-bit
// power of five, whose leading bits give the double's significand and whose exponent of two
// comes from a linear estimate of log2(10). For exponents from -27 to 55 the 128-bit powers
// make the product exact enough that only an exact halfway case is left open.
namespace lemire {

using Wide = unsigned __int128;

inline constexpr int smallestExponent = -27; // 5^27 < 2^64: the reciprocal's quotient is exact
inline constexpr int largestExponent = 55;   // 5^55 < 2^128: the power itself is exact

struct Power
{
    std::uint64_t high;
    std::uint64_t low;
};

// 5^q with its leading bit at bit 127 for q >= 0; for q < 0, floor(2^b / 5^-q) + 1 with b
// chosen so that the quotient has 128 bits.
constexpr Power powerOfFive(int q)
{
    Wide value = 0;
    if (q >= 0) {
        value = 1;
        for (int i = 0; i < q; ++i)
            value *= 5;
        while (!(value >> 127))
            value <<= 1;
    } else {
        std::uint64_t divisor = 1;
        for (int i = 0; i < -q; ++i)
            divisor *= 5;
        int z = 0;
        while ((Wide(1) << z) < divisor)
            ++z;
        // 2^(z + 127) / divisor, bit by bit: the remainder stays below the divisor.
        std::uint64_t remainder = 0;
        for (int bit = z + 127; bit >= 0; --bit) {
            remainder = 2 * remainder + (bit == z + 127 ? 1 : 0);
            value <<= 1;
            if (remainder >= divisor) {
                remainder -= divisor;
                value |= 1;
            }
        }
        value += 1;
    }
    return {static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value)};
}

inline constexpr auto powersOfFive = [] {
    std::array<Power, largestExponent - smallestExponent + 1> table{};
    for (int q = smallestExponent; q <= largestExponent; ++q)
        table[static_cast<std::size_t>(q - smallestExponent)] = powerOfFive(q);
    return table;
}();

// The correctly rounded double of mantissa·10^exponent (mantissa not zero); false for an
// exponent outside the table and for the rare products that may lie on a halfway point, which
// the general conversion decides.
[[gnu::always_inline]] inline bool scale(std::uint64_t mantissa, int exponent, double& value)
{
    if (exponent < smallestExponent || exponent > largestExponent)
        return false;
    const Power& power = powersOfFive[static_cast<std::size_t>(exponent - smallestExponent)];
    const int leadingZeros = std::countl_zero(mantissa);
    const std::uint64_t w = mantissa << leadingZeros;
    Wide product = Wide(w) * power.high;
    std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    std::uint64_t low = static_cast<std::uint64_t>(product);
    // 55 bits decide the result unless the 9 below them are all ones and a carry from the
    // product's lower part could still reach them.
    if ((high & 0x1FF) == 0x1FF) {
        const std::uint64_t lower = static_cast<std::uint64_t>((Wide(w) * power.low) >> 64);
        low += lower;
        high += low < lower ? 1 : 0;
        if (low == ~std::uint64_t(0))
            return false;
    }
    const int upperBit = static_cast<int>(high >> 63);
    const int shift = upperBit + 64 - 52 - 3;
    std::uint64_t significand = high >> shift;
    // Possibly exactly halfway between two doubles: left to the general conversion.
    if (low <= 1 && (significand & 3) == 1 && (significand << shift) == high)
        return false;
    // Biased exponent: floor(log2(10^exponent)) + 63 from 217706/2^16 ~ log2(10), plus the
    // normalisation shifts, plus 1023. Within the table's range it stays far from subnormals
    // and infinity.
    int biased = (((152170 + 65536) * exponent) >> 16) + 63 + upperBit - leadingZeros + 1023;
    significand += significand & 1;
    significand >>= 1;
    if (significand >= (std::uint64_t(2) << 52)) {
        significand = std::uint64_t(1) << 52;
        ++biased;
    }
    significand &= ~(std::uint64_t(1) << 52);
    value = std::bit_cast<double>(significand | (static_cast<std::uint64_t>(biased) << 52));
    return true;
}

} // namespace lemire
#define DUD_DECIMAL_MULTIPLY_SCALING 1
#endif

// mantissa·10^exponent (mantissa of `digits` digits, at most 19) as a double when it is
// certainly the correctly rounded one. Up to 15 digits fit a double exactly: Clinger's fast
// path, one operation that rounds the exact value (for the short mantissas of fixed notation it
// costs less than the multiplication). Longer mantissas (the 17 digits of a shortest round-trip
// number) and exponents beyond 22 take the multiplication above where 128-bit integers exist.
// The choice goes by the digit count, not by the mantissa's value, so that it stays the same
// for every number of a file and costs no mispredicted branch.
[[gnu::always_inline]] inline bool scaleExact(std::uint64_t mantissa, int digits, int exponent, double& value)
{
    const auto clinger = [&] {
        const double result = static_cast<double>(static_cast<std::int64_t>(mantissa));
        value = exponent < 0 ? result / exactPowersOfTen[-exponent] : result * exactPowersOfTen[exponent];
    };
    const bool smallExponent = exponent >= -22 && exponent <= 22;
    if (digits <= 15 && smallExponent) {
        clinger();
        return true;
    }
    if (mantissa == 0) {
        value = 0;
        return true;
    }
#if defined(DUD_DECIMAL_MULTIPLY_SCALING)
    if (lemire::scale(mantissa, exponent, value))
        return true;
#endif
    if (smallExponent && mantissa <= (std::uint64_t(1) << 53)) {
        clinger();
        return true;
    }
    return false;
}

// The magnitude with its sign: a bit set without a branch, as the signs of measured values
// follow no pattern a branch predictor could learn.
[[gnu::always_inline]] inline double withSign(double magnitude, bool negative)
{
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                                 (static_cast<std::uint64_t>(negative) << 63));
}

// Eight bytes at once, in memory order (for digits: the most significant first).
inline std::uint64_t loadEight(const char* p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline bool areEightDigits(std::uint64_t value)
{
    return ((value + 0x4646464646464646) | (value - 0x3030303030303030)) & 0x8080808080808080 ? false : true;
}

// Eight digit values (0 to 9, not ASCII) as one number.
inline std::uint32_t combineEightDigits(std::uint64_t value)
{
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 0x000F424000000064; // 100 + (1000000 << 32)
    constexpr std::uint64_t mul2 = 0x0000271000000001; // 1 + (10000 << 32)
    value = (value * 10) + (value >> 8);
    value = (((value & mask) * mul1) + (((value >> 16) & mask) * mul2)) >> 32;
    return static_cast<std::uint32_t>(value);
}

inline std::uint32_t parseEightDigits(std::uint64_t value)
{
    return combineEightDigits(value - 0x3030303030303030);
}

// Appends the digits at p to the mantissa, eight at a time where possible.
[[gnu::always_inline]] inline const char* scanDigits(const char* p, const char* end, std::uint64_t& mantissa)
{
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            const std::uint64_t eight = loadEight(p);
            if (!areEightDigits(eight))
                break;
            mantissa = mantissa * 100000000 + parseEightDigits(eight);
            p += 8;
        }
    }
    while (p != end && isDigit(*p)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    return p;
}

// Reads a plain decimal number from p and returns where it stopped. `value` is set and
// `exact` true when the digits (at most 19) and the decimal exponent allow scaleExact
// to round correctly, as std::from_chars does. Otherwise, or for incomplete syntax, `exact` is
// false and the general conversion decides.
[[gnu::always_inline]] inline const char* scanDecimal(const char* p, const char* end, double& value,
                                                      bool& exact)
{
    exact = false;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t mantissa = 0;
    const char* digitsStart = p;
    p = scanDigits(p, end, mantissa);
    long long digits = p - digitsStart;
    int exponent = 0;
    if (p != end && *p == '.') {
        ++p;
        const char* fractionStart = p;
        p = scanDigits(p, end, mantissa);
        const long long fractionDigits = p - fractionStart;
        digits += fractionDigits;
        exponent = fractionDigits > 1000 ? -1000 : -static_cast<int>(fractionDigits);
    }
    if (digits == 0)
        return p;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '-' || *p == '+')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end || !isDigit(*p))
            return p;
        int written = 0;
        for (; p != end && isDigit(*p); ++p) {
            if (written < 100000)
                written = written * 10 + (*p - '0');
        }
        exponent += negativeExponent ? -written : written;
    }
    // More than 19 digits may have overflowed the mantissa (leading zeros included).
    if (digits > 19)
        return p;
    double result = 0;
    if (!scaleExact(mantissa, static_cast<int>(digits), exponent, result))
        return p;
    value = withSign(result, negative);
    exact = true;
    return p;
}

} // namespace dud::utils::decimal
