// Resource texts, search patterns and the bulk message headers, against bytes typed from the class's
// message layout.
#include <sdk/visa/resourcedescriptor.h>
#include <sdk/visa/usbtmcmessage.h>

#include <gtest/gtest.h>

using namespace sdk::visa;

TEST(ResourceDescriptor, ParsesUsbAndSocketTextsAndRefusesMalformedOnes)
{
    // The IDs are read by value and the serial number stays text. Without an interface field the
    // result is -1, because 0 is a real interface number, as the next case shows.
    const auto usb = parseResourceDescriptor("USB0::0x1234::0x0001::100001::INSTR");
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->kind, ResourceDescriptor::Kind::UsbInstrument);
    EXPECT_EQ(usb->vendorId, 0x1234);
    EXPECT_EQ(usb->productId, 0x0001);
    EXPECT_EQ(usb->serialNumber, "100001");
    EXPECT_EQ(usb->interfaceNumber, -1);

    // Other spellings of the same form: a lower-case prefix, board 1, decimal IDs (4660 is
    // 0x1234), and an interface number with the closing INSTR left out.
    const auto withInterface = parseResourceDescriptor("usb1::4660::1::SN-7::0");
    ASSERT_TRUE(withInterface);
    EXPECT_EQ(withInterface->board, 1);
    EXPECT_EQ(withInterface->vendorId, 4660);
    EXPECT_EQ(withInterface->interfaceNumber, 0);

    const auto socket = parseResourceDescriptor("TCPIP0::127.0.0.1::5025::SOCKET");
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket->kind, ResourceDescriptor::Kind::TcpSocket);
    EXPECT_EQ(socket->host, "127.0.0.1");
    EXPECT_EQ(socket->port, 5025);

    // Near misses, such as a missing serial number, an ID wider than 16 bits (0x12345), a blank
    // serial number, an empty host, and ports 0 and 70000 outside 1 to 65535. All have to give the
    // same error code.
    for (const char* bad : {"", "USB0", "USB0::0x1234::0x0001::INSTR", "USB0::0x12345::0x0001::1::INSTR",
                            "USB0::0xZZ::0x0001::1::INSTR", "USB-1::0x1234::0x0001::1::INSTR",
                            "USB0::0x1234::0x0001:: ::INSTR", "USB0::0x1234::0x0001::1::999::INSTR",
                            "TCPIP0::127.0.0.1::0::SOCKET", "TCPIP0::127.0.0.1::70000::SOCKET",
                            "TCPIP0::127.0.0.1::5025::INSTR", "TCPIP0::::5025::SOCKET", "GPIB0::12::INSTR",
                            "ASRL1::INSTR"}) {
        SCOPED_TRACE(bad);
        const auto parsed = parseResourceDescriptor(bad);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), ErrorCode::InvalidDescriptor);
    }
    EXPECT_FALSE(parseResourceDescriptor(std::string(300, 'U')));
}

TEST(ResourceDescriptor, PatternsMatchOneCharacterAndAnyRun)
{
    // In the third case "?" takes the "I" of "USBINSTR", which leaves "NSTR", and that cannot end
    // in "INSTR". "*" also matches nothing, so "?*" means at least one character.
    struct Case
    {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"USB?*INSTR", "USB0::0x1234::0x0001::100001::INSTR", true},
        {"USB?*INSTR", "usb0::0x1234::0x0001::100001::instr", true},
        {"USB?*INSTR", "USBINSTR", false}, // "?" takes exactly one character
        {"USB?*INSTR", "TCPIP0::127.0.0.1::5025::SOCKET", false},
        {"?*", "A", true},
        {"?*", "", false},
        {"*", "", true},
        {"*::SOCKET", "TCPIP0::h::1::SOCKET", true},
        {"USB0::0x1234::*::INSTR", "USB0::0x1234::0x0002::200001::INSTR", true},
        {"USB0::0x1234::*::INSTR", "USB0::0x4321::0x0002::200001::INSTR", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(matchesResourcePattern(c.pattern, c.text), c.match);
    }
    EXPECT_EQ(usbInstrumentDescriptor(0, 0x1234, 0x0001, "100001"), "USB0::0x1234::0x0001::100001::INSTR");
}

TEST(UsbTmcMessage, HeadersFollowTheClassLayout)
{
    const std::string idn = "*IDN?\n";
    const auto out = usbtmc::devDepMsgOut(
        1, std::span(reinterpret_cast<const std::uint8_t*>(idn.data()), idn.size()), true);
    // The tag 1 is followed by its complement 0xFE, and the size 6 is little-endian and counts the
    // payload alone. Header and payload make 12 + 6 = 18 bytes, so two zeros pad the message to
    // 20, a multiple of four.
    const std::vector<std::uint8_t> outGolden{0x01, 0x01, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00,
                                              0x00, 0x00, '*',  'I',  'D',  'N',  '?',  '\n', 0x00, 0x00};
    EXPECT_EQ(out, outGolden);

    // A request is a bare header: 4096 is 0x1000, hence the bytes 00 10 00 00.
    const std::vector<std::uint8_t> requestGolden{0x02, 0x07, 0xF8, 0x00, 0x00, 0x10, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(usbtmc::requestDevDepMsgIn(7, 4096), requestGolden);

    // Two payload bytes and two of padding: the parser must report 2, not 4.
    const std::vector<std::uint8_t> in{0x02, 0x07, 0xF8, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                                       '1',  '\n', 0x00, 0x00};
    const auto header = usbtmc::parseDevDepMsgIn(in);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->tag, 7);
    EXPECT_EQ(header->transferSize, 2u);
    EXPECT_TRUE(header->endOfMessage);

    // Each copy spoils one thing: the message ID, the complement of tag 7 (0xF8), or the length,
    // one byte short of the 12-byte header.
    auto wrongId = in;
    wrongId[0] = 0x01;
    EXPECT_FALSE(usbtmc::parseDevDepMsgIn(wrongId));
    auto wrongInverse = in;
    wrongInverse[2] = 0xF7;
    EXPECT_FALSE(usbtmc::parseDevDepMsgIn(wrongInverse));
    EXPECT_FALSE(usbtmc::parseDevDepMsgIn(std::span(in).first(11)));

    // The tag wraps from 255 to 1, since the class does not allow 0.
    EXPECT_EQ(usbtmc::nextTag(255), 1);
    EXPECT_EQ(usbtmc::nextTag(1), 2);
}
