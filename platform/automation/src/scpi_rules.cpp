/*
 * Matches received command headers against SCPI patterns, cuts parameter text into typed tokens,
 * and records errors in a context's queue and status registers. Header matching splits the pattern
 * into keywords and walks them alongside the header, filling in numeric suffixes as it goes.
 * Parameter reading advances the lexer position held in the context, so calls must come in
 * parameter order; the small lex functions each try one token form and leave the state untouched
 * when it does not fit. Errors found while reading go through the recording functions, which set
 * event bits and then recompute the status byte.
 */
#include <dud/automation/scpi_rules.h>

#include "scpi_chars.h"

#include <limits>

namespace dud::automation {

namespace {

using namespace scpi_chars;

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toUpper(a[i]) != toUpper(b[i]))
            return false;
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

// The short form of a pattern keyword: its leading run of characters that are not lower-case
// letters (upper-case letters, digits and the "*" of common commands).
std::string_view shortForm(std::string_view keyword)
{
    // For "OUTPut" this stops at the "u" and gives "OUTP"; a keyword with no lower-case letter is
    // its own short form, and one that starts with a lower-case letter has an empty one.
    std::size_t n = 0;
    while (n < keyword.size() && !isLower(keyword[n]))
        ++n;
    return keyword.substr(0, n);
}

// One keyword of a split pattern. The text is a view into the pattern, so the pattern must outlive
// it.
struct PatternKeyword
{
    std::string_view longForm; // without "#"
    bool optional = false;
    bool numbered = false;
};

// Splits a pattern at ":", "?", "[" and "]"; keywords inside brackets are optional.
// Returns the number of keywords written, or -1 when there are too many.
int splitPattern(std::string_view pattern, PatternKeyword* out, int capacity)
{
    int count = 0;
    bool optional = false;
    std::size_t start = 0;
    // Ends the keyword that began at start. Empty runs, such as the one between "]" and ":",
    // produce no entry, so adjacent separators are harmless; false means the output array is full.
    auto flush = [&](std::size_t end) {
        if (end > start) {
            if (count >= capacity)
                return false;
            std::string_view word = pattern.substr(start, end - start);
            PatternKeyword& k = out[count++];
            k.optional = optional;
            k.numbered = !word.empty() && word.back() == '#';
            k.longForm = k.numbered ? word.substr(0, word.size() - 1) : word;
        }
        return true;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == ':' || c == '?' || c == '[' || c == ']') {
            // The keyword is stored before the bracket changes the optional flag, so in "[:NEXT]"
            // the "]" still finds NEXT marked optional.
            if (!flush(i))
                return -1;
            start = i + 1;
            if (c == '[')
                optional = true;
            else if (c == ']')
                optional = false;
        }
    }
    // A pattern rarely ends in a separator, so the last keyword is still waiting here.
    if (!flush(pattern.size()))
        return -1;
    return count;
}

