// Names of the per-port correction files in an analyzer's file memory.
#pragma once

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace sdk {

enum class PortFileKind
{
    ReceiverCalibration, // "receiver_port_{}.bin"
    SystemTerms,         // "terms_port_{}.bin"
    PowerCorrection      // "power_port_{}.bin"
};

// Port indexes below this have a file name that a reader takes back (file numbers 1 to 255).
inline constexpr unsigned kPortFileCount = 255;

// The file name of a zero-based port (file numbers are one-based).
std::string portFileName(PortFileKind kind, std::uint8_t portIndex);
// The zero-based port of a file name, or nothing when the name is not a port file of that kind.
std::optional<std::uint8_t> portFromFileName(PortFileKind kind, std::string_view name);
// The expression that a whole file name of the kind matches, the file number its first group.
const std::regex& portFileExpression(PortFileKind kind);

} // namespace sdk
