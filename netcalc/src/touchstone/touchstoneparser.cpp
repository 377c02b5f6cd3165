#include "touchstoneparser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dud::touchstone {

const char* describe(ReadError error)
{
    switch (error) {
    case ReadError::CannotOpen:
        return "The file cannot be opened.";
    case ReadError::EmptyFile:
        return "The file is empty.";
    case ReadError::ContentAfterEnd:
        return "The file has content after the keyword [End].";
    case ReadError::UnknownKeyword:
        return "The file has an unknown keyword.";
    case ReadError::InvalidVersion:
        return "The keyword [Version] has no value.";
    case ReadError::InvalidNumberOfPorts:
        return "The value of [Number of Ports] is not an integer.";
    case ReadError::InvalidNumberOfFrequencies:
        return "The value of [Number of Frequencies] is not an integer.";
    case ReadError::InvalidNumberOfNoiseFrequencies:
        return "The value of [Number of Noise Frequencies] is not an integer.";
    case ReadError::InvalidReference:
        return "The keyword [Reference] needs one number or one number per port.";
    case ReadError::InvalidMatrixFormat:
        return "The value of [Matrix Format] is not Full, Lower or Upper.";
    case ReadError::InvalidNoiseData:
        return "The keyword [Noise Data] is followed by no noise record.";
    case ReadError::MissingPortCount:
        return "The port count is stated neither by the file name nor by [Number of Ports].";
    case ReadError::InvalidPortCount:
        return "The port count is not possible for this file.";
    case ReadError::UnsupportedMatrixFormat:
        return "Only the full matrix format is supported.";
    case ReadError::InvalidFrequency:
        return "A frequency is not a number.";
    case ReadError::TooManyValues:
        return "A data point has more values than the port count allows.";
    case ReadError::InvalidValue:
        return "A data value is not a number.";
    case ReadError::NoData:
        return "The file holds no complete data point.";
    case ReadError::OutOfMemory:
        return "The file is too large to be read.";
    }
    return "Unknown error.";
}

} // namespace dud::touchstone