// Reads "[sign]digits" as a 32-bit number; false when anything else is there or it overflows.
bool parseSuffixNumber(std::string_view text, bool allowSign, std::int32_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // An empty text or a lone sign is not a number.
    if (i == text.size())
        return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
        // One more than the largest positive value is let through because "-2147483648" needs it;
        // the check after the loop refuses the same digits without the minus. Stopping here also
        // keeps a long run of digits from overflowing the 64-bit sum.
        if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Accepts the long or short form, followed by nothing or by a number. For OUTPut#, "OUTPUT3"
// matches the long form and leaves "3"; "OUTP3" fails on the long form, then matches the short
// one. Without a suffix the slot is not written, so the caller must have put the default there
// first.
bool matchNumberedKeyword(const PatternKeyword& k, std::string_view word, std::int32_t* slot, bool haveRoom)
{
    const std::string_view shortKey = shortForm(k.longForm);
    for (std::string_view form : {k.longForm, shortKey}) {
        if (form.empty() || !startsWithIgnoreCase(word, form))
            continue;
        const std::string_view rest = word.substr(form.size());
        if (rest.empty())
            return true;
        std::int32_t number = 0;
        // With a slot to fill, a signed suffix such as "OUTP-3" is accepted and stored. Without
        // one the digits are still checked, but a sign is refused and the number is dropped.
        if (haveRoom) {
            if (parseSuffixNumber(rest, true, number)) {
                *slot = number;
                return true;
            }
        } else if (parseSuffixNumber(rest, false, number)) {
            return true;
        }
    }
    return false;
}

bool matchPlainKeyword(const PatternKeyword& k, std::string_view word)
{
    return equalsIgnoreCase(word, k.longForm) || equalsIgnoreCase(word, shortForm(k.longForm));
}

// Maps an error code to a bit of the event status register by its hundred: -109 gives 32, -222
// gives 16, -350 gives 8. Positive codes share bit 8 with the -300 range. Codes outside the listed
// ranges, such as 0 or -50, set nothing and leave the status byte alone.
void setStandardEventBitsForCode(_scpi_t* context, std::int16_t code)
{
    std::uint16_t bit = 0;
    if (code <= -100 && code >= -199)
        bit = 32;
    else if (code <= -200 && code >= -299)
        bit = 16;
    else if (code <= -300 && code >= -399)
        bit = 8;
    else if (code >= 1)
        bit = 8;
    else if (code <= -400 && code >= -499)
        bit = 4;
    else if (code <= -500 && code >= -599)
        bit = 128;
    else if (code <= -600 && code >= -699)
        bit = 64;
    else if (code <= -700 && code >= -799)
        bit = 2;
    else if (code <= -800 && code >= -899)
        bit = 1;
    if (bit)
        setEventStatus(context, bit);
}

void skipBlanks(LexerState* s)
{
    while (s->position < s->end() && isBlank(*s->position))
        ++s->position;
}

// Reads "#H1F", "#Q17" or "#B101". The token holds the digits without the prefix, so the base is
// known from its kind alone. An unknown base letter accepts no digit and so fails the check for an
// empty run, which leaves "#15..." to lexBlock.
bool lexNondecimal(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (end - p < 3 || p[0] != '#')
        return false;
    const char base = toUpper(p[1]);
    auto valid = [base](char c) {
        switch (base) {
        case 'H':
            return isDigit(c) || (toUpper(c) >= 'A' && toUpper(c) <= 'F');
        case 'Q':
            return c >= '0' && c <= '7';
        case 'B':
            return c == '0' || c == '1';
        default:
            return false;
        }
    };
    const char* q = p + 2;
    while (q < end && valid(*q))
        ++q;
    if (q == p + 2)
        return false;
    t->kind = base == 'H'   ? TokenKind::HexNumber
              : base == 'Q' ? TokenKind::OctalNumber
                            : TokenKind::BinaryNumber;
    t->ptr = p + 2;
    t->length = static_cast<std::size_t>(q - (p + 2));
    s->position = q;
    return true;
}

// Reads a letter followed by letters, digits or underscores.
bool lexCharacterData(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (p >= end || !isLetter(*p))
        return false;
    const char* q = p + 1;
    while (q < end && (isLetter(*q) || isDigit(*q) || *q == '_'))
        ++q;
    t->kind = TokenKind::CharacterData;
    t->ptr = p;
    t->length = static_cast<std::size_t>(q - p);
    s->position = q;
    return true;
}

// A sign before INF: "+INF" and "-INF" are character data as INF and NINF are, so that an infinity
// of either sign reads as a number (and is refused as one), not as invalid data.
bool lexSignedInfinity(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (end - p < 4 || (*p != '+' && *p != '-'))
        return false;
    const char* q = p + 1;
    for (const char letter : {'I', 'N', 'F'}) {
        // Clearing bit 0x20 turns a lower-case ASCII letter into its upper-case one, so "+inf"
        // matches too. The length check above guarantees that three characters follow the sign.
        if ((*q & ~0x20) != letter)
            return false;
        ++q;
    }
    // The word must end after INF; "+INFO" or "+INF2" is not an infinity.
    if (q < end && (isLetter(*q) || isDigit(*q) || *q == '_'))
        return false;
    t->kind = TokenKind::CharacterData;
    t->ptr = p;
    t->length = static_cast<std::size_t>(q - p);
    s->position = q;
    return true;
}

// A unit suffix: optional "/", letters, optional "-", optional digit, repeated after "/" or ".".
const char* lexSuffix(const char* p, const char* end)
{
    // Marks the end of the last complete part, while r tries the next one. In "V/" the slash has
    // no letters after it, so the result stays just behind the V; "M/S-2" is taken whole. With no
    // suffix at all the result equals p.
    const char* q = p;
    bool first = true;
    while (true) {
        const char* r = q;
        if (r < end && (first ? *r == '/' : (*r == '/' || *r == '.')))
            ++r;
        else if (!first)
            break;
        const char* letters = r;
        while (r < end && isLetter(*r))
            ++r;
        if (r == letters)
            break;
        if (r < end && *r == '-')
            ++r;
        if (r < end && isDigit(*r))
            ++r;
        q = r;
        first = false;
    }
    return q;
}

// Reads an optional sign, digits with an optional point, an optional exponent and an optional
// unit. The token covers all of it, including blanks between the number and its unit: "10 mV" has
// length 5.
bool lexDecimal(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-'))
        ++q;
    int digits = 0;
    while (q < end && isDigit(*q)) {
        ++q;
        ++digits;
    }
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q)) {
            ++q;
            ++digits;
        }
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass while "+" and "." do
    // not.
    if (digits == 0)
        return false;
    // Exponent, possibly with whitespace around "E".
    {
        // Looks ahead with r and commits only when digits follow the "E". In "5 EV" none do, so q
        // stays behind the 5 and the "EV" is read as a suffix below.
        const char* r = q;
        while (r < end && isBlank(*r))
            ++r;
        if (r < end && (*r == 'E' || *r == 'e')) {
            ++r;
            while (r < end && isBlank(*r))
                ++r;
            if (r < end && (*r == '+' || *r == '-'))
                ++r;
            const char* expDigits = r;
            while (r < end && isDigit(*r))
                ++r;
            if (r > expDigits)
                q = r;
        }
    }
    t->kind = TokenKind::DecimalNumber;
    t->ptr = p;
    {
        // Blanks before a suffix become part of the token only if a suffix follows; otherwise they
        // are left for the caller to skip.
        const char* r = q;
        while (r < end && isBlank(*r))
            ++r;
        const char* suffixEnd = lexSuffix(r, end);
        if (suffixEnd > r) {
            t->kind = TokenKind::DecimalNumberWithSuffix;
            q = suffixEnd;
        }
    }
    t->length = static_cast<std::size_t>(q - p);
    s->position = q;
    return true;
}

