// The libusb-facing pieces of the libusb implementation, checked against libusb's own header.
#include <sdk/usb/libusbsupport.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <regex>
#include <set>
#include <vector>

using namespace sdk::usb;

// Exercises the helpers that translate between the SDK's USB types and libusb's: control setup
// packets, status codes, endpoint choice, device listing, bulk transfer flags and text forms.
// Several tests are tables of inputs and expected results, walked in a loop whose trace names the
// failing row. Descriptors and transfers are built in memory and no test opens a device, so the
// results do not depend on attached hardware. Throughout, direction 0 is in and 1 is out, the
// reverse of the direction bit on the wire, where a set 0x80 means in.
TEST(LibusbSupport, SetupPacketsMatchLibusb)
{
    struct Case
    {
        ControlRequest request;
        // The wire byte packs direction into bit 7, type into bits 5 and 6 and recipient into the
        // low bits. Direction 0, type 1, recipient 1 gives 0x80 + 0x20 + 0x01 = 0xA1.
        std::uint8_t expectedType;
    };
    std::array<std::uint8_t, 4> outData{1, 2, 3, 4};
    std::array<std::uint8_t, 64> inBuffer{};
    // The last row has a type and a recipient outside their ranges; both count as 0, so just the
    // in bit remains, 0x80. The row with request 0x06 carries no data stage at all.
    const std::vector<Case> cases{
        {{.direction = 0,
          .type = 2,
          .recipient = 0,
          .request = 0x90,
          .index = 3,
          .value = 0,
          .buffer = inBuffer},
         0xC0},
        {{.direction = 1, .type = 2, .recipient = 0, .request = 0x06, .index = 0, .value = 0xBEEF}, 0x40},
        {{.direction = 1,
          .type = 2,
          .recipient = 0,
          .request = 0x08,
          .index = 1024,
          .value = 2048,
          .data = outData},
         0x40},
        {{.direction = 0,
          .type = 1,
          .recipient = 1,
          .request = 0x01,
          .index = 0x1234,
          .value = 0x5678,
          .buffer = inBuffer},
         0xA1},
        {{.direction = 1, .type = 3, .recipient = 3, .request = 0xFF, .index = 0xFFFF, .value = 0xFFFF},
         0x63},
        {{.direction = 0, .type = 7, .recipient = 9, .request = 0x00}, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << int(c.request.request));
        const auto length = controlDataLength(c.request);
        // The length is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(length);
        std::array<std::uint8_t, 8> ours{};
        writeSetupPacket(c.request, *length, ours.data());
        std::array<unsigned char, 8> theirs{};
        // libusb takes value before index and stores both low byte first. With value 0x5678 and
        // index 0x1234, bytes 2 to 5 are 78 56 34 12, so swapped fields or swapped bytes would
        // show.
        libusb_fill_control_setup(theirs.data(), c.expectedType, c.request.request, c.request.value,
                                  c.request.index, *length);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(requestType(c.request), c.expectedType);
    }
    // An out request with 4 data bytes: wLength 4.
    ControlRequest out{.direction = 1, .type = 2, .data = outData};
    EXPECT_EQ(controlDataLength(out), 4);
}

TEST(LibusbSupport, ControlLengthLimits)
{
    // One byte more than the 16-bit wLength field can express.
    std::vector<std::uint8_t> big(65536);
    ControlRequest in{.direction = 0, .buffer = std::span(big).first(65535)};
    EXPECT_EQ(controlDataLength(in), 65535);
    in.buffer = big;
    // The result is empty rather than cut to 16 bits, which would turn 65,536 into a length of 0.
    EXPECT_FALSE(controlDataLength(in));
    // A data stage of 65,536 bytes is refused whatever the direction.
    ControlRequest odd{.direction = 0, .data = big};
    EXPECT_FALSE(controlDataLength(odd));
}

