#pragma once
// Number scanning of the Touchstone parser: the fast paths that read a plain decimal token into
// the same correctly rounded double as std::from_chars, and the token reader of the data lines
// built on them. Inline: the reader's inner loop calls them once per number. Free of Qt.

#include "powersoften.h"
#include "touchstoneparser.h"
#include "touchstonetext.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dud::touchstone::parser {

constexpr bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(_MSC_VER)
// Powers of ten up to 10^27 are exact in the 64-bit significand of the x87 extended type.
inline constexpr long double extendedPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
                                                      1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L,
                                                      1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L};

// The correctly rounded double of mantissa·10^exponent for mantissas beyond 2^53 (the 17 to 19
// digits of a shortest round-trip or "%.17g" number), |exponent| <= 22: mantissa and power are
// exact in the extended type, so one operation rounds the exact value to 64 bits; rounding
// that to 53 bits gives the correct double unless the 64-bit result lies at a halfway point
// of doubles, where it may have been rounded onto it. False there: the general conversion
// decides.
[[gnu::always_inline]] inline bool scaleExtended(std::uint64_t mantissa, int exponent, double& value)
{
    static_assert(std::numeric_limits<long double>::digits == 64);
    long double x = static_cast<long double>(mantissa);
    x = exponent < 0 ? x / extendedPowersOfTen[-exponent] : x * extendedPowersOfTen[exponent];
    std::uint64_t significand;
    std::memcpy(&significand, &x, sizeof significand);
    // The 11 bits below a double's last one: 0x400 is the halfway point; one unit either side
    // is left to the general conversion as well.
    if (static_cast<unsigned>(significand & 0x7FF) - 0x3FFu <= 2u)
        return false;
    value = static_cast<double>(x);
    return true;
}
#define DUD_TOUCHSTONE_EXTENDED_SCALING 1
#endif

// mantissa·10^exponent as a double when it is certainly the correctly rounded one (Clinger's
// fast path, or the extended scaling above); `mantissa` is not zero and has at most 19 digits.
[[gnu::always_inline]] inline bool scaleExact(std::uint64_t mantissa, int exponent, double& value)
{
    if (exponent < -22 || exponent > 22)
        return false;
    if (mantissa > (std::uint64_t(1) << 53)) {
#if defined(DUD_TOUCHSTONE_EXTENDED_SCALING)
        return scaleExtended(mantissa, exponent, value);
#else
        return false;
#endif
    }
    const double result = static_cast<double>(mantissa);
    value = exponent < 0 ? result / exactPowersOfTen[-exponent] : result * exactPowersOfTen[exponent];
    return true;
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
// `exact` true when the digits (at most 19) and a decimal exponent within ±22 allow scaleExact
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
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        exact = true;
        return p;
    }
    double result = 0;
    if (!scaleExact(mantissa, exponent, result))
        return p;
    value = negative ? -result : result;
    exact = true;
    return p;
}

#if defined(__SSE2__)
// Bytes that scanPlain may read past its start.
inline constexpr std::ptrdiff_t plainWindow = 40;

// The value of the n (0 to 8) digits at p; p has eight readable bytes.
[[gnu::always_inline]] inline std::uint64_t parseUpToEight(const char* p, int n)
{
    if (n == 1)
        return static_cast<std::uint64_t>(*p - '0');
    if (n == 0)
        return 0;
    // The digit values moved to the top of the word behind zeros.
    return combineEightDigits((loadEight(p) - 0x3030303030303030ULL) << (8 * (8 - n)));
}

inline constexpr std::uint64_t integerPowersOfTen[] = {1,
                                                       10,
                                                       100,
                                                       1000,
                                                       10000,
                                                       100000,
                                                       1000000,
                                                       10000000,
                                                       100000000,
                                                       1000000000,
                                                       10000000000ULL,
                                                       100000000000ULL,
                                                       1000000000000ULL,
                                                       10000000000000ULL,
                                                       100000000000000ULL,
                                                       1000000000000000ULL,
                                                       10000000000000000ULL};

