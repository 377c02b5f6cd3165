#include "touchstonescan.h"

#include <charconv>

namespace dud::touchstone::parser {

namespace {

// QString's number grammar takes one leading "+" (but not "+-" or "++"): drops it, false when
// nothing that can be a number is left.
bool dropPlusSign(std::string_view& token)
{
    if (token.empty())
        return false;
    if (token.front() == '+') {
        token.remove_prefix(1);
        if (token.empty() || token.front() == '-' || token.front() == '+')
            return false;
    }
    return true;
}

} // namespace

const char* parseToken(const char* p, const char* end, double& value, bool& ok)
{
    return parseTokenInline(p, end, end, value, ok);
}

bool parseNumber(std::string_view token, double& value)
{
    bool ok = false;
    const char* end = token.data() + token.size();
    return parseToken(token.data(), end, value, ok) == end && ok;
}

bool toDouble(std::string_view token, double& value)
{
    if (!dropPlusSign(token))
        return false;
    // "inf" and "nan" in any case, with their sign, but not "infinity" or "nan(...)".
    const std::string_view unsignedPart = token.front() == '-' ? token.substr(1) : token;
    if (!unsignedPart.empty() &&
        (asciiLower(unsignedPart.front()) == 'i' || asciiLower(unsignedPart.front()) == 'n') &&
        unsignedPart.size() != 3)
        return false;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end;
}

bool toInt(std::string_view token, int& value)
{
    if (!dropPlusSign(token))
        return false;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

} // namespace dud::touchstone::parser