TEST(LibusbSupport, CompletionAndSubmissionStatus)
{
    // The last two rows lie just outside libusb's enumeration, above and below it; unknown values
    // must come out as Error.
    const std::vector<std::pair<int, TransferStatus>> completions{
        {LIBUSB_TRANSFER_COMPLETED, TransferStatus::Completed},
        {LIBUSB_TRANSFER_ERROR, TransferStatus::Error},
        {LIBUSB_TRANSFER_TIMED_OUT, TransferStatus::TimedOut},
        {LIBUSB_TRANSFER_CANCELLED, TransferStatus::Cancelled},
        {LIBUSB_TRANSFER_STALL, TransferStatus::Stall},
        {LIBUSB_TRANSFER_NO_DEVICE, TransferStatus::NoDevice},
        {LIBUSB_TRANSFER_OVERFLOW, TransferStatus::Overflow},
        {7, TransferStatus::Error},
        {-1, TransferStatus::Error},
    };
    for (const auto& [status, expected] : completions) {
        SCOPED_TRACE(status);
        EXPECT_EQ(mapTransferStatus(status), expected);
    }
    // A refused submission takes two steps: the libusb error becomes a transfer status, which then
    // goes through the same mapping as a completion. Errors with no matching transfer status, such
    // as BUSY, end as Error.
    const std::vector<std::pair<int, TransferStatus>> submissions{
        {LIBUSB_ERROR_PIPE, TransferStatus::Stall},
        {LIBUSB_ERROR_OVERFLOW, TransferStatus::Overflow},
        {LIBUSB_ERROR_TIMEOUT, TransferStatus::TimedOut},
        {LIBUSB_ERROR_NO_DEVICE, TransferStatus::NoDevice},
        {LIBUSB_ERROR_BUSY, TransferStatus::Error},
        {LIBUSB_ERROR_IO, TransferStatus::Error},
        {LIBUSB_ERROR_NOT_SUPPORTED, TransferStatus::Error},
    };
    for (const auto& [error, expected] : submissions) {
        SCOPED_TRACE(libusb_error_name(error));
        EXPECT_EQ(mapTransferStatus(submissionErrorStatus(error)), expected);
    }
}

namespace {

// A configuration descriptor built in memory: interfaces of alternate settings of endpoint lists.
struct Config
{
    std::vector<std::vector<std::vector<std::uint8_t>>> layout; // interface -> setting -> endpoint addresses
    // Flat: one list per alternate setting, across all interfaces in layout order.
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
    std::vector<std::vector<libusb_interface_descriptor>> settings;
    std::vector<libusb_interface> interfaces;
    // Points into the vectors above, so it is valid only while this object lives; a copied Config
    // would still point into its source.
    libusb_config_descriptor descriptor{};

    // Builds from the bottom up, endpoints, then settings, then interfaces, because each level
    // stores pointers into the finished level below.
    explicit Config(std::vector<std::vector<std::vector<std::uint8_t>>> l) : layout(std::move(l))
    {
        for (const auto& interface : layout)
            for (const auto& setting : interface) {
                std::vector<libusb_endpoint_descriptor> list;
                for (std::uint8_t address : setting) {
                    libusb_endpoint_descriptor e{};
                    e.bEndpointAddress = address;
                    // Every endpoint is bulk, so the direction bit of its address alone decides
                    // its role in the walk.
                    e.bmAttributes = LIBUSB_ENDPOINT_TRANSFER_TYPE_BULK;
                    list.push_back(e);
                }
                endpoints.push_back(std::move(list));
            }
        // Not reset per interface, since the endpoint lists are flat. For {{0x01}}, {{0x84}} the
        // second interface's setting takes list 1.
        std::size_t next = 0;
        for (const auto& interface : layout) {
            std::vector<libusb_interface_descriptor> list;
            for (std::size_t s = 0; s < interface.size(); ++s, ++next) {
                libusb_interface_descriptor d{};
                d.bNumEndpoints = static_cast<std::uint8_t>(endpoints[next].size());
                d.endpoint = endpoints[next].data();
                list.push_back(d);
            }
            // Moving a vector keeps its heap buffer, so element addresses survive.
            settings.push_back(std::move(list));
        }
        for (auto& list : settings)
            interfaces.push_back(libusb_interface{list.data(), static_cast<int>(list.size())});
        descriptor.bNumInterfaces = static_cast<std::uint8_t>(interfaces.size());
        descriptor.interface = interfaces.data();
    }
};

} // namespace