namespace dud::touchstone::parser {

namespace {

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

#if (defined(__x86_64__) || defined(__i386__)) && !defined(_MSC_VER)
// Powers of ten up to 10^27 are exact in the 64-bit significand of the x87 extended type.
constexpr long double extendedPowersOfTen[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,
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

// Eight ASCII digits at once (the bytes in memory order, most significant first).
std::uint64_t loadEight(const char* p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool areEightDigits(std::uint64_t value)
{
    return ((value + 0x4646464646464646) | (value - 0x3030303030303030)) & 0x8080808080808080 ? false : true;
}

// Eight digit values (0 to 9, not ASCII) as one number.
std::uint32_t combineEightDigits(std::uint64_t value)
{
    constexpr std::uint64_t mask = 0x000000FF000000FF;
    constexpr std::uint64_t mul1 = 0x000F424000000064; // 100 + (1000000 << 32)
    constexpr std::uint64_t mul2 = 0x0000271000000001; // 1 + (10000 << 32)
    value = (value * 10) + (value >> 8);
    value = (((value & mask) * mul1) + (((value >> 16) & mask) * mul2)) >> 32;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t parseEightDigits(std::uint64_t value)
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
constexpr std::ptrdiff_t plainWindow = 40;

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

constexpr std::uint64_t integerPowersOfTen[] = {1,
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

} // namespace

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

const char* parseToken(const char* p, const char* end, double& value, bool& ok)
{
    return parseTokenInline(p, end, end, value, ok);
}

bool parseNumber(std::string_view token, double& value)
{
    bool ok = false;
    const char* end = token.data() + token.size();
    return parseToken(token.data(), end, value, ok) == end && ok;
}

bool toDouble(std::string_view token, double& value)
{
    if (token.empty())
        return false;
    if (token.front() == '+') {
        token.remove_prefix(1);
        if (token.empty() || token.front() == '-' || token.front() == '+')
            return false;
    }
    // "inf" and "nan" in any case, with their sign, but not "infinity" or "nan(...)".
    const std::string_view unsignedPart = token.front() == '-' ? token.substr(1) : token;
    if (!unsignedPart.empty() &&
        (asciiLower(unsignedPart.front()) == 'i' || asciiLower(unsignedPart.front()) == 'n') &&
        unsignedPart.size() != 3)
        return false;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end;
}

bool toInt(std::string_view token, int& value)
{
    if (token.empty())
        return false;
    if (token.front() == '+') {
        token.remove_prefix(1);
        if (token.empty() || token.front() == '-' || token.front() == '+')
            return false;
    }
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

namespace {

constexpr bool isNearZero(double x)
{
    return std::abs(x) <= 1e-12;
}

char toLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLower(x) == toLower(y); });
}

std::string_view trimmed(std::string_view text)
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
std::string simplified(std::string_view text)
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

std::size_t countTokens(std::string_view text, std::size_t stopAfter)
{
    Tokens tokens(text);
    std::string_view token;
    std::size_t count = 0;
    while (count < stopAfter && tokens.next(token))
        ++count;
    return count;
}

// The first line feed or "!" in [p, end), or end; `bracket` tells whether a "[" comes before.
const char* findBreakOrComment(const char* p, const char* end, bool& bracket)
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
    while (p != end && *p != '\n' && *p != '!') {
        bracket = bracket || *p == '[';
        ++p;
    }
    return p;
}

// A keyword line holds "[" and "]" with the first "[" before the first "]".
bool isKeywordLine(std::string_view line)
{
    const auto open = line.find('[');
    const auto close = line.find(']');
    return open != std::string_view::npos && close != std::string_view::npos && open < close;
}

// Content lines: raw lines trimmed and cut before their first "!", empty ones skipped.
class LineReader
{
public:
    explicit LineReader(std::string_view content)
        : m_begin(content.data()), m_p(content.data()), m_end(content.data() + content.size()),
          m_total(content.size())
    {
        skipByteOrderMark();
        advance();
    }

    // Where the input ends: bytes up to here may be read past the current line.
    const char* inputEnd() const { return m_end; }
    // True when the input held no byte at all.
    bool emptyInput() const { return m_end == m_begin; }
    // A keyword line (see isKeywordLine); most lines are ruled out by their missing "[".
    bool atKeyword() const { return m_bracket && isKeywordLine(m_line); }
    // Empty at the end of input.
    std::string_view current() const { return m_line; }
    bool atEnd() const { return m_line.empty(); }
    // Bytes from the start of the current line to the end of input.
    std::size_t remainingBytes() const { return m_total - static_cast<std::size_t>(m_lineStart - m_begin); }

    void advance()
    {
        for (;;) {
            if (m_p == m_end) {
                m_line = {};
                m_lineStart = m_end;
                return;
            }
            const char* start = m_p;
            // One pass finds the line break or the comment, whichever comes first.
            bool bracket = false;
            const char* stop = findBreakOrComment(m_p, m_end, bracket);
            const char* contentEnd = stop;
            const char* lineEnd = stop;
            if (stop != m_end && *stop == '!') {
                const void* newline = std::memchr(stop, '\n', static_cast<std::size_t>(m_end - stop));
                lineEnd = newline ? static_cast<const char*>(newline) : m_end;
            }
            m_p = lineEnd == m_end ? m_end : lineEnd + 1;
            const std::string_view line =
                trimmed(std::string_view(start, static_cast<std::size_t>(contentEnd - start)));
            if (!line.empty()) {
                m_line = line;
                m_bracket = bracket;
                m_lineStart = start;
                return;
            }
        }
    }

private:
    void skipByteOrderMark()
    {
        // A UTF-8 byte-order mark is not part of the first line.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
    }

    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::size_t m_total;
    const char* m_lineStart = nullptr;
    std::string_view m_line;
    bool m_bracket = false; // the current line holds a "["
};

struct Keyword
{
    std::string name;  // simplified
    std::string value; // simplified
};

Keyword splitKeyword(std::string_view line)
{
    const auto close = line.find(']');
    return {simplified(line.substr(1, close - 1)), simplified(line.substr(close + 1))};
}

struct OptionRecord
{
    double reference = 50.0;
    Parameter parameter = Parameter::S;
    PairFormat format = PairFormat::MagnitudeAngle;
    double frequencyScale = 1e9;
};

OptionRecord parseOptionLine(std::string_view text)
{
    static constexpr std::pair<std::string_view, double> units[] = {
        {"hz", 1.0}, {"khz", 1e3}, {"mhz", 1e6}, {"ghz", 1e9}};
    static constexpr std::pair<std::string_view, Parameter> parameters[] = {{"s", Parameter::S},
                                                                            {"y", Parameter::Y},
                                                                            {"z", Parameter::Z},
                                                                            {"h", Parameter::H},
                                                                            {"g", Parameter::G}};
    static constexpr std::pair<std::string_view, PairFormat> formats[] = {{"ri", PairFormat::RealImaginary},
                                                                          {"ma", PairFormat::MagnitudeAngle},
                                                                          {"db", PairFormat::DecibelAngle}};

    OptionRecord record;
    std::vector<std::string_view> tokens;
    Tokens splitter(text);
    std::string_view token;
    while (splitter.next(token))
        tokens.push_back(token);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string_view t = tokens[i];
        auto matches = [&](const auto& table, auto& target) {
            for (const auto& [name, value] : table) {
                if (equalsIgnoreCase(t, name)) {
                    target = value;
                    return true;
                }
            }
            return false;
        };
        if (matches(units, record.frequencyScale) || matches(parameters, record.parameter) ||
            matches(formats, record.format))
            continue;
        if (equalsIgnoreCase(t, "r") && i + 1 < tokens.size()) {
            double reference = 0;
            if (toDouble(tokens[i + 1], reference)) {
                record.reference = reference;
                ++i;
            }
        }
    }
    return record;
}

enum class MatrixFormat
{
    Full,
    Lower,
    Upper
};

class Reader
{
public:
    template <typename... Input>
    Reader(int portCount, NetworkSink& sink, Input&&... input)
        : m_lines(std::forward<Input>(input)...), m_portCount(portCount), m_sink(sink)
    {}