// Reads a quoted string; the token keeps both outer quotes and leaves doubled quotes as they are,
// so 'it''s' has length 7. Bytes of 128 and above make the whole string fail.
bool lexQuoted(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (p >= end || (*p != '"' && *p != '\''))
        return false;
    const char quote = *p;
    const char* q = p + 1;
    while (true) {
        if (q >= end)
            return false; // no closing quote
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c >= 128)
            return false;
        if (*q == quote) {
            // A doubled quote is part of the text and does not close the string; the other kind of
            // quote needs no doubling.
            if (q + 1 < end && q[1] == quote) {
                q += 2;
                continue;
            }
            break;
        }
        ++q;
    }
    t->kind = quote == '"' ? TokenKind::DoubleQuotedString : TokenKind::SingleQuotedString;
    t->ptr = p;
    t->length = static_cast<std::size_t>(q + 1 - p);
    s->position = q + 1;
    return true;
}

// Reads "#", one digit giving the size of the length field, the length, then that many raw bytes.
// In "#15HELLO" the 1 says that one digit follows, the 5 is the length, and the token is HELLO.
// The bytes are not examined, so commas and quotes may occur in them.
bool lexBlock(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (end - p < 2 || p[0] != '#' || !isDigit(p[1]) || p[1] == '0')
        return false;
    const int n = p[1] - '0';
    if (end - (p + 2) < n)
        return false;
    // At most nine digits are read, so the count cannot exceed 999999999.
    std::size_t count = 0;
    for (int i = 0; i < n; ++i) {
        const char c = p[2 + i];
        if (!isDigit(c))
            return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    const char* data = p + 2 + n;
    // A block that announces more bytes than are present is refused, so the token cannot reach
    // past the end of the input.
    if (static_cast<std::size_t>(end - data) < count)
        return false;
    t->kind = TokenKind::DefiniteLengthBlock;
    t->ptr = data;
    t->length = count;
    s->position = data + count;
    return true;
}

// Reads text in parentheses, which the token includes. Nested parentheses, quotes, "#", ";" and
// characters outside printable ASCII are refused, so the first ")" closes the expression.
bool lexExpression(LexerState* s, ParserToken* t)
{
    const char* p = s->position;
    const char* end = s->end();
    if (p >= end || *p != '(')
        return false;
    const char* q = p + 1;
    while (q < end && *q != ')') {
        const char c = *q;
        if (c < 0x20 || c > 0x7e || c == '"' || c == '#' || c == '\'' || c == '(' || c == ';')
            return false;
        ++q;
    }
    if (q >= end)
        return false;
    t->kind = TokenKind::Expression;
    t->ptr = p;
    t->length = static_cast<std::size_t>(q + 1 - p);
    s->position = q + 1;
    return true;
}

} // namespace