TEST(LibusbSupport, EndpointWalk)
{
    using Pair = std::optional<std::pair<std::uint8_t, std::uint8_t>>;
    // A pair is the out address, then the in address, and exists only if both were found. In
    // {0x81, 0x02, 0x83} the walk meets in 0x81, out 0x02, then in 0x83, which replaces 0x81.
    const std::vector<std::pair<std::vector<std::vector<std::vector<std::uint8_t>>>, Pair>> cases{
        {{{{0x06, 0x85}}}, Pair{{0x06, 0x85}}},
        {{{{0x02}}}, Pair{}},                                 // out only
        {{{{0x81, 0x02, 0x83}}}, Pair{{0x02, 0x83}}},         // two in: the last one
        {{{{0x01, 0x81}, {0x02, 0x82}}}, Pair{{0x02, 0x82}}}, // alternate settings walked
        {{{{0x01}}, {{0x84}}}, Pair{{0x01, 0x84}}},           // across interfaces
        {{}, Pair{}},
    };
    for (const auto& [layout, expected] : cases) {
        Config config(layout);
        EXPECT_EQ(bulkEndpointPair(config.descriptor), expected);
    }
}

TEST(LibusbSupport, HubsAreNotListed)
{
    libusb_device_descriptor descriptor{};
    descriptor.bDeviceClass = LIBUSB_CLASS_HUB;
    EXPECT_FALSE(isListedDevice(descriptor));
    // Class 0 means that each interface declares its own class, so it must not hide a device.
    for (std::uint8_t cls : {0, 2, 0xFF, 0xEF}) {
        descriptor.bDeviceClass = cls;
        EXPECT_TRUE(isListedDevice(descriptor)) << int(cls);
    }
}

TEST(LibusbSupport, BulkLimitsAndZeroPacketFlag)
{
    // The transfer is allocated by libusb and must go back through its own free function, not
    // delete.
    struct Deleter
    {
        void operator()(libusb_transfer* t) const { libusb_free_transfer(t); }
    };
    struct Case
    {
        std::int32_t direction;
        std::size_t length;
        // Only the value 1 on an out transfer sets the flag; the 2 in the last row does not.
        std::int32_t zlp;
        TransferStatus status;
        bool flag;
    };
    for (const Case& c : std::vector<Case>{{1, 65535, 0, TransferStatus::Completed, false},
                                           {1, 65536, 0, TransferStatus::Error, false},
                                           {0, 65536, 0, TransferStatus::Error, false},
                                           {1, 512, 1, TransferStatus::Completed, true},
                                           {0, 512, 1, TransferStatus::Completed, false},
                                           {1, 512, 2, TransferStatus::Completed, false}}) {
        SCOPED_TRACE(testing::Message() << c.direction << ' ' << c.length << ' ' << c.zlp);
        // Zero isochronous packets, as bulk transfers use none.
        std::unique_ptr<libusb_transfer, Deleter> transfer(libusb_alloc_transfer(0));
        ASSERT_TRUE(transfer);
        EXPECT_EQ(prepareBulkTransfer(transfer.get(), c.direction, c.length, c.zlp), c.status);
        EXPECT_EQ((transfer->flags & LIBUSB_TRANSFER_ADD_ZERO_PACKET) != 0, c.flag);
    }
    EXPECT_EQ(endpointAddress(0, 5), 0x85);
    // Bits above the address byte are dropped: 0x106 becomes 0x06, with no in bit for direction 1.
    EXPECT_EQ(endpointAddress(1, 0x106), 0x06);
}

TEST(LibusbSupport, EventErrorLineAndGuidForm)
{
    EXPECT_EQ(eventsErrorLine(LIBUSB_ERROR_INTERRUPTED), "Failed to handle events: LIBUSB_ERROR_INTERRUPTED");
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string guid = drawGuid();
        EXPECT_TRUE(std::regex_match(guid, form)) << guid;
        seen.insert(guid);
    }
    // A set drops duplicates, so 50 entries mean that no draw repeated.
    EXPECT_EQ(seen.size(), 50u);
}