    std::optional<ReadError> run(ParsedFile& result);

private:
    std::optional<ReadError> handleKeyword(const Keyword& keyword);
    std::optional<ReadError> readNetwork();
    std::vector<NoiseRecord> readNoise();

    LineReader m_lines;
    int m_portCount;
    NetworkSink& m_sink;
    OptionRecord m_options;
    ParsedFile m_result;
    bool m_networkValid = false;
    int m_networkPortCount =
        -1; // the count the network was read with; a later keyword may change m_portCount
    bool m_order2112 = true;
    long long m_declaredFrequencies = 0;
    long long m_declaredNoiseFrequencies = 0;
    std::vector<double> m_references;
    bool m_referencesGiven = false;
    MatrixFormat m_matrixFormat = MatrixFormat::Full;
    bool m_endSeen = false;
};

std::optional<ReadError> Reader::run(ParsedFile& result)
{
    if (m_lines.emptyInput())
        return ReadError::EmptyFile;
    while (!m_lines.atEnd()) {
        if (m_endSeen)
            return ReadError::ContentAfterEnd;
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword()) {
            const Keyword keyword = splitKeyword(line);
            m_lines.advance();
            if (const auto error = handleKeyword(keyword))
                return error;
        } else if (line.front() == '#') {
            m_options = parseOptionLine(line.substr(1));
            m_lines.advance();
        } else {
            break;
        }
    }
    if (!m_networkValid) {
        if (const auto error = readNetwork())
            return error;
    }
    if (m_result.noise.empty())
        m_result.noise = readNoise();

