/*
 * Cuts incoming text into messages at newlines, and a message into program units at semicolons.
 * Both steps pass over quoted strings and definite-length blocks, where these characters are plain
 * data. The scanner keeps its position, open quote and remaining block bytes between calls, so a
 * message may arrive in pieces. Its position counts from the start of the buffer: the caller
 * appends to the same buffer, and calls reset() after removing a message from the front.
 */
#include <dud/automation/scpi_framing.h>

#include "scpi_chars.h"

#include <cstring>

namespace dud::automation {

namespace {

using scpi_chars::isDigit;

// Reads a definite-length block header at text[i] ("#", n, n digits). Returns the header length
// and the byte count; 0 when there is none; -1 when more bytes are needed to decide.
long blockHeader(std::string_view text, std::size_t i, std::size_t& count)
{
    if (i + 1 >= text.size())
        return text.size() == i + 1 ? -1 : 0;
    // "#0" and forms such as "#H1F" announce no counted block, so the "#" is treated as an
    // ordinary character.
    if (!isDigit(text[i + 1]) || text[i + 1] == '0')
        return 0;
    const std::size_t n = static_cast<std::size_t>(text[i + 1] - '0');
    count = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = i + 2 + k;
        if (at >= text.size())
            return -1;
        if (!isDigit(text[at]))
            return 0;
        // "#215" has n = 2, gives a count of 15 and returns a header length of 4. At most nine
        // digits are read, so the count stays below 1e9.
        count = count * 10 + static_cast<std::size_t>(text[at] - '0');
    }
    return static_cast<long>(2 + n);
}

// The first of the characters at or after `from` (memchr runs word-wise, so long lists of numbers
// are skipped quickly); the text's size when none occurs.
std::size_t findFirstOf(std::string_view text, std::size_t from, std::string_view characters)
{
    // Each hit shortens the range for the characters that follow, so the result is the earliest of
    // them all.
    std::size_t first = text.size();
    for (const char c : characters) {
        if (from >= first)
            break;
        if (const void* hit = std::memchr(text.data() + from, c, first - from))
            first = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    }
    return first;
}

} // namespace

void MessageScanner::reset()
{
    m_position = 0;
    m_quote = 0;
    m_blockRemaining = 0;
}

std::size_t MessageScanner::findEnd(std::string_view buffer)
{
    while (m_position < buffer.size()) {
        // Block bytes are skipped uninspected, so a newline among them ends nothing. If "#15" has
        // only two data bytes so far, three remain for the next call.
        if (m_blockRemaining > 0) {
            const std::size_t take = std::min(m_blockRemaining, buffer.size() - m_position);
            m_position += take;
            m_blockRemaining -= take;
            continue;
        }
        // Nothing but these characters changes the state: the bytes before the next one are passed.
        m_position = findFirstOf(buffer, m_position, !m_quote ? "\n\"'#" : m_quote == '"' ? "\n\"" : "\n'");
        if (m_position >= buffer.size())
            break;
        const char c = buffer[m_position];
        // The position stays on the newline, so another call without reset() returns the same end.
        if (c == '\n') {
            return m_position; // also ends an unterminated quoted string
        }
        if (m_quote) {
            // A doubled quote closes the string and opens it again at once, which leaves the state
            // right without a special case.
            if (c == m_quote)
                m_quote = 0;
            ++m_position;
            continue;
        }
        if (c == '"' || c == '\'') {
            m_quote = c;
            ++m_position;
            continue;
        }
        if (c == '#') {
            std::size_t count = 0;
            const long header = blockHeader(buffer, m_position, count);
            // The position still points at the "#", so the next call reads the header again from
            // its start.
            if (header < 0)
                return npos; // wait for the rest of the block header
            // A block longer than the limit is not waited for. Its "#" counts as plain text and
            // the next newline may end the message.
            if (header > 0 && count <= m_maxLength) {
                m_position += static_cast<std::size_t>(header);
                m_blockRemaining = count;
                continue;
            }
        }
        ++m_position;
    }
    return npos;
}

std::vector<ProgramUnit> splitProgramMessage(std::string_view message)
{
    std::vector<ProgramUnit> units;
    splitProgramMessage(message, units);
    return units;
}

void splitProgramMessage(std::string_view message, std::vector<ProgramUnit>& units)
{
    units.clear();
    // The line may have ended in CR LF, and the scanner stops only at the LF.
    if (!message.empty() && message.back() == '\r')
        message.remove_suffix(1);
    auto addUnit = [&units](std::string_view unit) {
        std::size_t b = 0;
        while (b < unit.size() && (unit[b] == ' ' || unit[b] == '\t' || unit[b] == '\r'))
            ++b;
        unit.remove_prefix(b);
        // Empty units, as in "A;;B" or after a final semicolon, are dropped.
        if (unit.empty())
            return;
        std::size_t h = 0;
        // The header ends at the first blank: "FREQ 1 GHZ" gives "FREQ" and "1 GHZ".
        while (h < unit.size() && unit[h] != ' ' && unit[h] != '\t')
            ++h;
        ProgramUnit u;
        u.header = unit.substr(0, h);
        std::size_t p = h;
        while (p < unit.size() && (unit[p] == ' ' || unit[p] == '\t'))
            ++p;
        u.parameters = unit.substr(p);
        units.push_back(u);
    };
    std::size_t start = 0;
    char quote = 0;
    std::size_t i = 0;
    while (i < message.size()) {
        i = findFirstOf(message, i, quote == '"' ? "\"" : quote == '\'' ? "'" : ";\"'#");
        if (i >= message.size())
            break;
        const char c = message[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            ++i;
            continue;
        }
        if (c == '#') {
            std::size_t count = 0;
            const long header = blockHeader(message, i, count);
            // The whole block must lie within the message. In "#13a;b" the header takes 3
            // characters and the data 3, so the semicolon inside is jumped over. A block cut short
            // is read as plain text instead.
            if (header > 0 && count <= message.size() - i - static_cast<std::size_t>(header)) {
                i += static_cast<std::size_t>(header) + count;
                continue;
            }
        }
        if (c == ';') {
            addUnit(message.substr(start, i - start));
            start = i + 1;
        }
        ++i;
    }
    addUnit(message.substr(start));
}

} // namespace dud::automation
