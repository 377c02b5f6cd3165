// The parser context of one client connection and the token record of the parameter lexer.
// Free of Qt so that the parsing rules build on their own (fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dud::automation {

// Queue of error codes, oldest first; the library's capacity is 16.
struct ErrorRing
{
    static constexpr std::size_t capacity = 16;

    std::int16_t codes[capacity] = {};
    // What the device adds to each code's text (a static string, or null).
    const char* details[capacity] = {};
    std::size_t head = 0; // index of the oldest entry
    std::size_t count = 0;

    bool empty() const { return count == 0; }
    bool full() const { return count == capacity; }
    std::size_t size() const { return count; }
    void clear() { head = count = 0; }
    // Appends a code; returns false (and changes nothing) when full.
    bool push(std::int16_t code, const char* detail = nullptr)
    {
        if (full())
            return false;
        details[(head + count) % capacity] = detail;
        codes[(head + count) % capacity] = code;
        ++count;
        return true;
    }
    // Replaces the newest entry (queue overflow marker).
    void replaceNewest(std::int16_t code)
    {
        if (count > 0) {
            codes[(head + count - 1) % capacity] = code;
            details[(head + count - 1) % capacity] = nullptr;
        }
    }
    // The detail of the oldest code; null when it has none or the queue is empty.
    const char* oldestDetail() const { return count == 0 ? nullptr : details[head]; }
    // Removes and returns the oldest code; 0 when empty.
    std::int16_t pop()
    {
        if (count == 0)
            return 0;
        const std::int16_t code = codes[head];
        head = (head + 1) % capacity;
        --count;
        return code;
    }
};

enum class TokenKind
{
    Comma,
    Whitespace,
    HexNumber,
    OctalNumber,
    BinaryNumber,
    CharacterData,
    DecimalNumber,
    DecimalNumberWithSuffix,
    SuffixData,
    DefiniteLengthBlock,
    SingleQuotedString,
    DoubleQuotedString,
    Expression,
    Invalid,
};

struct ParserToken
{
    TokenKind kind = TokenKind::Invalid;
    const char* ptr = nullptr;
    std::size_t length = 0;
};

struct LexerState
{
    const char* start = nullptr;
    const char* position = nullptr;
    std::size_t length = 0;

    const char* end() const { return start + length; }
    std::size_t remaining() const { return static_cast<std::size_t>(end() - position); }
};

// The state of the command being parsed plus the client's error queue and status registers.
struct _scpi_t
{
    // The matched command's header pattern (the registered literal) and the received header.
    const char* pattern = nullptr;
    const char* header = nullptr;
    std::size_t headerLength = 0;
    // The parameter text of the received command and the cursor in it.
    LexerState lexer;
    // Parameters read so far and carried by the command; the count is uncountedParameters until
    // someone asks for it (parameterCount), so a list read in one pass is not lexed twice.
    int paramsRead = 0;
    int paramsTotal = 0;

    ErrorRing errors;
    bool commandError = false;
    // The last error recorded while parsing the current command (0: none); what
    // throwErrorIfExist raises. Cleared before each command.
    std::int16_t pendingError = 0;

    // IEEE 488.2 status registers.
    std::uint16_t stb = 0, sre = 0, esr = 0, ese = 0;
    std::uint16_t operEvent = 0, operEnable = 0, operCondition = 0;
    std::uint16_t quesEvent = 0, quesEnable = 0, quesCondition = 0;

    void (*onError)(_scpi_t*, std::int16_t) = nullptr;
    void (*onServiceRequest)(_scpi_t*) = nullptr;
    void* user = nullptr; // the owner of the context (the client connection)
};

// Status byte bits and standard event status bits used by the error recording.
namespace status {
inline constexpr std::uint16_t errorQueueNotEmpty = 4;
inline constexpr std::uint16_t questionableSummary = 8;
inline constexpr std::uint16_t eventSummary = 32;
inline constexpr std::uint16_t requestService = 64;
inline constexpr std::uint16_t operationSummary = 128;
inline constexpr std::uint16_t operationComplete = 1;
} // namespace status

// The parameter count of a command begun without counting its parameters.
inline constexpr int uncountedParameters = -1;

// Clears the per-command fields before the next command is parsed.
inline void beginCommand(_scpi_t* context, const char* pattern, const char* header, std::size_t headerLength,
                         const char* params, std::size_t paramsLength, int paramsTotal)
{
    context->pattern = pattern;
    context->header = header;
    context->headerLength = headerLength;
    context->lexer.start = context->lexer.position = params;
    context->lexer.length = paramsLength;
    context->paramsRead = 0;
    context->paramsTotal = paramsTotal;
    context->commandError = false;
    context->pendingError = 0;
}

} // namespace dud::automation
