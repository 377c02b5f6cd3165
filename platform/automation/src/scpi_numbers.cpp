/*
 * Converts lexer tokens to double, 32-bit integer or bool, and decides which units a command's
 * number may carry. The conversions return 0 or a SCPI error code and write the output only on
 * success. Integers and numeric booleans go through tokenToDouble(), so they accept the same
 * bases, multipliers and units as a double. A suffix is split from its digits, read as multiplier
 * and unit, and checked against the expected quantity. Nothing is kept between calls.
 */
#include <dud/automation/scpi_numbers.h>

#include "scpi_chars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dud::automation {

namespace {

using scpi_chars::toUpper;

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toUpper(c);
    return out;
}

bool isUnitLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The units a number may carry; only the unit's prefix changes the value.
bool isUnit(std::string_view unit)
{
    // Listed in upper case and compared exactly, so the caller has to convert the text first.
    static constexpr std::string_view units[] = {"HZ", "S",   "DB",  "DBM", "V",  "W",
                                                 "A",  "OHM", "DEG", "RAD", "PCT"};
    for (std::string_view u : units)
        if (unit == u)
            return true;
    return false;
}

// A multiplier and the factor it stands for. The table is tried in order, and "MA" must stay ahead
// of "M": otherwise a lone "MA" would be read as "M" with the unit "A", 1e-3 instead of 1e6.
struct Prefix
{
    std::string_view text;
    double factor;
};
// IEEE 488.2 multipliers: "M" is milli, "MA" mega.
constexpr Prefix prefixes[] = {{"EX", 1e18}, {"PE", 1e15}, {"MA", 1e6},  {"T", 1e12},
                               {"G", 1e9},   {"K", 1e3},   {"M", 1e-3},  {"U", 1e-6},
                               {"N", 1e-9},  {"P", 1e-12}, {"F", 1e-15}, {"A", 1e-18}};

std::int16_t parseDecimalText(std::string_view text, double& value)
{
    // Whitespace may stand around the exponent's "E"; from_chars wants it compact. Numbers
    // without any (nearly all) are read in place, without a copy.
    std::string compact;
    // A view of either the caller's text or the compact copy, which is declared first so that it
    // outlives the view.
    std::string_view digits = text;
    if (text.find_first_of(" \t") != std::string_view::npos) {
        compact.reserve(text.size());
        for (char c : text)
            if (c != ' ' && c != '\t')
                compact.push_back(c);
        digits = compact;
    }
    bool negative = false;
    // from_chars accepts no leading "+", so the sign is taken off here and applied at the end.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range)
        return -222;
    // The whole text must be consumed, so "1.2.3" is refused rather than read as 1.2. A number too
    // large for a double, such as 1E999, has already returned -222.
    if (ec != std::errc() || end != digits.data() + digits.size())
        return -104;
    value = negative ? -v : v;
    return 0;
}

std::int16_t parseBasedInteger(const ParserToken& token, double& value)
{
    // The token must hold the digits alone, already valid for its base: they are not checked here.
    // As hex, "1F" gives 1 * 16 + 15 = 31.
    const int base = token.kind == TokenKind::HexNumber ? 16 : token.kind == TokenKind::OctalNumber ? 8 : 2;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < token.length; ++i) {
        const char c = toUpper(token.ptr[i]);
        const int digit = (c >= '0' && c <= '9') ? c - '0' : c - 'A' + 10;
        // Tested before the multiplication. A value that passes has its top four bits clear, so
        // even a step of times 16 plus 15 fits into 64 bits.
        if (v > (std::numeric_limits<std::uint64_t>::max() >> 4))
            return -222;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    // A double holds integers exactly up to 2^53; larger values are rounded to the nearest one.
    value = static_cast<double>(v);
    return 0;
}

} // namespace

