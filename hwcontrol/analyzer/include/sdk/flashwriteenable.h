// The write-enable request that opens the flash of the analyzers whose flash is write-protected: request
// 0x0B, host to device, no data, with a fixed pair of words in wValue and wIndex. One setting, read by the
// SDK's flash writers and by the simulated analyzers alike.
#pragma once

#include <cstdint>

namespace sdk::flash {

inline constexpr std::uint8_t kWriteEnableRequest = 0x0B;
inline constexpr std::uint16_t kWriteEnableValue = 0xA55A;
inline constexpr std::uint16_t kWriteEnableIndex = 0x5AA5;
// On the models with the write-protected top area, the first protected address.
inline constexpr std::uint32_t kProtectedTopArea = 0xFDFC0;

} // namespace sdk::flash