    m_result.portCount = m_networkPortCount;
    m_result.parameter = m_options.parameter;
    m_result.format = m_options.format;
    m_result.references =
        m_referencesGiven ? std::move(m_references) : std::vector<double>{m_options.reference};
    result = std::move(m_result);
    return std::nullopt;
}

std::optional<ReadError> Reader::handleKeyword(const Keyword& keyword)
{
    const std::string_view name = keyword.name;
    const std::string_view value = keyword.value;
    if (equalsIgnoreCase(name, "Version")) {
        if (value.empty())
            return ReadError::InvalidVersion;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Ports")) {
        int ports = 0;
        if (!toInt(value, ports))
            return ReadError::InvalidNumberOfPorts;
        if (ports != -1)
            m_portCount = ports;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Frequencies")) {
        int count = 0;
        if (!toInt(value, count))
            return ReadError::InvalidNumberOfFrequencies;
        m_declaredFrequencies = count;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Number of Noise Frequencies")) {
        int count = 0;
        if (!toInt(value, count))
            return ReadError::InvalidNumberOfNoiseFrequencies;
        m_declaredNoiseFrequencies = count;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Two-Port Data Order")) {
        m_order2112 = value == "21_12";
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Reference")) {
        std::string numbers(value);
        if (numbers.empty()) {
            numbers = m_lines.current();
            m_lines.advance();
        }
        std::vector<double> references;
        Tokens tokens(numbers);
        std::string_view token;
        while (tokens.next(token)) {
            double reference = 0;
            if (!toDouble(token, reference))
                return ReadError::InvalidReference;
            references.push_back(reference);
        }
        if (references.empty() ||
            (references.size() != 1 && static_cast<long long>(references.size()) != m_portCount))
            return ReadError::InvalidReference;
        m_references = std::move(references);
        m_referencesGiven = true;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Matrix Format")) {
        if (equalsIgnoreCase(value, "Full"))
            m_matrixFormat = MatrixFormat::Full;
        else if (equalsIgnoreCase(value, "Lower"))
            m_matrixFormat = MatrixFormat::Lower;
        else if (equalsIgnoreCase(value, "Upper"))
            m_matrixFormat = MatrixFormat::Upper;
        else
            return ReadError::InvalidMatrixFormat;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "Network Data")) {
        if (!m_lines.atEnd() && m_lines.atKeyword())
            m_lines.advance();
        return readNetwork();
    }
    if (equalsIgnoreCase(name, "Noise Data")) {
        bool skippedKeyword = false;
        if (!m_lines.atEnd() && m_lines.atKeyword()) {
            m_lines.advance();
            skippedKeyword = true;
        }
        m_result.noise = readNoise();
        if (skippedKeyword && m_result.noise.empty())
            return ReadError::InvalidNoiseData;
        return std::nullopt;
    }
    if (equalsIgnoreCase(name, "End")) {
        m_endSeen = true;
        return std::nullopt;
    }
    return ReadError::UnknownKeyword;
}

