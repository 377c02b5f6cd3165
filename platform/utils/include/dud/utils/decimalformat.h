#pragma once
// Writing doubles in scientific notation with a fixed number of decimals, the same text as
// std::to_chars(x, std::chars_format::scientific, Decimals) with an upper-case exponent mark,
// fast where an exact scaling by a power of ten decides the digits. Inline and free of Qt:
// writers call it once per number.

#include <dud/utils/decimalscan.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace dud::utils::decimal {

namespace detail {

template <int Decimals> char* writeGeneral(char* out, double x)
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
inline double scaleError(double magnitude, int k, double product)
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

inline constexpr char digitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";

// Writes the `Count` digits of `value`, leading zeros included, as digits `First` on of a
// mantissa at `mantissa`: digit 0 before the point, the others after it.
template <int First, int Count> inline void writeDigits(std::uint32_t value, char* mantissa)
{
    const auto place = [mantissa](int digit) { return mantissa + (digit == 0 ? 0 : digit + 1); };
    int last = First + Count - 1;
    for (int n = Count; n >= 2; n -= 2, last -= 2) {
        const std::uint32_t two = value % 100;
        value /= 100;
        *place(last - 1) = digitPairs[2 * two];
        *place(last) = digitPairs[2 * two + 1];
    }
    if constexpr (Count % 2 != 0)
        *place(First) = static_cast<char>('0' + value);
}

} // namespace detail

// Longest text of writeScientific.
inline constexpr std::size_t maximumScientificLength = 32;

// Writes x in scientific notation with `Decimals` decimals and an upper-case exponent mark;
// negative zero is written without its sign, infinities and NaN as INF, -INF and NAN. For
// decimal exponents from Decimals - 22 to Decimals + 21 the digits come from an exact scaling by
// a power of ten; an exact tie and every other exponent take std::to_chars, which rounds the
// same way.
template <int Decimals> char* writeScientific(char* out, double x)
{
    static_assert(Decimals >= 1 && Decimals <= 14, "the digits must fit a double's exact integers");
    constexpr double lowest = static_cast<double>(detail::powerOfTen(Decimals));
    constexpr double highest = static_cast<double>(detail::powerOfTen(Decimals + 1));
    auto text = [out](std::string_view value) { return std::copy(value.begin(), value.end(), out); };
    if (std::isnan(x))
        return text("NAN");
    if (std::isinf(x))
        return text(x < 0 ? "-INF" : "INF");
    if (x == 0) {
        char* p = out;
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, Decimals, '0');
        return std::copy_n("E+00", 4, p);
    }
    const double magnitude = std::fabs(x);
    const int binaryExponent = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
    // floor(log10 |x|), or one less.
    int exponent = static_cast<int>(std::floor(binaryExponent * 0.30102999566398120));
    if (exponent < Decimals - 22 || exponent > Decimals + 21)
        return detail::writeGeneral<Decimals>(out, x);
    double scaled = detail::scaled(magnitude, Decimals - exponent);
    if (scaled >= highest) {
        ++exponent;
        scaled = detail::scaled(magnitude, Decimals - exponent);
    }
    if (!(scaled < highest))
        return detail::writeGeneral<Decimals>(out, x);
    // The whole part by truncation (scaled is positive and below 2^53); both differences exact.
    const auto truncated = static_cast<std::uint64_t>(scaled);
    double aboveHalf = scaled - static_cast<double>(truncated) - 0.5;
    // The error of the scaling is below half a unit in the last place of `scaled`, so it can
    // only decide the rounding of a product this close to a half.
    constexpr double errorBound = highest * 0x1p-52;
    if (!(std::fabs(aboveHalf) > errorBound))
        aboveHalf += detail::scaleError(magnitude, Decimals - exponent, scaled);
    if (aboveHalf == 0 || static_cast<double>(truncated) < lowest - 1)
        return detail::writeGeneral<Decimals>(out, x);
    std::uint64_t digits = truncated + (aboveHalf > 0 ? 1 : 0);
    // Just below 10^Decimals in the product: only a round-up carried into the full count is fine.
    if (digits < detail::powerOfTen(Decimals))
        return detail::writeGeneral<Decimals>(out, x);
    if (digits >= detail::powerOfTen(Decimals + 1)) {
        digits /= 10;
        ++exponent;
    }
    // The Decimals + 1 digits straight into their places (the first digit, the point, the
    // decimals), in two halves of 32 bits each that do not wait for each other.
    char* p = out;
    if (x < 0)
        *p++ = '-';
    p[1] = '.';
    constexpr int lowCount = (Decimals + 1) / 2;
    constexpr int highCount = Decimals + 1 - lowCount;
    constexpr std::uint64_t lowScale = detail::powerOfTen(lowCount);
    detail::writeDigits<0, highCount>(static_cast<std::uint32_t>(digits / lowScale), p);
    detail::writeDigits<highCount, lowCount>(static_cast<std::uint32_t>(digits % lowScale), p);
    p += Decimals + 2;
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    if (e >= 100) {
        *p++ = static_cast<char>('0' + e / 100);
        e %= 100;
    }
    *p++ = static_cast<char>('0' + e / 10);
    *p++ = static_cast<char>('0' + e % 10);
    return p;
}

} // namespace dud::utils::decimal