// Walks the pattern keywords from left to right, each taking one header word or, if optional,
// being passed over. For OUTPut#[:CHANnel#]:STATe with default 1, "OUTP2:STAT" gives 2 and 1:
// CHANnel does not match STAT and keeps the default, then STATe takes the word. The numbers may
// already be partly written when the result is false.
bool matchHeader(std::string_view pattern, std::string_view header, std::int32_t* numbers,
                 std::size_t capacity, std::int32_t defaultValue)
{
    const bool patternQuery = isQueryPattern(pattern);
    const bool headerQuery = !header.empty() && header.back() == '?';
    if (patternQuery != headerQuery)
        return false;
    if (patternQuery) {
        pattern.remove_suffix(1);
        header.remove_suffix(1);
    }
    if (!header.empty() && header.front() == ':') {
        // A leading colon is allowed before ordinary headers but not before common commands:
        // ":*RST" does not match.
        if (header.size() > 1 && header[1] == '*')
            return false;
        header.remove_prefix(1);
    }
    if (header.empty())
        return false;
    if (capacity > 0 && numbers == nullptr)
        return false;

    constexpr int maxKeywords = 32;
    PatternKeyword keywords[maxKeywords];
    const int keywordCount = splitPattern(pattern, keywords, maxKeywords);
    // Covers both a pattern without keywords and one with more than the array holds.
    if (keywordCount <= 0)
        return false;

    std::size_t slot = 0;
    std::size_t hpos = 0; // start of the current header keyword
    bool headerDone = false;
    auto currentWord = [&]() {
        std::size_t e = hpos;
        while (e < header.size() && header[e] != ':' && header[e] != '?')
            ++e;
        return header.substr(hpos, e - hpos);
    };
    auto advanceHeader = [&](std::size_t wordLength) {
        hpos += wordLength;
        if (hpos >= header.size())
            headerDone = true;
        else
            ++hpos; // skip the separator; a trailing separator leaves an empty keyword
    };

    for (int i = 0; i < keywordCount; ++i) {
        const PatternKeyword& k = keywords[i];
        std::int32_t* target = nullptr;
        // The default goes in before any matching, so skipped keywords and those without a suffix
        // report it. The slot is counted even beyond the capacity, which ties each number to its
        // keyword's place in the pattern and not to what the header contained.
        if (k.numbered) {
            if (slot < capacity) {
                numbers[slot] = defaultValue;
                target = &numbers[slot];
            }
            ++slot;
        }
        // The header has run out; the rest of the pattern may only be optional. The loop goes on
        // so that the remaining numbered keywords still get their defaults.
        if (headerDone) {
            if (k.optional)
                continue;
            return false;
        }
        const std::string_view word = currentWord();
        const bool matched =
            !word.empty() && (k.numbered ? matchNumberedKeyword(k, word, target, target != nullptr)
                                         : matchPlainKeyword(k, word));
        // A matching word is taken at once and never given back, so an optional keyword wins over
        // a later one that would match the same word.
        if (matched) {
            advanceHeader(word.size());
            continue;
        }
        if (k.optional) {
            if (target)
                *target = defaultValue;
            continue;
        }
        return false;
    }
    // Words left over mean no match. A trailing colon, as in "OUTP:", also ends here, because the
    // empty word after it is never consumed.
    return headerDone;
}

