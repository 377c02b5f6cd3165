/*
 * Asks the device for its serial number with one control request and turns the decimal text of the
 * reply into a 32-bit value. A missing io object gives error 6, and a failed request passes its
 * own error on. Error 5 covers the replies that parseIdentity() rejects.
 */
#include <sdk/errorcategories.h>
#include <sdk/identityserialreader.h>
#include <sdk/ivnaio.h>

#include <array>

namespace sdk {

IdentitySerialReader::IdentitySerialReader(IVnaIO* io) : m_io(io) {}

asio::awaitable<SerialNumberResult> IdentitySerialReader::readSerialNumber()
{
    if (!m_io)
        co_return std::unexpected(makeGeneralErrorCode(6));
    std::array<std::uint8_t, kReplySize> reply{};
    if (const auto error = co_await m_io->controlRequest(
            {.direction = 0, .request = kIdentityRequest, .index = kSerialItem, .value = 0, .buffer = reply}))
        co_return std::unexpected(error);
    co_return parseIdentity(reply);
}

SerialNumberResult IdentitySerialReader::parseIdentity(std::span<const std::uint8_t> reply)
{
    const auto unavailable = std::unexpected(makeGeneralErrorCode(5));
    if (reply.size() < 4)
        return unavailable;
    // The reply opens with the item number, low byte first, and it must echo the item that was
    // asked for.
    const std::uint32_t item = std::uint32_t(reply[0]) | std::uint32_t(reply[1]) << 8 |
                               std::uint32_t(reply[2]) << 16 | std::uint32_t(reply[3]) << 24;
    if (item != kSerialItem)
        return unavailable;
    std::uint64_t value = 0;
    // Tells a reply without digits from the serial number 0.
    bool digits = false;
    for (const std::uint8_t c : reply.subspan(4)) {
        if (c < '0' || c > '9')
            break; // a zero byte ends the text as well
        value = value * 10 + (c - '0');
        digits = true;
        // Testing after each digit keeps the value at or below 4294967295 before the next
        // multiplication, so 64 bits suffice however long the text is.
        if (value > 0xFFFFFFFFull)
            return unavailable;
    }
    if (!digits)
        return unavailable;
    return static_cast<std::uint32_t>(value);
}

} // namespace sdk
