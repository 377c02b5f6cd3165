// Keyword tables of enumerated parameters: long and short SCPI forms mapped to enumerator
// values, used both to read a parameter and to build a query's reply.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_context.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dud::core {

// One word of a keyword: the mandatory leading run of upper-case letters and digits, and the
// optional rest. Both view the keyword literal, which lives as long as the program.
struct ScpiKeywordPart
{
    std::string_view mandatory;
    std::string_view optional;
};

struct ScpiEnumKeyword
{
    std::string replyText; // the mandatory parts joined by ","
    std::vector<ScpiKeywordPart> parts;
    std::int32_t value = 0;
};

template <std::size_t N> using ScpiKeywordTable = std::array<ScpiEnumKeyword, N>;

struct ScpiKeywordRow
{
    const char* literal;
    std::int32_t value;
};

std::vector<ScpiKeywordPart> splitScpiKeyword(std::string_view literal);
ScpiEnumKeyword makeScpiEnumKeyword(std::string_view literal, std::int32_t value);

template <std::size_t N> ScpiKeywordTable<N> makeScpiKeywordTable(const ScpiKeywordRow (&rows)[N])
{
    ScpiKeywordTable<N> table;
    for (std::size_t i = 0; i < N; ++i)
        table[i] = makeScpiEnumKeyword(rows[i].literal, rows[i].value);
    return table;
}

// A word matches in its short form or its complete long form, in any letter case.
bool matchScpiKeywordPart(const ScpiKeywordPart& part, std::string_view word);
// The text's ","-separated words match the row's parts one for one.
bool matchScpiKeyword(const std::vector<ScpiKeywordPart>& parts, std::string_view text);

// The value of the first row the text matches; AutomationError -220 when none does.
template <std::size_t N>
std::int32_t findScpiEnumValue(std::string_view text, const ScpiKeywordTable<N>& table)
{
    for (const ScpiEnumKeyword& row : table)
        if (matchScpiKeyword(row.parts, text))
            return row.value;
    throw automation::AutomationError(-220);
}

// The reply keyword of the first row with the value; AutomationError -310 when none has it.
template <std::size_t N>
const std::string& scpiEnumKeyword(const ScpiKeywordTable<N>& table, std::int32_t value)
{
    for (const ScpiEnumKeyword& row : table)
        if (row.value == value)
            return row.replyText;
    throw automation::AutomationError(-310);
}

// Reads the next (mandatory) parameter as a keyword of the table.
std::string_view readScpiKeywordText(automation::_scpi_t* context);

template <std::size_t N>
std::int32_t parseScpiEnum(automation::_scpi_t* context, const ScpiKeywordTable<N>& table)
{
    return findScpiEnumValue(readScpiKeywordText(context), table);
}

// The keyword table of an enumeration, for handler parameters and replies. Specialize with
//   static const auto& table();
template <class E> struct ScpiEnumTraits;

template <class E> E parseScpiEnum(automation::_scpi_t* context)
{
    return static_cast<E>(parseScpiEnum(context, ScpiEnumTraits<E>::table()));
}

template <class E> const std::string& scpiEnumKeyword(E value)
{
    return scpiEnumKeyword(ScpiEnumTraits<E>::table(), static_cast<std::int32_t>(value));
}

} // namespace dud::core