bool readHeaderNumbers(_scpi_t* context, std::int32_t* numbers, std::size_t capacity,
                       std::int32_t defaultValue)
{
    if (!context || !context->pattern || !context->header)
        return false;
    return matchHeader(context->pattern, std::string_view(context->header, context->headerLength), numbers,
                       capacity, defaultValue);
}

// Tries the token forms in turn; their openings differ, so at most one fits. On success the
// trailing blanks are skipped too, which leaves the position at a comma, at the end or at stray
// text. On failure the token is Invalid with length 0 and the position stays at the offending
// character.
void lexProgramData(LexerState* state, ParserToken* token)
{
    token->kind = TokenKind::Invalid;
    token->ptr = state->position;
    token->length = 0;
    skipBlanks(state);
    token->ptr = state->position;
    if (lexNondecimal(state, token) || lexCharacterData(state, token) || lexSignedInfinity(state, token) ||
        lexDecimal(state, token) ||
        lexQuoted(state, token) || lexBlock(state, token) || lexExpression(state, token)) {
        skipBlanks(state);
        return;
    }
    token->kind = TokenKind::Invalid;
    token->length = 0;
}

// Reads the next parameter and moves the context's lexer past it. A missing optional parameter and
// an error both return false; the token kind tells them apart, CharacterData with a null pointer
// for the first and Invalid for the second.
bool readParameter(_scpi_t* context, ParserToken* token, bool mandatory)
{
    token->kind = TokenKind::Invalid;
    token->ptr = nullptr;
    token->length = 0;
    LexerState& s = context->lexer;
    if (!s.start) {
        s.start = s.position = "";
        s.length = 0;
    }
    skipBlanks(&s);
    if (s.position >= s.end()) {
        if (mandatory) {
            recordParserError(context, -109);
            return false;
        }
        token->kind = TokenKind::CharacterData;
        return false;
    }
    // From the second parameter on, a comma must come first. In "1 2" the first read succeeds and
    // stops at the 2, and the second read then reports -103.
    if (context->paramsRead > 0) {
        if (*s.position != ',') {
            recordParserError(context, -103);
            return false;
        }
        ++s.position;
    }
    // Counted before the token is read, so a malformed parameter counts as read. For "1," the
    // second call consumes the comma, finds no token and reports -151.
    ++context->paramsRead;
    lexProgramData(&s, token);
    switch (token->kind) {
    case TokenKind::HexNumber:
    case TokenKind::OctalNumber:
    case TokenKind::BinaryNumber:
    case TokenKind::CharacterData:
    case TokenKind::DecimalNumber:
    case TokenKind::DecimalNumberWithSuffix:
    case TokenKind::DefiniteLengthBlock:
    case TokenKind::SingleQuotedString:
    case TokenKind::DoubleQuotedString:
    case TokenKind::Expression:
        return true;
    default:
        token->kind = TokenKind::Invalid;
        recordParserError(context, -151);
        return false;
    }
}

// Gives the text of a parameter of any kind, without the outer quotes if it is a string. Doubled
// quotes inside are not merged. The result points into the input, and both outputs stay unchanged
// when false is returned.
bool readCharacterParameter(_scpi_t* context, const char** text, std::size_t* length, bool mandatory)
{
    if (!text || !length) {
        recordParserError(context, -310);
        return false;
    }
    ParserToken token;
    if (!readParameter(context, &token, mandatory))
        return false;
    if (token.kind == TokenKind::SingleQuotedString || token.kind == TokenKind::DoubleQuotedString) {
        *text = token.ptr + 1;
        *length = token.length - 2;
    } else {
        *text = token.ptr;
        *length = token.length;
    }
    return true;
}

