#pragma once
// Writing doubles in scientific notation with a fixed number of decimals, the same text as
// std::to_chars(x, std::chars_format::scientific, Decimals) with an upper-case exponent mark,
// fast where an exact scaling by a power of ten decides the digits. Inline and free of Qt:
// writers call it once per number.

#include <dud/utils/decimalscan.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dud::utils::decimal {

namespace detail {

// The general way, kept out of line so that the fast way stays small where it is inlined.
template <int Decimals> [[gnu::noinline]] char* writeGeneral(char* out, double x)
{
    const auto result = std::to_chars(out, out + 32, x, std::chars_format::scientific, Decimals);
    for (char* p = out; p != result.ptr; ++p) {
        if (*p == 'e') {
            *p = 'E';
            break;
        }
    }
    return result.ptr;
}

// |x|·10^k rounded: exact when 10^|k| is, that is for |k| <= 22. A negative k divides.
inline double scaled(double magnitude, int k)
{
    return k >= 0 ? magnitude * exactPowersOfTen[k] : magnitude / exactPowersOfTen[-k];
}

// The exact error of scaled(magnitude, k) = `product`, which with it is |x|·10^k as an
// unevaluated sum; for a negative k the remainder of the division over the power, whose sign is
// all the rounding below needs.
[[gnu::noinline]] inline double scaleError(double magnitude, int k, double product)
{
    if (k >= 0)
        return std::fma(magnitude, exactPowersOfTen[k], -product);
    const double power = exactPowersOfTen[-k];
    return -std::fma(product, power, -magnitude) / power;
}

inline constexpr std::uint64_t powerOfTen(int n)
{
    std::uint64_t value = 1;
    for (int i = 0; i < n; ++i)
        value *= 10;
    return value;
}

// The double nearest to 10^n for n from -22 to 44: exact up to 10^22, above it the one rounding
// of an exact product, below 10^0 the one rounding of an exact quotient.
inline constexpr double nearestPowerOfTen(int n)
{
    if (n < 0)
        return 1.0 / exactPowersOfTen[-n];
    if (n <= 22)
        return exactPowersOfTen[n];
    return exactPowersOfTen[22] * exactPowersOfTen[n - 22];
}

// floor(log10(2^e)) for |e| <= 2620.
inline constexpr int floorLog10OfPowerOfTwo(int e)
{
    return (e * 315653) >> 20;
}

inline constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";

inline void writeDigitPair(char* out, std::uint32_t value)
{
    std::memcpy(out, digitPairs + 2 * value, 2);
}

// The eight digits of `value` (below 10^8), leading zeros included, two at a time from a
// binary fraction: y / 2^48 is value / 10^6 rounded up by less than 10^8 / 2^48, and each
// step takes the whole part of the fraction's hundredfold. The excess stays below a unit of the
// last pair, so every pair is exact.
inline void writeEightDigits(char* out, std::uint32_t value)
{
    constexpr std::uint64_t fractionMask = (std::uint64_t{1} << 48) - 1;
    std::uint64_t y = std::uint64_t{value} * 281474977; // ceil(2^48 / 10^6)
    writeDigitPair(out, static_cast<std::uint32_t>(y >> 48));
    for (int pair = 1; pair < 4; ++pair) {
        y = (y & fractionMask) * 100;
        writeDigitPair(out + 2 * pair, static_cast<std::uint32_t>(y >> 48));
    }
}

// The `Count` digits of `value` (below 10^Count), leading zeros included; up to seven.
template <int Count> inline void writeFixedDigits(char* out, std::uint32_t value)
{
    static_assert(Count < 8);
    if constexpr (Count >= 2) {
        const std::uint32_t high = value / 100;
        writeFixedDigits<Count - 2>(out, high);
        writeDigitPair(out + Count - 2, value - high * 100);
    } else if constexpr (Count == 1) {
        *out = static_cast<char>('0' + value);
    }
}

// The `Decimals` + 1 digits of `digits` (from 10^Decimals on, below 10^(Decimals + 1)) with a
// point after the first: the last eight digits at a time, the first few in 32 bits.
template <int Decimals> inline void writeMantissa(char* out, std::uint64_t digits)
{
    if constexpr (Decimals >= 8) {
        const std::uint64_t high = digits / 100000000;
        writeMantissa<Decimals - 8>(out, high);
        writeEightDigits(out + Decimals - 6, static_cast<std::uint32_t>(digits - high * 100000000));
    } else {
        const auto value = static_cast<std::uint32_t>(digits);
        constexpr auto scale = static_cast<std::uint32_t>(powerOfTen(Decimals));
        const std::uint32_t first = value / scale;
        out[0] = static_cast<char>('0' + first);
        out[1] = '.';
        writeFixedDigits<Decimals>(out + 2, value - first * scale);
    }
}

// |x|·10^k = `scaled` rounded to the nearest integer where the rounding of `scaled` alone may
// differ from that of the exact product: the exact error decides. 0 for an exact tie, which
// the general way rounds.
[[gnu::noinline]] inline std::uint64_t roundedNearHalf(double magnitude, int k, double scaled)
{
    // The whole part by truncation (scaled is positive and below 2^53); both differences exact,
    // and the sum with the error has the exact sum's sign.
    const auto truncated = static_cast<std::int64_t>(scaled);
    const double aboveHalf = scaled - static_cast<double>(truncated) - 0.5 + scaleError(magnitude, k, scaled);
    if (aboveHalf == 0)
        return 0;
    return static_cast<std::uint64_t>(truncated) + (aboveHalf > 0 ? 1 : 0);
}

// NAN, INF or -INF for the bits of a double whose exponent is all ones.
[[gnu::noinline]] inline char* writeNotFinite(char* out, std::uint64_t bits)
{
    const bool nan = (bits & ((std::uint64_t{1} << 52) - 1)) != 0;
    const std::string_view text = nan ? "NAN" : bits >> 63 ? "-INF" : "INF";
    return std::copy(text.begin(), text.end(), out);
}

// The text of zero: one digit, the point, the decimals and a zero exponent.
template <int Decimals> inline constexpr auto zeroText = [] {
    std::array<char, Decimals + 6> text{};
    text.fill('0');
    text[1] = '.';
    text[Decimals + 2] = 'E';
    text[Decimals + 3] = '+';
    return text;
}();

// The lower bounds of the decimal exponents the exact scaling serves (Decimals - 22 to
// Decimals + 22), as the doubles nearest to them: entry i is 10^(Decimals - 21 + i).
template <int Decimals> inline constexpr auto exponentBounds = [] {
    std::array<double, 44> bounds{};
    for (int i = 0; i < 44; ++i)
        bounds[static_cast<std::size_t>(i)] = nearestPowerOfTen(Decimals - 21 + i);
    return bounds;
}();

// "E-dd" and "E+dd" for the exponents the exact scaling writes, Decimals - 22 to
// Decimals + 23 (the last after a round-up into the next power of ten).
template <int Decimals> inline constexpr auto exponentTexts = [] {
    constexpr int first = Decimals - 22;
    std::array<char, 4 * 46> texts{};
    for (int i = 0; i < 46; ++i) {
        const int exponent = first + i;
        const int shown = exponent < 0 ? -exponent : exponent;
        texts[static_cast<std::size_t>(4 * i)] = 'E';
        texts[static_cast<std::size_t>(4 * i + 1)] = exponent < 0 ? '-' : '+';
        texts[static_cast<std::size_t>(4 * i + 2)] = static_cast<char>('0' + shown / 10);
        texts[static_cast<std::size_t>(4 * i + 3)] = static_cast<char>('0' + shown % 10);
    }
    return texts;
}();

} // namespace detail