namespace {

// What a suffix says about its number: "KHZ" reads as a multiplier of 1e3 and the unit "HZ". The
// unit is kept apart so that unitFits() can judge it without the prefix.
struct UnitReading
{
    double multiplier = 1.0;
    std::string unit; // upper case; empty when the suffix is a multiplier alone
};

// The multiplier and the unit of a suffix; nothing for a suffix that is neither.
std::optional<UnitReading> readSuffix(std::string_view suffix)
{
    // A slash may introduce the suffix. Beyond it only letters are allowed, so something like
    // "M/S" is refused.
    if (!suffix.empty() && suffix.front() == '/')
        suffix.remove_prefix(1);
    for (char c : suffix)
        if (!isUnitLetter(c))
            return std::nullopt;
    const std::string unit = upper(suffix);
    if (unit.empty())
        return UnitReading{};
    // IEEE 488.2 reads these as mega, not milli.
    if (unit == "MHZ" || unit == "MOHM")
        return UnitReading{1e6, unit.substr(1)};
    // A single letter that is also a multiplier ("A", "M") is read as the multiplier.
    for (const Prefix& p : prefixes) {
        // A prefix counts only if nothing or a known unit follows it. "MV" is 1e-3 with "V"; "PCT"
        // begins with "P", but "CT" is no unit, so the search goes on and the whole word is
        // recognised below.
        if (unit.size() >= p.text.size() && std::string_view(unit).substr(0, p.text.size()) == p.text) {
            const std::string_view rest = std::string_view(unit).substr(p.text.size());
            if (rest.empty() || isUnit(rest))
                return UnitReading{p.factor, std::string(rest)};
        }
    }
    if (isUnit(unit))
        return UnitReading{1.0, unit};
    return std::nullopt; // never guessed: a wrong magnitude is worse than an error
}

bool unitFits(std::string_view unit, NumberQuantity quantity)
{
    // A number without a unit fits every quantity, also when it has a multiplier: "10 K" passes as
    // a frequency of 10000.
    if (unit.empty())
        return true;
    switch (quantity) {
    case NumberQuantity::Any:
        return true;
    case NumberQuantity::Frequency:
        return unit == "HZ";
    case NumberQuantity::Power:
        return unit == "DBM" || unit == "DB";
    case NumberQuantity::Time:
        return unit == "S";
    }
    return false;
}

// Where a decimal number with suffix ends and its suffix begins: the number ends where the
// unit's letters (or its "/") begin; an "E" followed by a digit or sign belongs to the exponent,
// which the lexer has taken already.
std::pair<std::string_view, std::string_view> splitNumberAndSuffix(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        ++i;
    std::size_t j = i;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t'))
        ++j;
    // An "E" may begin an exponent or the multiplier "EX". It joins the number only when a digit
    // follows, after an optional sign and blanks: "1.5E3 HZ" splits into "1.5E3" and "HZ", but "2
    // EXHZ" into "2" and "EXHZ".
    if (j < text.size() && (text[j] == 'E' || text[j] == 'e')) {
        std::size_t k = j + 1;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
            ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-'))
            ++k;
        if (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            while (k < text.size() && text[k] >= '0' && text[k] <= '9')
                ++k;
            // Moved only once the exponent is complete; until then i still marks the end of the
            // plain digits.
            i = k;
        }
    }
    std::size_t suffixStart = i;
    while (suffixStart < text.size() && (text[suffixStart] == ' ' || text[suffixStart] == '\t'))
        ++suffixStart;
    return {text.substr(0, i), text.substr(suffixStart)};
}

// The keywords of a header pattern, upper case, without "[", "]", "#", "?" and a leading ":".
std::vector<std::string> patternKeywords(std::string_view pattern)
{
    std::vector<std::string> keywords;
    std::string current;
    for (char c : pattern) {
        // Brackets end a keyword just as colons do, so optional keywords are listed too:
        // "[SOURce]:FREQuency" gives "SOURCE" and "FREQUENCY".
        if (c == ':' || c == '[' || c == ']' || c == '?') {
            if (!current.empty())
                keywords.push_back(std::move(current));
            // The string may have been moved from, and clear() puts it back into a known state for
            // the next keyword.
            current.clear();
        } else if (c != '#' && c != '*') {
            current.push_back(toUpper(c));
        }
    }
    if (!current.empty())
        keywords.push_back(std::move(current));
    return keywords;
}

} // namespace

std::optional<double> suffixMultiplier(std::string_view suffix)
{
    const std::optional<UnitReading> reading = readSuffix(suffix);
    if (!reading)
        return std::nullopt;
    return reading->multiplier;
}

// A suffix that cannot be read fits no quantity, not even Any.
bool suffixFitsQuantity(std::string_view suffix, NumberQuantity quantity)
{
    const std::optional<UnitReading> reading = readSuffix(suffix);
    return reading && unitFits(reading->unit, quantity);
}