// One point is a frequency and 2·N² numbers, over one or more lines. The network ends at a
// keyword line, at a frequency that does not rise (the line stays current for the noise
// records), after the declared number of points, or at the end of input.
std::optional<ReadError> Reader::readNetwork()
{
    m_networkValid = false;
    if (m_matrixFormat != MatrixFormat::Full)
        return ReadError::UnsupportedMatrixFormat;
    if (m_portCount == -1)
        return ReadError::MissingPortCount;
    if (m_portCount <= 0)
        return ReadError::InvalidPortCount;
    if (m_lines.atEnd())
        return ReadError::NoData;

    const long long n = m_portCount;
    const long long numbersPerPoint = 2 * n * n;
    // Every number takes at least one byte: a port count whose single point cannot fit into
    // what is left of the file is refused at once. Storage grows only with complete points.
    if (numbersPerPoint > static_cast<long long>(m_lines.remainingBytes()))
        return ReadError::InvalidPortCount;

    m_sink.reset(m_portCount);
    // Grows with the values read, up to one point.
    std::vector<double> pending(static_cast<std::size_t>(std::min<long long>(numbersPerPoint, 4096)));
    long long pendingCount = 0;
    long long pendingCapacity = static_cast<long long>(pending.size());
    double* pendingData = pending.data();
    double previousFrequency = std::numeric_limits<double>::lowest();
    double pointFrequency = 0;
    bool pointStarted = false;
    bool badValue = false;
    long long points = 0;
    const std::size_t startBytes = m_lines.remainingBytes();
    const char* const readable = m_lines.inputEnd();

    while (!m_lines.atEnd()) {
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword())
            break;
        const char* p = line.data();
        const char* const end = p + line.size();
        if (!pointStarted) {
            // A content line starts with a token.
            double frequency = 0;
            bool ok = false;
            const char* tokenEnd = parseTokenInline(p, end, readable, frequency, ok);
            if (!ok)
                return ReadError::InvalidFrequency;
            frequency *= m_options.frequencyScale;
            if (!(previousFrequency < frequency))
                break;
            pointFrequency = frequency;
            pointStarted = true;
            p = tokenEnd;
        }
        while (true) {
            while (p != end && isBlank(*p))
                ++p;
            if (p == end)
                break;
            if (pendingCount == numbersPerPoint)
                return ReadError::TooManyValues;
            if (pendingCount == pendingCapacity) {
                pending.resize(static_cast<std::size_t>(std::min(2 * pendingCount, numbersPerPoint)));
                pendingCapacity = static_cast<long long>(pending.size());
                pendingData = pending.data();
            }
            bool ok = false;
            p = parseTokenInline(p, end, readable, pendingData[pendingCount], ok);
            ++pendingCount;
            badValue = badValue || !ok;
        }
        if (pendingCount == numbersPerPoint) {
            if (badValue)
                return ReadError::InvalidValue;
            if (points == 0) {
                const std::size_t used =
                    std::max<std::size_t>(1, startBytes - m_lines.remainingBytes() + line.size());
                m_sink.reserve(startBytes / used + 1);
            }
            // Two-port files list S11 S21 S12 S22 unless the file says 12_21.
            if (n == 2 && m_order2112) {
                std::swap(pending[2], pending[4]);
                std::swap(pending[3], pending[5]);
            }
            m_sink.addPoint(pointFrequency, pending.data());
            ++points;
            pendingCount = 0;
            pointStarted = false;
            if (m_declaredFrequencies > 0 && points == m_declaredFrequencies) {
                m_lines.advance();
                break;
            }
        }
        m_lines.advance();
        previousFrequency = pointFrequency;
    }
    if (points == 0)
        return ReadError::NoData;
    m_networkValid = true;
    m_networkPortCount = m_portCount;
    m_result.points = static_cast<std::size_t>(points);
    return std::nullopt;
}

// Five numbers a line; a line with another count ends the records with an empty list, a
// keyword line ends them keeping what was read.
std::vector<NoiseRecord> Reader::readNoise()
{
    std::vector<NoiseRecord> records;
    while (!m_lines.atEnd()) {
        const std::string_view line = m_lines.current();
        if (m_lines.atKeyword())
            return records;
        if (countTokens(line, 6) != 5)
            return {};
        double numbers[5] = {};
        Tokens tokens(line);
        std::string_view token;
        for (double& number : numbers) {
            tokens.next(token);
            if (!toDouble(token, number))
                number = 0;
        }
        records.push_back({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]});
        m_lines.advance();
        if (m_declaredNoiseFrequencies > 0 &&
            static_cast<long long>(records.size()) == m_declaredNoiseFrequencies)
            return records;
    }
    return records;
}

} // namespace

std::complex<double> convertPair(std::complex<double> pair, PairFormat from, PairFormat to)
{
    if (from == to)
        return pair;
    constexpr double degree = std::numbers::pi / 180.0;
    std::complex<double> z;
    switch (from) {
    case PairFormat::RealImaginary:
        z = pair;
        break;
    case PairFormat::MagnitudeAngle:
        z = pair.real() *
            std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    case PairFormat::DecibelAngle:
        z = std::pow(10.0, pair.real() / 20.0) *
            std::complex<double>(std::cos(pair.imag() * degree), std::sin(pair.imag() * degree));
        break;
    }
    const bool nearZero = isNearZero(z.real()) && isNearZero(z.imag());
    const double angle = nearZero ? 0.0 : std::atan2(z.imag(), z.real()) / degree;
    switch (to) {
    case PairFormat::RealImaginary:
        return z;
    case PairFormat::MagnitudeAngle:
        return {std::abs(z), angle};
    case PairFormat::DecibelAngle:
        return {nearZero ? -200.0 : 10.0 * std::log10(z.real() * z.real() + z.imag() * z.imag()), angle};
    }
    return z;
}

std::optional<ReadError> parse(std::string_view content, int portCountFromName, NetworkSink& sink,
                               ParsedFile& result)
{
    return Reader(portCountFromName, sink, content).run(result);
}

} // namespace dud::touchstone::parser