// The value of the n (0 to 16) digits at p; p has sixteen readable bytes.
[[gnu::always_inline]] inline std::uint64_t parseUpToSixteen(const char* p, int n)
{
    if (n <= 8)
        return parseUpToEight(p, n);
    return parseEightDigits(loadEight(p)) * integerPowersOfTen[n - 8] + parseUpToEight(p + 8, n - 8);
}

// Bit i set where byte i of the sixteen at p is not a decimal digit, and bit 16 always.
[[gnu::always_inline]] inline unsigned nonDigitMask(const char* p)
{
    const __m128i bytes =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(9)), bytes);
    return (~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFFu) | 0x10000u;
}

// The common plain number of a data line, "[sign]digits[.digits][(e|E)[sign]digits]" followed
// by a blank or the end, with the digit runs found sixteen bytes at a time. Returns the end of
// the token with `value` set, or nullptr when the token needs scanDecimal (which gives the
// same value wherever this succeeds: the same conditions of the exact path). Needs
// plainWindow readable bytes from p.
[[gnu::always_inline]] inline const char* scanPlain(const char* p, const char* end, double& value)
{
    const char* q = p;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+') ? 1 : 0;
    const unsigned mask = nonDigitMask(q);
    const int integerDigits = std::countr_zero(mask);
    if (integerDigits == 16)
        return nullptr;
    const char* r = q + integerDigits;
    int fractionDigits = 0;
    std::uint64_t mantissa;
    if (*r == '.') {
        fractionDigits = std::countr_zero(mask >> (integerDigits + 1));
        if (integerDigits + 1 + fractionDigits >= 16)
            return nullptr;
        mantissa = parseUpToSixteen(q, integerDigits) * integerPowersOfTen[fractionDigits] +
                   parseUpToSixteen(r + 1, fractionDigits);
        r += 1 + fractionDigits;
    } else {
        mantissa = parseUpToSixteen(q, integerDigits);
    }
    const int digits = integerDigits + fractionDigits;
    if (digits == 0 || digits > 19)
        return nullptr;
    int exponent = -fractionDigits;
    if (*r == 'e' || *r == 'E') {
        ++r;
        const bool negativeExponent = *r == '-';
        r += (*r == '-' || *r == '+') ? 1 : 0;
        if (!isDigit(*r))
            return nullptr;
        int written = *r++ - '0';
        if (isDigit(*r)) {
            written = written * 10 + (*r++ - '0');
            if (isDigit(*r)) {
                written = written * 10 + (*r++ - '0');
                if (isDigit(*r))
                    return nullptr;
            }
        }
        exponent += negativeExponent ? -written : written;
    }
    if (r != end && !isBlank(*r))
        return nullptr;
    if (mantissa == 0) {
        value = negative ? -0.0 : 0.0;
        return r;
    }
    double result = 0;
    if (!scaleExact(mantissa, exponent, result))
        return nullptr;
    value = negative ? -result : result;
    return r;
}
#endif

// `readable` is where the readable bytes end (at or after end): scanPlain looks ahead.
[[gnu::always_inline]] inline const char* parseTokenInline(const char* p, const char* end,
                                                           const char* readable, double& value, bool& ok)
{
#if defined(__SSE2__)
    if (readable - p >= plainWindow) {
        if (const char* stop = scanPlain(p, end, value)) {
            ok = true;
            return stop;
        }
    }
#endif
    bool exact = false;
    const char* stop = scanDecimal(p, end, value, exact);
    if (exact && (stop == end || isBlank(*stop))) {
        ok = true;
        return stop;
    }
    const char* tokenEnd = stop;
    while (tokenEnd != end && !isBlank(*tokenEnd))
        ++tokenEnd;
    ok = toDouble(std::string_view(p, static_cast<std::size_t>(tokenEnd - p)), value);
    return tokenEnd;
}

} // namespace dud::touchstone::parser
