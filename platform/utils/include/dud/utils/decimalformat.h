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

// |x|·10^k as an unevaluated sum: the rounded product and its exact error (both exact when
// 10^|k| is, that is for |k| <= 22). A negative k divides, with the remainder as error.
inline void scale(double magnitude, int k, double& product, double& error)
{
    if (k >= 0) {
        const double power = exactPowersOfTen[k];
        product = magnitude * power;
        error = std::fma(magnitude, power, -product);
    } else {
        const double power = exactPowersOfTen[-k];
        product = magnitude / power;
        // magnitude = product·power + remainder exactly; the error of the quotient is
        // remainder / power, whose sign is all the rounding below needs.
        error = -std::fma(product, power, -magnitude) / power;
    }
}

inline constexpr std::uint64_t powerOfTen(int n)
{
    std::uint64_t value = 1;
    for (int i = 0; i < n; ++i)
        value *= 10;
    return value;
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
    double scaled = 0;
    double error = 0;
    detail::scale(magnitude, Decimals - exponent, scaled, error);
    if (scaled >= highest) {
        ++exponent;
        detail::scale(magnitude, Decimals - exponent, scaled, error);
    }
    const double whole = std::floor(scaled);
    // Exact: whole and scaled are close, and both terms are exact doubles.
    const double aboveHalf = (scaled - whole - 0.5) + error;
    if (aboveHalf == 0 || whole < lowest - 1)
        return detail::writeGeneral<Decimals>(out, x);
    std::uint64_t digits = static_cast<std::uint64_t>(whole) + (aboveHalf > 0 ? 1 : 0);
    // Just below 10^Decimals in the product: only a round-up carried into the full count is fine.
    if (digits < detail::powerOfTen(Decimals))
        return detail::writeGeneral<Decimals>(out, x);
    if (digits >= detail::powerOfTen(Decimals + 1)) {
        digits /= 10;
        ++exponent;
    }
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    // The Decimals + 1 digits from the last, two at a time.
    char digitText[Decimals + 1];
    int i = Decimals;
    for (; i >= 1; i -= 2) {
        const auto two = static_cast<std::uint32_t>(digits % 100);
        digits /= 100;
        digitText[i - 1] = pairs[2 * two];
        digitText[i] = pairs[2 * two + 1];
    }
    if (i == 0)
        digitText[0] = static_cast<char>('0' + digits);
    char* p = out;
    if (x < 0)
        *p++ = '-';
    *p++ = digitText[0];
    *p++ = '.';
    p = std::copy(digitText + 1, digitText + Decimals + 1, p);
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
