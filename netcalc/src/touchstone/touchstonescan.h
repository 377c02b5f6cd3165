#pragma once
// Number scanning of the Touchstone parser: the token reader of the data lines, built on the
// shared decimal reading (parseTokenPlain), with a path of its own for the plain numbers of data
// lines where the processor has SSE2 (parseTokenInline). Inline: the reader's inner loop calls
// them once per number. Free of Qt.

#include "touchstoneparser.h"
#include "touchstonetext.h"

#include <dud/utils/decimalscan.h>

#include <array>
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

using utils::decimal::isDigit;
using utils::decimal::loadEight;
using utils::decimal::parseEightDigits;
using utils::decimal::combineEightDigits;
using utils::decimal::scaleExact;
using utils::decimal::scanDecimal;
using utils::decimal::withSign;

#if defined(__SSE2__)
// Bytes that scanPlain may read past its start.
inline constexpr std::ptrdiff_t plainWindow = 40;

// The value of the n (0 to 8) digits at p; p has eight readable bytes. No branch on n: the
// digit counts of measured values change from number to number.
[[gnu::always_inline]] inline std::uint64_t parseUpToEight(const char* p, int n)
{
    // The digit values moved to the top of the word behind zeros, in two shifts: one shift by
    // 64 (no digit) would leave the word as it is.
    const unsigned shift = 8u * static_cast<unsigned>(8 - n);
    const std::uint64_t digits = loadEight(p) - 0x3030303030303030ULL;
    return combineEightDigits((digits << (shift / 2)) << (shift - shift / 2));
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
                                                       10000000000000000ULL,
                                                       100000000000000000ULL,
                                                       1000000000000000000ULL,
                                                       10000000000000000000ULL};

// The value of the n (0 to 19) digits at p; p has 24 readable bytes. The steps go by the
// length class, which stays the same within a file's notation: a lone digit (the integer part
// of fixed notation), up to eight digits in one step, up to twelve (the eleven of "%.10e") in
// two, longer runs (the 15 to 18 of shortest round-trip numbers, whose length changes from
// number to number) in three without a branch on the length.
[[gnu::always_inline]] inline std::uint64_t parseUpToNineteen(const char* p, int n)
{
    if (n == 1)
        return static_cast<std::uint64_t>(*p - '0');
    if (n <= 8)
        return parseUpToEight(p, n);
    const std::uint64_t eight = parseEightDigits(loadEight(p));
    if (n <= 12)
        return eight * integerPowersOfTen[n - 8] + parseUpToEight(p + 8, n - 8);
    const int second = n - 8 < 8 ? n - 8 : 8;
    const int third = n - 8 - second;
    return (eight * integerPowersOfTen[second] + parseUpToEight(p + 8, second)) * integerPowersOfTen[third] +
           parseUpToEight(p + 16, third);
}

// Bit i set where byte i of the 32 at p is not a decimal digit, and bit 32 always.
[[gnu::always_inline]] inline std::uint64_t nonDigitMask(const char* p)
{
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i first = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i second = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), zero);
    const auto digits = [&](__m128i bytes) {
        return static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, nine), bytes))));
    };
    return (~(digits(first) | digits(second) << 16) & 0xFFFFFFFFu) | (std::uint64_t(1) << 32);
}

// The common plain number of a data line, "[sign]digits[.digits][(e|E)[sign]digits]" followed
// by a blank or the end, at most 19 digits, with the digit runs found 32 bytes at a time.
// Returns the end of the token with `value` set, or nullptr when the token needs scanDecimal
// (which gives the same value wherever this succeeds: the same conditions of the exact path).
// Needs plainWindow readable bytes from p.
[[gnu::always_inline]] inline const char* scanPlain(const char* p, const char* end, double& value)
{
    const char* q = p;
    const bool negative = *q == '-';
    q += (*q == '-' || *q == '+') ? 1 : 0;
    const std::uint64_t mask = nonDigitMask(q);
    const int integerDigits = std::countr_zero(mask);
    if (integerDigits > 19)
        return nullptr;
    const char* r = q + integerDigits;
    int fractionDigits = 0;
    std::uint64_t mantissa;
    if (*r == '.') {
        fractionDigits = std::countr_zero(mask >> (integerDigits + 1));
        if (integerDigits + fractionDigits > 19)
            return nullptr;
        mantissa = parseUpToNineteen(q, integerDigits) * integerPowersOfTen[fractionDigits] +
                   parseUpToNineteen(r + 1, fractionDigits);
        r += 1 + fractionDigits;
    } else {
        mantissa = parseUpToNineteen(q, integerDigits);
    }
    if (integerDigits + fractionDigits == 0)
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
    double result = 0;
    if (!scaleExact(mantissa, integerDigits + fractionDigits, exponent, result))
        return nullptr;
    value = withSign(result, negative);
    return r;
}
#endif

// One number token of a data line with the shared decimal reading, the general conversion
// where that cannot be certain of the value.
[[gnu::always_inline]] inline const char* parseTokenPlain(const char* p, const char* end, double& value, bool& ok)
{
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

// The same, the common plain numbers through scanPlain where the processor has SSE2 and the
// bytes to look ahead are there. `readable` is where the readable bytes end (at or after end).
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
#else
    (void)readable;
#endif
    return parseTokenPlain(p, end, value, ok);
}

} // namespace dud::touchstone::parser
