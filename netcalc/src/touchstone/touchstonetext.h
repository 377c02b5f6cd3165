#pragma once
// Text helpers of the Touchstone parser, on bytes: case-insensitive comparison, trimming and
// QString::simplified's blank handling, splitting at blanks, and the searches a line needs.
// Free of Qt, like the parser.

#include "touchstoneparser.h"

#include <dud/utils/decimalscan.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dud::touchstone::parser {

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

using utils::decimal::loadEight;

inline bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

inline std::string_view trimmed(std::string_view text)
{
    // Continuation lines are often indented by many spaces: eight at a time first.
    while (text.size() >= 8 && loadEight(text.data()) == 0x2020202020202020ULL)
        text.remove_prefix(8);
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// QString::simplified on bytes: trimmed, inner runs of blanks made one blank.
inline std::string simplified(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool pendingBlank = false;
    for (const char c : trimmed(text)) {
        if (isBlank(c)) {
            pendingBlank = true;
            continue;
        }
        if (pendingBlank)
            result.push_back(' ');
        pendingBlank = false;
        result.push_back(c);
    }
    return result;
}

// Splits at blanks, dropping empty parts.
class Tokens
{
public:
    explicit Tokens(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool next(std::string_view& token)
    {
        while (m_p != m_end && isBlank(*m_p))
            ++m_p;
        if (m_p == m_end)
            return false;
        const char* start = m_p;
        while (m_p != m_end && !isBlank(*m_p))
            ++m_p;
        token = {start, static_cast<std::size_t>(m_p - start)};
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

inline std::size_t countTokens(std::string_view text, std::size_t stopAfter)
{
    Tokens tokens(text);
    std::string_view token;
    std::size_t count = 0;
    while (count < stopAfter && tokens.next(token))
        ++count;
    return count;
}

// The first line feed or "!" in [p, end), or end; `bracket` tells whether a "[" comes before.
// One byte at a time.
inline const char* findBreakOrCommentPlain(const char* p, const char* end, bool& bracket)
{
    bracket = false;
    while (p != end && *p != '\n' && *p != '!') {
        bracket = bracket || *p == '[';
        ++p;
    }
    return p;
}

// The same, sixteen bytes at a time where the processor has SSE2 (every x86-64 one): the search
// runs over every byte of a file; with the wide number scan it makes the reads of a large file
// repeated in a running program up to a third faster (the reading benchmark's warm reads). The
// last bytes go one at a time.
inline const char* findBreakOrComment(const char* p, const char* end, bool& bracket)
{
    bracket = false;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i open = _mm_set1_epi8('[');
    // One mask for the three bytes; a "[" is rare and only noted.
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, bang)),
                         _mm_cmpeq_epi8(chunk, open))));
        while (mask != 0) {
            const int at = std::countr_zero(mask);
            if (p[at] != '[')
                return p + at;
            bracket = true;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    bool bracketInRest = false;
    const char* stop = findBreakOrCommentPlain(p, end, bracketInRest);
    bracket = bracket || bracketInRest;
    return stop;
}

// A keyword line holds "[" and "]" with the first "[" before the first "]".
inline bool isKeywordLine(std::string_view line)
{
    const auto open = line.find('[');
    const auto close = line.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && open < close;
}

} // namespace dud::touchstone::parser