// Longest text of writeScientific.
inline constexpr std::size_t maximumScientificLength = 32;

// Writes x in scientific notation with `Decimals` decimals and an upper-case exponent mark;
// negative zero is written without its sign, infinities and NaN as INF, -INF and NAN. For
// decimal exponents from Decimals - 22 to Decimals + 22 the digits come from an exact scaling by
// a power of ten; an exact tie and every other exponent take std::to_chars, which rounds the
// same way.
template <int Decimals> inline char* writeScientific(char* out, double x)
{
    static_assert(Decimals >= 1 && Decimals <= 14, "the digits must fit a double's exact integers");
    constexpr double highest = static_cast<double>(detail::powerOfTen(Decimals + 1));
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t magnitudeBits = bits & ~(std::uint64_t{1} << 63);
    if (magnitudeBits == 0) {
        const auto& zero = detail::zeroText<Decimals>;
        return std::copy(zero.begin(), zero.end(), out);
    }
    const int biasedExponent = static_cast<int>(magnitudeBits >> 52);
    if (biasedExponent == 0x7ff)
        return detail::writeNotFinite(out, bits);
    // floor(log10 |x|) is the estimate from the binary exponent or one more; the comparison
    // with the nearest double of the next power of ten can only err for |x| equal to that
    // double when it lies below the power, where the digits below round up to the power anyway
    // and the checks after the scaling take the general way.
    const int estimate = detail::floorLog10OfPowerOfTwo(biasedExponent - 1023);
    if (estimate < Decimals - 22 || estimate > Decimals + 21)
        return detail::writeGeneral<Decimals>(out, x);
    const double magnitude = std::bit_cast<double>(magnitudeBits);
    const int exponent =
        estimate + (magnitude >= detail::exponentBounds<Decimals>[static_cast<std::size_t>(estimate - Decimals + 22)]);
    const double scaled = detail::scaled(magnitude, Decimals - exponent);
    // Rounded to an integer, half to even, by the addition: scaled lies below 2^50, so the sum's
    // unit is 1 and the integer stands in its low bits. The remainder is exact.
    constexpr double integerShift = 0x1p52;
    const double shifted = scaled + integerShift;
    const double remainder = scaled - (shifted - integerShift);
    auto digits = std::bit_cast<std::uint64_t>(shifted) & ((std::uint64_t{1} << 52) - 1);
    // The error of the scaling is below half a unit in the last place of `scaled`, so it can
    // only change the rounding of a product this close to a half; there the exact error decides.
    constexpr double errorBound = highest * 0x1p-52;
    if (!(std::fabs(remainder) < 0.5 - errorBound)) {
        digits = detail::roundedNearHalf(magnitude, Decimals - exponent, scaled);
        if (digits == 0)
            return detail::writeGeneral<Decimals>(out, x);
    }
    int shown = exponent;
    // The digits lie from 10^Decimals on and below 10^(Decimals + 1), but where the rounding
    // carried into the next power of ten: one digit less, one more in the exponent.
    constexpr std::uint64_t lowestDigits = detail::powerOfTen(Decimals);
    if (digits - lowestDigits >= 9 * lowestDigits) {
        if (digits != 10 * lowestDigits)
            return detail::writeGeneral<Decimals>(out, x);
        digits = lowestDigits;
        ++shown;
    }
    // The sign, the digits with the point after the first, and a two-digit exponent.
    char* p = out;
    *p = '-';
    p += bits >> 63;
    detail::writeMantissa<Decimals>(p, digits);
    p += Decimals + 2;
    std::memcpy(p, detail::exponentTexts<Decimals>.data() + 4 * (shown - (Decimals - 22)), 4);
    return p + 4;
}

} // namespace dud::utils::decimal
