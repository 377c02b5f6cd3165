/*
 * Builds the setup bytes of a USB control request, checks its length and draws device identifiers.
 * A control transfer takes its length from controlDataLength and passes it to writeSetupPacket,
 * which gets the first byte from requestType. Nothing is kept between calls.
 */
#include <sdk/usb/usbtypes.h>

#include <random>

namespace sdk::usb {

std::uint8_t requestType(const ControlRequest& request)
{
    std::uint8_t type = request.direction == 0 ? 0x80 : 0x00;
    // The type goes into bits 5 and 6, the recipient into the lowest bits. Direction 0, type 2,
    // recipient 1 gives 0x80 | 0x40 | 0x01 = 0xC1. Values out of range leave their bits 0, meaning
    // standard or device.
    if (request.type >= 1 && request.type <= 3)
        type |= static_cast<std::uint8_t>(request.type << 5);
    if (request.recipient >= 1 && request.recipient <= 3)
        type |= static_cast<std::uint8_t>(request.recipient);
    return type;
}

void writeSetupPacket(const ControlRequest& request, std::uint16_t length, std::uint8_t* packet)
{
    packet[0] = requestType(request);
    packet[1] = request.request;
    // The 16-bit fields go low byte first, whatever the host's byte order: 0x1234 is stored as
    // 0x34, 0x12.
    packet[2] = static_cast<std::uint8_t>(request.value & 0xFF);
    packet[3] = static_cast<std::uint8_t>(request.value >> 8);
    packet[4] = static_cast<std::uint8_t>(request.index & 0xFF);
    packet[5] = static_cast<std::uint8_t>(request.index >> 8);
    packet[6] = static_cast<std::uint8_t>(length & 0xFF);
    packet[7] = static_cast<std::uint8_t>(length >> 8);
}

std::optional<std::uint16_t> controlDataLength(const ControlRequest& request)
{
    const std::size_t length = request.direction == 1 ? request.data.size() : request.buffer.size();
    // data is checked for reads too, although it is not sent then. The limit of 65535 keeps the
    // cast below lossless.
    if (length > kMaxTransferLength || request.data.size() > kMaxTransferLength)
        return std::nullopt;
    return static_cast<std::uint16_t>(length);
}

std::string drawGuid()
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Bytes per group, two digits each: 16 bytes give 32 digits, and four hyphens make 36
    // characters.
    static constexpr int kGroups[] = {4, 2, 2, 2, 6};
    std::random_device device;
    std::string text;
    text.reserve(36);
    for (int g = 0; g < 5; ++g) {
        if (g > 0)
            text.push_back('-');
        for (int i = 0; i < kGroups[g]; ++i) {
            std::mt19937 generator(device());
            // Takes the top 8 of 32 random bits. A byte of 0x3f is written as "3f".
            const auto byte = static_cast<std::uint8_t>(generator() >> 24);
            text.push_back(kDigits[byte >> 4]);
            text.push_back(kDigits[byte & 0xF]);
        }
    }
    return text;
}

} // namespace sdk::usb
