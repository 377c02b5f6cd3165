#include <sdk/portfilenames.h>

#include <array>
#include <charconv>
#include <regex>

namespace sdk {
namespace {

constexpr std::string_view kReceiverFormat = "receiver_port_{}.bin";
constexpr std::string_view kTermsFormat = "terms_port_{}.bin";
constexpr std::string_view kPowerFormat = "power_port_{}.bin";

std::string format(std::string_view pattern, std::string_view argument)
{
    std::string result(pattern);
    const auto at = result.find("{}");
    result.replace(at, 2, argument);
    return result;
}

// Indexed by PortFileKind, in its order.
constexpr std::array<std::string_view, 3> kFormats{kReceiverFormat, kTermsFormat, kPowerFormat};

// The trailing backslash of the argument escapes the dot that follows the placeholder.
const std::array<std::regex, 3> kExpressions{std::regex(format(kReceiverFormat, "(\\d+)\\")),
                                             std::regex(format(kTermsFormat, "(\\d+)\\")),
                                             std::regex(format(kPowerFormat, "(\\d+)\\"))};

} // namespace

std::string portFileName(PortFileKind kind, std::uint8_t portIndex)
{
    const auto number = std::to_string(static_cast<unsigned>(portIndex) + 1);
    return format(kFormats.at(static_cast<std::size_t>(kind)), number);
}

const std::regex& portFileExpression(PortFileKind kind)
{
    return kExpressions.at(static_cast<std::size_t>(kind));
}

std::optional<std::uint8_t> portFromFileName(PortFileKind kind, std::string_view name)
{
    const std::regex& expression = portFileExpression(kind);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(name.begin(), name.end(), match, expression)) {
        return std::nullopt;
    }
    const auto digits = match[1];
    int number = 0;
    const auto [end, error] = std::from_chars(&*digits.first, &*digits.first + digits.length(), number);
    // A number too large for an int is not a port file; the listing goes on.
    if (error != std::errc() || end != &*digits.first + digits.length() || number < 1 || number > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(number - 1);
}

} // namespace sdk
