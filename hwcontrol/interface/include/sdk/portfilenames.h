// Names of the per-port correction files in an analyzer's file memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk {

enum class PortFileKind
{
    ReceiverCalibration,
    SystemTerms
};

// The file name of a zero-based port (file numbers are one-based).
std::string portFileName(PortFileKind kind, std::uint8_t portIndex);
// The zero-based port of a file name, or nothing when the name is not a port file of that kind.
std::optional<std::uint8_t> portFromFileName(PortFileKind kind, std::string_view name);

} // namespace sdk
