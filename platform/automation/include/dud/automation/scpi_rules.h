// Header matching, parameter lexing and error recording: the SCPI and IEEE 488.2 syntax rules
// shared by the registry and the command handlers. Free of Qt.
#pragma once

#include <dud/automation/scpi_context.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dud::automation {

// Matches a received program header against a registered pattern and fills `numbers` with the
// header's numeric suffixes, one slot per "#" of the pattern (default when not given).
bool matchHeader(std::string_view pattern, std::string_view header, std::int32_t* numbers,
                 std::size_t capacity, std::int32_t defaultValue);

// The same on the context's pattern and header.
bool readHeaderNumbers(_scpi_t* context, std::int32_t* numbers, std::size_t capacity,
                       std::int32_t defaultValue);

// Reads one parameter token with the whitespace around it.
void lexProgramData(LexerState* state, ParserToken* token);

// Reads the next parameter of the command; false after recording an error (or, for a missing
// optional parameter, without one).
bool readParameter(_scpi_t* context, ParserToken* token, bool mandatory);

// Reads the next parameter as text: a quoted string without its quotes, anything else as written.
bool readCharacterParameter(_scpi_t* context, const char** text, std::size_t* length, bool mandatory);

// Appends an error to the context's queue and sets the status bits of its class; detail (a static
// string, or null) is what the device adds to the code's text.
void recordParserError(_scpi_t* context, std::int16_t code, const char* detail = nullptr);
// The same for an error of the instrument that no command caused (a lost analyzer): the command
// being run, if any, does not fail by it.
void recordDeviceError(_scpi_t* context, std::int16_t code, const char* detail = nullptr);

// Sets bits of the standard event status register and updates the status byte.
void setEventStatus(_scpi_t* context, std::uint16_t bits);
// Recomputes the summary bits of the status byte and raises a service request when enabled.
void updateStatusByte(_scpi_t* context);

// The number of parameters a parameter text carries (for list parameters); a malformed tail
// counts as one more parameter so that reading it reports the error.
int countParameters(std::string_view parameters);

// The number of parameters of the command being parsed (countParameters of its parameter text),
// counted at the first call when the command was begun with uncountedParameters.
int parameterCount(_scpi_t* context);

// Whether a pattern is a query (ends with "?").
inline bool isQueryPattern(std::string_view pattern)
{
    return !pattern.empty() && pattern.back() == '?';
}

} // namespace dud::automation