NumberQuantity quantityOfPattern(std::string_view pattern)
{
    // Keywords that set the quantity. They are compared in full, so a pattern must spell out the
    // long form: "FREQuency" is recognised, a bare "FREQ" is not.
    static constexpr std::pair<std::string_view, NumberQuantity> named[] = {
        {"FREQUENCY", NumberQuantity::Frequency}, {"BWIDTH", NumberQuantity::Frequency},
        {"BANDWIDTH", NumberQuantity::Frequency}, {"POWER", NumberQuantity::Power},
        {"TIME", NumberQuantity::Time},           {"DELAY", NumberQuantity::Time},
    };
    // Keywords that refine what came before and keep its quantity. Any other keyword resets it, so
    // "FREQuency:STARt" stays a frequency while "FREQuency:MODE" accepts any unit.
    static constexpr std::string_view keeping[] = {"START", "STOP",      "CENTER",    "SPAN",
                                                   "CW",    "FIXED",     "LEVEL",     "IMMEDIATE",
                                                   "AMPLITUDE", "RESOLUTION", "PORT"};
    NumberQuantity quantity = NumberQuantity::Any;
    for (const std::string& keyword : patternKeywords(pattern)) {
        const auto found = std::find_if(std::begin(named), std::end(named),
                                        [&](const auto& entry) { return entry.first == keyword; });
        if (found != std::end(named))
            quantity = found->second;
        else if (std::find(std::begin(keeping), std::end(keeping), keyword) == std::end(keeping))
            quantity = NumberQuantity::Any;
    }
    return quantity;
}

std::int16_t tokenToDouble(const ParserToken& token, double& value)
{
    return tokenToDouble(token, value, NumberQuantity::Any);
}

std::int16_t tokenToDouble(const ParserToken& token, double& value, NumberQuantity quantity)
{
    switch (token.kind) {
    // Without a suffix there is no unit to check, so the quantity plays no part.
    case TokenKind::DecimalNumber:
        return parseDecimalText(std::string_view(token.ptr, token.length), value);
    case TokenKind::DecimalNumberWithSuffix: {
        const auto [digits, suffix] = splitNumberAndSuffix(std::string_view(token.ptr, token.length));
        double number = 0;
        if (const std::int16_t e = parseDecimalText(digits, number))
            return e;
        const std::optional<UnitReading> reading = readSuffix(suffix);
        // -131 covers both an unknown suffix and a known unit of the wrong kind, such as "10 S"
        // where a frequency is set.
        if (!reading || !unitFits(reading->unit, quantity))
            return -131;
        const double scaled = number * reading->multiplier;
        // Finite digits can still overflow through the multiplier: 1E300 with "EX" would be 1e318.
        if (!std::isfinite(scaled))
            return -222;
        value = scaled;
        return 0;
    }
    case TokenKind::HexNumber:
    case TokenKind::OctalNumber:
    case TokenKind::BinaryNumber:
        return parseBasedInteger(token, value);
    // The words for not-a-number and the infinities succeed here. A caller that needs a finite
    // value has to test for it, as tokenToInt32() does.
    case TokenKind::CharacterData: {
        const std::string word = upper(std::string_view(token.ptr, token.length));
        if (word == "NAN") {
            value = std::numeric_limits<double>::quiet_NaN();
            return 0;
        }
        if (word == "INF" || word == "+INF") {
            value = std::numeric_limits<double>::infinity();
            return 0;
        }
        if (word == "NINF" || word == "-INF") {
            value = -std::numeric_limits<double>::infinity();
            return 0;
        }
        return -104;
    }
    default:
        return -104;
    }
}

std::int16_t tokenToInt32(const ParserToken& token, std::int32_t& value)
{
    double v = 0;
    if (const std::int16_t e = tokenToDouble(token, v))
        return e;
    if (!std::isfinite(v))
        return -222;
    // 2.5 becomes 3 and -2.5 becomes -3; fractions are not an error.
    const double rounded = std::round(v); // half away from zero
    // Compared as doubles before the cast, which is undefined for values outside the range. Both
    // limits are exact in a double: 2147483647.4 rounds down and passes, 2147483647.5 is refused.
    if (rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max()) ||
        rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return -222;
    value = static_cast<std::int32_t>(rounded);
    return 0;
}

std::int16_t tokenToBool(const ParserToken& token, bool& value)
{
    // Only ON and OFF count as words, in any case. NAN and INF therefore end here as well and do
    // not reach the numeric path.
    if (token.kind == TokenKind::CharacterData) {
        const std::string word = upper(std::string_view(token.ptr, token.length));
        if (word == "ON") {
            value = true;
            return 0;
        }
        if (word == "OFF") {
            value = false;
            return 0;
        }
        return -220;
    }
    double v = 0;
    if (const std::int16_t e = tokenToDouble(token, v))
        return e;
    if (std::isnan(v))
        return -220;
    // The number is rounded first, so 0.4 is false while 0.5 and -1 are true.
    value = std::round(v) != 0.0;
    return 0;
}

} // namespace dud::automation
