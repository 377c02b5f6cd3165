// Character classes of SCPI text: ASCII only, whatever the user's locale.
#pragma once

namespace dud::automation::scpi_chars {

constexpr bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
constexpr bool isLetter(char c)
{
    return isUpper(c) || isLower(c);
}
constexpr char toUpper(char c)
{
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace dud::automation::scpi_chars
