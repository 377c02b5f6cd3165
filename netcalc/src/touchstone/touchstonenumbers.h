#pragma once
// Number spelling of the Touchstone writer, free of Qt: the same text as
// QString::number(x, 'E', 11), written into a byte buffer.

#include <dud/utils/decimalformat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace dud::touchstone::writer {

// Longest text of writeScientific.
inline constexpr std::size_t maximumLength = utils::decimal::maximumScientificLength;

// Writes x in scientific notation with 11 decimals and an upper-case exponent mark;
// negative zero is written without its sign, infinities and NaN as INF, -INF and NAN.
inline char* writeScientific(char* out, double x)
{
    return utils::decimal::writeScientific<11>(out, x);
}

// Appends the same text to a string.
inline void appendScientific(std::string& out, double x)
{
    char buffer[maximumLength];
    out.append(buffer, writeScientific(buffer, x));
}

} // namespace dud::touchstone::writer
