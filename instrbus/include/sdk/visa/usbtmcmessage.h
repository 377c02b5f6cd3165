// The bulk message headers of the USB test-and-measurement class (12 bytes each, little-endian).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sdk::visa::usbtmc {

inline constexpr std::uint8_t kDevDepMsgOut = 1;
inline constexpr std::uint8_t kRequestDevDepMsgIn = 2;
inline constexpr std::uint8_t kDevDepMsgIn = 2;
inline constexpr std::size_t kHeaderSize = 12;

// Class requests (recipient interface).
inline constexpr std::uint8_t kInitiateClear = 5;
inline constexpr std::uint8_t kCheckClearStatus = 6;
inline constexpr std::uint8_t kGetCapabilities = 7;
inline constexpr std::uint8_t kStatusSuccess = 0x01;
inline constexpr std::uint8_t kStatusPending = 0x02;

// Interface class, subclass of a test-and-measurement function.
inline constexpr std::uint8_t kInterfaceClass = 0xFE;
inline constexpr std::uint8_t kInterfaceSubclass = 0x03;

// DEV_DEP_MSG_OUT: header, the message, zero padding to a multiple of four.
std::vector<std::uint8_t> devDepMsgOut(std::uint8_t tag, std::span<const std::uint8_t> message, bool endOfMessage);
// REQUEST_DEV_DEP_MSG_IN for at most `maximum` bytes of the reply.
std::vector<std::uint8_t> requestDevDepMsgIn(std::uint8_t tag, std::uint32_t maximum);

struct InHeader
{
    std::uint8_t tag = 0;
    std::uint32_t transferSize = 0;
    bool endOfMessage = false;
};
// A DEV_DEP_MSG_IN header; nothing when the bytes are not one (short, wrong MsgID, tag and its inverse
// disagree).
std::optional<InHeader> parseDevDepMsgIn(std::span<const std::uint8_t> bytes);

// The tag after `tag` (1 to 255; 0 is never used).
inline std::uint8_t nextTag(std::uint8_t tag)
{
    return tag == 255 ? 1 : static_cast<std::uint8_t>(tag + 1);
}

} // namespace sdk::visa::usbtmc