// Adds bits to those already set and never clears any; the status byte is recomputed because its
// event summary depends on them.
void setEventStatus(_scpi_t* context, std::uint16_t bits)
{
    context->esr |= bits;
    updateStatusByte(context);
}

// Derives the status byte from the event registers, their enable masks and the error queue. It
// must run after a change to any of these, or the byte goes stale.
void updateStatusByte(_scpi_t* context)
{
    auto setSummary = [context](bool on, std::uint16_t bit) {
        if (on)
            context->stb |= bit;
        else
            context->stb &= static_cast<std::uint16_t>(~bit);
    };
    setSummary((context->esr & context->ese) != 0, status::eventSummary);
    setSummary((context->quesEvent & context->quesEnable) != 0, status::questionableSummary);
    setSummary((context->operEvent & context->operEnable) != 0, status::operationSummary);
    setSummary(!context->errors.empty(), status::errorQueueNotEmpty);
    // The request bit is masked out of its own condition; otherwise, once set and enabled, it
    // would keep itself set.
    const bool request =
        (context->stb & context->sre & static_cast<std::uint16_t>(~status::requestService)) != 0;
    if (request) {
        const bool wasSet = (context->stb & status::requestService) != 0;
        context->stb |= status::requestService;
        // The callback runs only when the request bit goes from clear to set, so further events
        // during a standing request do not call it again.
        if (!wasSet && context->onServiceRequest)
            context->onServiceRequest(context);
    } else {
        context->stb &= static_cast<std::uint16_t>(~status::requestService);
    }
}

// Does what recordDeviceError does and also marks the current command as failed, which a device
// error alone does not.
void recordParserError(_scpi_t* context, std::int16_t code, const char* detail)
{
    if (!context)
        return;
    recordDeviceError(context, code, detail);
    context->commandError = true;
    context->pendingError = code;
}

void recordDeviceError(_scpi_t* context, std::int16_t code, const char* detail)
{
    if (!context)
        return;
    // When the queue is full, its newest entry becomes -350 and the older ones stay. An incoming
    // -109 then sets bit 32 for itself and bit 8 for the -350, and the error callback receives
    // -350.
    const bool stored = context->errors.push(code, detail);
    if (!stored)
        context->errors.replaceNewest(-350);
    // The incoming error's class is reported even when the queue has no room left for it.
    setStandardEventBitsForCode(context, code);
    if (!stored)
        setStandardEventBitsForCode(context, -350);
    context->stb |= status::errorQueueNotEmpty;
    // Needed for codes that set no event bit, since those have not refreshed the status byte yet.
    // A service request callback can therefore run before the error callback.
    updateStatusByte(context);
    if (context->onError)
        context->onError(context, stored ? code : static_cast<std::int16_t>(-350));
}

// Counts once and keeps the result in the context until paramsTotal is set back to
// uncountedParameters. It counts from the start of the text, so parameters already read are
// included and the read position does not move.
int parameterCount(_scpi_t* context)
{
    if (context->paramsTotal == uncountedParameters)
        context->paramsTotal =
            context->lexer.start
                ? countParameters(std::string_view(context->lexer.start, context->lexer.length))
                : 0;
    return context->paramsTotal;
}

// Counts by reading tokens, so commas inside strings, blocks and expressions do not separate.
// Counting stops at the first fault, which itself counts as one: "1,2 3" gives 3 and "1," gives 2.
// Nothing is recorded as an error.
int countParameters(std::string_view parameters)
{
    LexerState s;
    s.start = s.position = parameters.data();
    s.length = parameters.size();
    if (!s.start)
        return 0;
    int count = 0;
    while (true) {
        skipBlanks(&s);
        if (s.position >= s.end())
            return count;
        if (count > 0) {
            if (*s.position != ',')
                return count + 1;
            ++s.position;
        }
        ParserToken token;
        lexProgramData(&s, &token);
        ++count;
        if (token.kind == TokenKind::Invalid)
            return count;
    }
}

} // namespace dud::automation
