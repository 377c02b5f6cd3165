// The simulated amplifier unit's USB side against bytes typed from its request table: the device block,
// the serial text, the gain and filter tables, both temperatures, the three settings with their moments,
// the block variants and the request faults.
#include <dud/devices/simusb/simlnaunit.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/usbvendors.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

using namespace dud::devices::simusb;
using sdk::usb::ControlRequest;
using sdk::usb::TransferStatus;

namespace {

using LnaBytes = std::vector<std::uint8_t>;

// Gives the characters without a closing zero, so a table row holds exactly the text, and a zero
// after a name in the expected block comes from that block's own fill.
LnaBytes lnaText(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace

// A plugged unit with an open handle for each test. The service is created, asked for devices and
// destroyed on or for serviceThread, while the transfers run on userThread, so a test body can
// wait for a result without blocking the thread that serves it.
struct LnaBench : ::testing::Test
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimLnaUnit> unit = std::make_shared<SimLnaUnit>();
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;

    LnaBench()
    {
        // The unit is plugged and the bus synced before the service exists, so the first
        // getDevices() already lists it; at(0) would throw on an empty list.
        bus.plug(unit);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
    }
    ~LnaBench() override
    {
        // The handle closes while its service still exists, then the service is destroyed on the
        // thread it works on. Both must happen here in the body, before the members, the workers
        // and the bus among them, are torn down.
        handle->close();
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }

    // An IN request of `length` bytes: the bytes, or empty with the status when it fails.
    std::pair<TransferStatus, LnaBytes> in(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                           std::size_t length)
    {
        // Prefilled with 0xEE because the tables are full of zeros: a byte the unit left unwritten
        // then shows up as a mismatch instead of passing for a zero.
        LnaBytes buffer(length, 0xEE);
        // Type 2 with recipient 0 is a vendor request to the device itself.
        ControlRequest r{.direction = 0, .type = 2, .recipient = 0, .request = request};
        r.value = value;
        r.index = index;
        // The reply lands in this local buffer, which therefore has to stay alive until run()
        // returns.
        r.buffer = buffer;
        const auto result = userThread.run(handle->controlTransfer(r, 1000));
        if (result.status != TransferStatus::Completed)
            return {result.status, {}};
        // Cut to what was really transferred, so a size check in a test measures the unit's answer
        // and not the length asked for.
        buffer.resize(static_cast<std::size_t>(result.transferred));
        return {result.status, buffer};
    }
    // These requests have no data stage: the setting travels in wValue alone, and the returned
    // status is the only answer.
    TransferStatus out(std::uint8_t request, std::uint16_t value, std::uint16_t index = 0)
    {
        ControlRequest r{.direction = 1, .type = 2, .recipient = 0, .request = request};
        r.value = value;
        r.index = index;
        return userThread.run(handle->controlTransfer(r, 1000)).status;
    }
};

TEST_F(LnaBench, DeviceBlockAndTablesAsTheRequestTableGivesThem)
{
    const auto [status, block] = in(0xA4, 0x8000, 0x0003, 256);
    ASSERT_EQ(status, TransferStatus::Completed);
    ASSERT_EQ(block.size(), 256u);
    // The whole block is compared, so each byte not set below must be zero, including the rest of
    // both name fields.
    LnaBytes expected(256, 0);
    expected[18] = 18; // amp38pvh
    // The 16 characters fill bytes 80 to 95, and the count of names follows at 140. The filter
    // names use the same scheme from 141, with their count at 201.
    const auto gains = lnaText("10 dB,0 dB,20 dB");
    std::copy(gains.begin(), gains.end(), expected.begin() + 80);
    expected[140] = 3;
    const auto filters = lnaText("1 GHz,2 GHz,4 GHz");
    std::copy(filters.begin(), filters.end(), expected.begin() + 141);
    expected[201] = 3;
    EXPECT_EQ(block, expected);

    struct Case
    {
        std::uint8_t request;
        std::uint16_t index;
        LnaBytes bytes;
    };
    // wIndex picks the form of one list. The gains 10, 0 and 20 come as bytes (2), as
    // little-endian floats (3, where 00 00 20 41 is 10.0) and as the codes that request 0x05
    // accepts (4). Filter frequencies are 64-bit little-endian hertz: 00 CA 9A 3B is 0x3B9ACA00, 1
    // GHz.
    const std::vector<Case> tables{
        {0x02, 0x0040, lnaText("00012345")},
        {0x0D, 2, {10, 0, 20}},
        {0x0D, 3, {0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x41}},
        {0x0D, 4, {0x21, 0x20, 0x22}},
        {0x0E, 2, {0x00, 0xCA, 0x9A, 0x3B, 0,    0,    0,    0,    0x00, 0x94, 0x35, 0x77,
                   0,    0,    0,    0,    0x00, 0x28, 0x6B, 0xEE, 0,    0,    0,    0}},
        {0x0E, 4, {1, 2, 3}},
        {0x01, 1, {0x00, 0x19}},             // 25.0 degrees, signed 8.8
        {0x01, 2, {0x00, 0x00, 0xBC, 0x41}}, // 23.5 degrees, single float
    };
    for (const auto& c : tables) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.request) << "/" << c.index);
        // The length asked for is the exact table size, since the unit stalls a request of another
        // length.
        const auto answer = in(c.request, 0, c.index, c.bytes.size());
        EXPECT_EQ(answer.first, TransferStatus::Completed);
        EXPECT_EQ(answer.second, c.bytes);
    }
    unit->setTemperature(-0.5);
    // -0.5 x 256 is -128, which is 0xFF80 and travels low byte first.
    EXPECT_EQ(in(0x01, 0, 1, 2).second, (LnaBytes{0x80, 0xFF}));
}

