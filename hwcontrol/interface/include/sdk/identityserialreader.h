// Reads an analyzer's serial number from its identity record (vendor request 0xE1).
#pragma once

#include <sdk/idevicebinder.h>

#include <span>

namespace sdk {

class IVnaIO;

class IdentitySerialReader : public ISerialReader
{
public:
    explicit IdentitySerialReader(IVnaIO* io);
    asio::awaitable<SerialNumberResult> readSerialNumber() override;

    // The serial number of an identity reply: item code 2, then decimal text; general error 5 otherwise.
    static SerialNumberResult parseIdentity(std::span<const std::uint8_t> reply);

    // Command 0xE100: request 0xE1, device to host; item 2 in the first header field (wIndex).
    static constexpr std::uint8_t kIdentityRequest = 0xE1;
    static constexpr std::uint16_t kSerialItem = 2;
    static constexpr std::size_t kReplySize = 32;

private:
    IVnaIO* m_io;
};

} // namespace sdk
