#pragma once
// Number spelling of the Touchstone writer, free of Qt: the same text as
// QString::number(x, 'E', 11), written into a byte buffer.

#include <dud/utils/decimalscan.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace dud::touchstone::writer {

namespace detail {

using utils::decimal::exactPowersOfTen;

// At most 24 characters.
inline char* writeGeneral(char* out, double x)
{
    const auto result = std::to_chars(out, out + 32, x, std::chars_format::scientific, 11);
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

} // namespace detail

// Longest text of writeScientific.
inline constexpr std::size_t maximumLength = 32;

// Writes x in scientific notation with 11 decimals and an upper-case exponent mark;
// negative zero is written without its sign, infinities and NaN as INF, -INF and NAN.
// For decimal exponents from -11 to 33 the twelve digits come from an exact scaling by a
// power of ten; an exact tie and every other exponent take std::to_chars, which rounds the
// same way.
inline char* writeScientific(char* out, double x)
{
    auto text = [out](std::string_view value) { return std::copy(value.begin(), value.end(), out); };
    if (std::isnan(x))
        return text("NAN");
    if (std::isinf(x))
        return text(x < 0 ? "-INF" : "INF");
    if (x == 0)
        return text("0.00000000000E+00");
    const double magnitude = std::fabs(x);
    const int binaryExponent =
        static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7ff) - 1023;
    // floor(log10 |x|), or one less.
    int exponent = static_cast<int>(std::floor(binaryExponent * 0.30102999566398120));
    if (exponent < -11 || exponent > 32) {
        return detail::writeGeneral(out, x);
    }
    double scaled = 0;
    double error = 0;
    detail::scale(magnitude, 11 - exponent, scaled, error);
    if (scaled >= 1e12) {
        ++exponent;
        detail::scale(magnitude, 11 - exponent, scaled, error);
    }
    const double whole = std::floor(scaled);
    // Exact: whole and scaled are close, and both terms are exact doubles.
    const double aboveHalf = (scaled - whole - 0.5) + error;
    if (aboveHalf == 0 || whole < 1e11 - 1) {
        return detail::writeGeneral(out, x);
    }
    std::uint64_t digits = static_cast<std::uint64_t>(whole) + (aboveHalf > 0 ? 1 : 0);
    if (whole < 1e11) {
        // Just below 10^11 in the product: only a round-up carried into 12 digits is fine.
        if (digits < 100000000000ULL) {
            return detail::writeGeneral(out, x);
        }
    }
    if (digits >= 1000000000000ULL) {
        digits /= 10;
        ++exponent;
    }
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digitText[12];
    // Two halves of six digits, each written two digits at a time.
    std::uint32_t halves[2] = {static_cast<std::uint32_t>(digits / 1000000),
                               static_cast<std::uint32_t>(digits % 1000000)};
    for (int h = 0; h < 2; ++h) {
        std::uint32_t half = halves[h];
        for (int i = 4; i >= 0; i -= 2) {
            const std::uint32_t two = half % 100;
            half /= 100;
            digitText[6 * h + i] = pairs[2 * two];
            digitText[6 * h + i + 1] = pairs[2 * two + 1];
        }
    }
    char* p = out;
    if (x < 0)
        *p++ = '-';
    *p++ = digitText[0];
    *p++ = '.';
    for (int i = 1; i < 12; ++i)
        *p++ = digitText[i];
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

// Appends the same text to a string.
inline void appendScientific(std::string& out, double x)
{
    char buffer[maximumLength];
    out.append(buffer, writeScientific(buffer, x));
}

} // namespace dud::touchstone::writer