TEST_F(LnaBench, MalformedRequestsStall)
{
    struct Case
    {
        const char* what;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        std::size_t length;
    };
    // Most rows spoil one field of a request that works elsewhere: 16 bytes, for example, would
    // hold two of the three 8-byte filter frequencies.
    const std::vector<Case> cases{
        {"block of 255 bytes", 0xA4, 0x8000, 0x0003, 255},
        {"block at another address", 0xA4, 0x0000, 0x0003, 256},
        {"serial of 7 bytes", 0x02, 0, 0x0040, 7},
        {"gain values of the wrong count", 0x0D, 0, 2, 2},
        {"gain floats of the wrong count", 0x0D, 0, 3, 3},
        {"unknown gain table", 0x0D, 0, 5, 3},
        {"filter frequencies of the wrong count", 0x0E, 0, 2, 16},
        {"internal temperature of 4 bytes", 0x01, 0, 1, 4},
        {"unknown request", 0x07, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(in(c.request, c.value, c.index, c.length).first, TransferStatus::Stall);
    }
    unit->setExternalSensor(false);
    // The same request with the same 4 bytes completes while the sensor is present, so the stall
    // comes from its absence.
    EXPECT_EQ(in(0x01, 0, 2, 4).first, TransferStatus::Stall);
}

TEST_F(LnaBench, SettingsTakeKnownCodesOnlyAndKeepTheirMoment)
{
    // A setting holds no value until the host sends one, which keeps "never set" apart from a real
    // 0 or false.
    EXPECT_FALSE(unit->gainCode().value);
    EXPECT_FALSE(unit->filterCode().value);
    EXPECT_FALSE(unit->externalPower().value);

    const auto before = SimLnaUnit::Clock::now();
    EXPECT_EQ(out(0x05, 0x22), TransferStatus::Completed);
    EXPECT_EQ(unit->gainCode().value, 0x22);
    EXPECT_GE(unit->gainCode().time, before);
    // 0x23 is not among the listed gain codes 0x21, 0x20 and 0x22.
    EXPECT_EQ(out(0x05, 0x23), TransferStatus::Stall);
    EXPECT_EQ(out(0x05, 0x21, 1), TransferStatus::Stall); // wIndex must be 0
    // Neither refused request may leave a trace. The second carried the valid code 0x21, which
    // would show here if the unit stored the value before checking wIndex.
    EXPECT_EQ(unit->gainCode().value, 0x22);

    EXPECT_EQ(out(0x0C, 2), TransferStatus::Completed);
    EXPECT_EQ(unit->filterCode().value, 2);
    // The filter codes run from 1 to 3, so 4 is the first one past the list.
    EXPECT_EQ(out(0x0C, 4), TransferStatus::Stall);
    EXPECT_EQ(unit->filterCode().value, 2);

    EXPECT_EQ(out(0x1B, 1), TransferStatus::Completed);
    EXPECT_EQ(unit->externalPower().value, true);
    EXPECT_EQ(out(0x1B, 0), TransferStatus::Completed);
    // Compared with false and not tested with EXPECT_FALSE, because an empty setting would pass
    // that too; this one must be present and off.
    EXPECT_EQ(unit->externalPower().value, false);
    EXPECT_EQ(out(0x1B, 2), TransferStatus::Stall);
    EXPECT_GE(unit->externalPower().time, unit->filterCode().time);

    // Every request reached the log with its fields.
    const auto log = unit->log(SimUsbLogEntry::Kind::Control);
    ASSERT_FALSE(log.empty());
    // The gain request is the first control entry, so plugging and opening the unit added none
    // before it.
    EXPECT_EQ(log.front().request, 0x05);
    EXPECT_EQ(log.front().value, 0x22);
    EXPECT_EQ(log.front().direction, 1);
}

TEST_F(LnaBench, BlockVariantsAndRequestFaults)
{
    struct Case
    {
        SimLnaUnit::BlockVariant variant;
        std::uint8_t gainCount;
        std::string filterText;
    };
    // Each variant makes a count disagree with its names: the first declares no gains, the second
    // declares three filters but names two.
    const std::vector<Case> cases{
        {SimLnaUnit::BlockVariant::NoGainCount, 0, "1 GHz,2 GHz,4 GHz"},
        {SimLnaUnit::BlockVariant::FilterNameMissing, 3, "1 GHz,2 GHz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filterText);
        unit->setBlockVariant(c.variant);
        const auto block = in(0xA4, 0x8000, 0x0003, 256).second;
        ASSERT_EQ(block.size(), 256u);
        EXPECT_EQ(block[140], c.gainCount);
        // Reads up to the first zero, so it suits only variants that end the filter names with
        // one; NoNul is checked by counting bytes instead.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()) + 141), c.filterText);
        EXPECT_EQ(block[201], 3);
        // The gain tables follow the count the block declares.
        EXPECT_EQ(in(0x0D, 0, 2, c.gainCount).first, TransferStatus::Completed);
    }

    unit->setBlockVariant(SimLnaUnit::BlockVariant::NoNul);
    const auto block = in(0xA4, 0x8000, 0x0003, 256).second;
    ASSERT_EQ(block.size(), 256u);
    // No zero from 80 to the end means that the padding of both name fields and the tail after the
    // last count are filled as well. The header before 80 keeps its zeros, as byte 19 shows.
    EXPECT_EQ(std::count(block.begin() + 80, block.end(), 0), 0);
    EXPECT_EQ(block[18], 18);
    EXPECT_EQ(block[19], 0);
    EXPECT_EQ(block[140], 3);

    // The second gain request stalls, the next temperature request times out; then all is well again.
    unit->stallRequest(0x0D, 2);
    EXPECT_EQ(in(0x0D, 0, 2, 3).first, TransferStatus::Completed);
    // The stall counts requests by code, whatever their wIndex: the first was for table 2, this
    // second one is for table 4. Repeating it completes, so the fault is used up.
    EXPECT_EQ(in(0x0D, 0, 4, 3).first, TransferStatus::Stall);
    EXPECT_EQ(in(0x0D, 0, 4, 3).first, TransferStatus::Completed);
    unit->timeOutRequest(0x01);
    EXPECT_EQ(in(0x01, 0, 2, 4).first, TransferStatus::TimedOut);
    EXPECT_EQ(in(0x01, 0, 2, 4).first, TransferStatus::Completed);
}

TEST(LnaBenchIdentity, ProductAndModelAsConfigured)
{
    EXPECT_EQ(SimLnaUnit().identity().productId, 0x0054);
    EXPECT_EQ(SimLnaUnit().identity().vendorId, sdk::kVendorId1);
    SimLnaUnit::Config config = SimLnaUnit::defaultConfig();
    config.productId = 0x0069;
    // The low byte 0x14 goes to offset 18 and the high byte 0x01 to 19; the default id fills only
    // the low byte and could not show a swapped order.
    config.modelId = 0x0114; // both bytes of the little-endian word
    const SimLnaUnit unit(config);
    EXPECT_EQ(unit.identity().productId, 0x0069);
    const auto block = unit.deviceBlock();
    EXPECT_EQ(block[18], 0x14);
    EXPECT_EQ(block[19], 0x01);
}
