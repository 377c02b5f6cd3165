#pragma once
// Number spelling of the Touchstone writer, free of Qt: the same text as
// QString::number(x, 'E', 11), written into a byte buffer.

#include <charconv>
#include <cmath>
#include <string>

namespace dud::touchstone::writer {

// Appends x in scientific notation with 11 decimals and an upper-case exponent mark;
// negative zero is written without its sign, infinities and NaN as INF, -INF and NAN.
inline void appendScientific(std::string& out, double x)
{
    if (std::isnan(x)) {
        out += "NAN";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-INF" : "INF";
        return;
    }
    if (x == 0)
        x = 0; // drops the sign of -0
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 11);
    for (char* p = buffer; p != result.ptr; ++p) {
        if (*p == 'e') {
            *p = 'E';
            break;
        }
    }
    out.append(buffer, result.ptr);
}

} // namespace dud::touchstone::writer
