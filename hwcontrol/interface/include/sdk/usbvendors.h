// The maker's two USB vendor ids.
#pragma once

#include <cstdint>

namespace sdk {

inline constexpr std::uint16_t kVendorId1 = 0xF1E0;
inline constexpr std::uint16_t kVendorId2 = 0xF1E1;

} // namespace sdk
