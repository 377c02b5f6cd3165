/*
 * Builds and reads the headers of USBTMC bulk messages, without doing any transfer itself. Both
 * outgoing kinds share putHeader(), and parseDevDepMsgIn() is its counterpart for what the
 * instrument sends. The caller chooses the tags and compares them.
 */
#include <sdk/visa/usbtmcmessage.h>

namespace sdk::visa::usbtmc {

namespace {

void putHeader(std::vector<std::uint8_t>& out, std::uint8_t messageId, std::uint8_t tag, std::uint32_t size,
               std::uint8_t attributes)
{
    out.push_back(messageId);
    out.push_back(tag);
    // The inverted tag lets the receiver check the header: tag 1 is followed by 0xFE.
    out.push_back(static_cast<std::uint8_t>(~tag));
    out.push_back(0);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.push_back(attributes);
    out.insert(out.end(), 3, 0);
}

} // namespace

std::vector<std::uint8_t> devDepMsgOut(std::uint8_t tag, std::span<const std::uint8_t> message, bool endOfMessage)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + message.size() + 3);
    putHeader(out, kDevDepMsgOut, tag, static_cast<std::uint32_t>(message.size()), endOfMessage ? 1 : 0);
    out.insert(out.end(), message.begin(), message.end());
    // The transfer is padded to a multiple of four, while the size field counts the message alone:
    // 5 bytes after a 12-byte header make 17, padded to 20, with size 5.
    out.resize((out.size() + 3) / 4 * 4, 0);
    return out;
}

std::vector<std::uint8_t> requestDevDepMsgIn(std::uint8_t tag, std::uint32_t maximum)
{
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize);
    // Here the size is the most payload the instrument may send back; no payload follows this
    // header.
    putHeader(out, kRequestDevDepMsgIn, tag, maximum, 0);
    return out;
}

std::optional<InHeader> parseDevDepMsgIn(std::span<const std::uint8_t> bytes)
{
    // The length is checked before any byte is read. The cast is needed because ~ works on int,
    // which would never equal a byte.
    if (bytes.size() < kHeaderSize || bytes[0] != kDevDepMsgIn ||
        bytes[2] != static_cast<std::uint8_t>(~bytes[1]))
        return std::nullopt;
    InHeader header;
    header.tag = bytes[1];
    // Widened before shifting, as a top byte of 0x80 or more would not fit a signed int.
    header.transferSize = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8) |
                          (static_cast<std::uint32_t>(bytes[6]) << 16) |
                          (static_cast<std::uint32_t>(bytes[7]) << 24);
    header.endOfMessage = (bytes[8] & 1) != 0;
    return header;
}

} // namespace sdk::visa::usbtmc
