// Resource descriptors ("USB0::0x1234::0x0001::100001::INSTR", "TCPIP0::127.0.0.1::5025::SOCKET") and the
// resource-search patterns ("USB?*INSTR": "?" one character, "*" any run, case-insensitive).
#pragma once
#include <sdk/visa/errorcode.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sdk::visa {

struct ResourceDescriptor
{
    enum class Kind
    {
        UsbInstrument,
        TcpSocket
    };
    Kind kind = Kind::UsbInstrument;
    int board = 0;
    // USB
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    int interfaceNumber = -1; // -1: the first test-and-measurement interface
    // TCP socket
    std::string host;
    std::uint16_t port = 0;
};

std::expected<ResourceDescriptor, ErrorCode> parseResourceDescriptor(std::string_view text);

// The canonical text of a USB instrument: "USB<board>::0xVVVV::0xPPPP::<serial>::INSTR".
std::string usbInstrumentDescriptor(int board, std::uint16_t vendorId, std::uint16_t productId,
                                    std::string_view serialNumber);

bool matchesResourcePattern(std::string_view pattern, std::string_view descriptor);

} // namespace sdk::visa
