/*
 * Splits keyword literals such as "MAXimum" into a mandatory and an optional part and compares
 * client text with them regardless of case. A word matches in its short form or its complete long
 * form, and nothing in between. Commas in a literal separate words that must all be present in the
 * same order. The rows built here reply with the short forms.
 */
#include <dud/core/remote/keyword_table.h>

#include <dud/automation/scpi_rules.h>

namespace dud::core {

namespace {

// Digits count as mandatory, so "CHAR0" stays whole and its final 0 cannot be left out.
bool isMandatoryChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char toUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char toLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// "TEST,PLIMits,FAIL" gives three parts: TEST with nothing optional, PLIM with "its", and FAIL
// with nothing optional. An empty literal still gives one part, with both halves empty.
std::vector<ScpiKeywordPart> splitScpiKeyword(std::string_view literal)
{
    std::vector<ScpiKeywordPart> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = literal.find(',', start);
        const std::string_view word =
            literal.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::size_t n = 0;
        // Capitals and digits must form the front of a word: from the first other character on,
        // everything goes to the optional part, which is later compared in lower case.
        while (n < word.size() && isMandatoryChar(word[n]))
            ++n;
        parts.push_back({word.substr(0, n), word.substr(n)});
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return parts;
}

ScpiEnumKeyword makeScpiEnumKeyword(std::string_view literal, std::int32_t value)
{
    ScpiEnumKeyword row;
    row.parts = splitScpiKeyword(literal);
    for (std::size_t i = 0; i < row.parts.size(); ++i) {
        if (i > 0)
            row.replyText += ',';
        row.replyText += row.parts[i].mandatory;
    }
    row.value = value;
    return row;
}

bool matchScpiKeywordPart(const ScpiKeywordPart& part, std::string_view word)
{
    // The test for an empty word matters for a part without mandatory letters, which would
    // otherwise accept it.
    if (word.empty() || word.size() < part.mandatory.size())
        return false;
    for (std::size_t i = 0; i < part.mandatory.size(); ++i)
        if (toUpper(word[i]) != part.mandatory[i])
            return false;
    const std::string_view rest = word.substr(part.mandatory.size());
    if (rest.empty())
        return true;
    // The rest must be complete: for "MAXimum", MAX and maximum match, while MAXI leaves one
    // letter against four and fails.
    if (rest.size() != part.optional.size())
        return false;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (toLower(rest[i]) != part.optional[i])
            return false;
    return true;
}

bool matchScpiKeyword(const std::vector<ScpiKeywordPart>& parts, std::string_view text)
{
    std::size_t start = 0;
    bool wordsLeft = true;
    for (const ScpiKeywordPart& part : parts) {
        // The text ran out of words before the parts did, as when TEST is compared with
        // "TEST,PLIMits,FAIL".
        if (!wordsLeft)
            return false;
        const std::size_t comma = text.find(',', start);
        const std::string_view word =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!matchScpiKeywordPart(part, word))
            return false;
        if (comma == std::string_view::npos)
            wordsLeft = false;
        else
            start = comma + 1;
    }
    return !wordsLeft; // no word (not even an empty one after a final ",") may remain
}

std::string_view readScpiKeywordText(automation::_scpi_t* context)
{
    const char* text = nullptr;
    std::size_t length = 0;
    if (!automation::readCharacterParameter(context, &text, &length, true)) {
        // An error the parser has already recorded is thrown first; -109 is left for the case
        // where it recorded none.
        automation::throwErrorIfExist(context);
        throw automation::AutomationError(-109);
    }
    // The result refers to the characters the parser pointed at and holds no copy of them.
    return {text, length};
}

} // namespace dud::core
