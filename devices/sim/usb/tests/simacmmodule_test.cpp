// The simulated calibration module's USB side against bytes typed from the module's memory format and
// request table: identity, stored records with their CRC, page rules of reads and writes, the busy poll,
// the switch matrix and the temperature word.
#include <dud/devices/simusb/simacmmodule.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "asio_worker.h"

using namespace dud::devices::simusb;
using sdk::usb::ControlRequest;
using sdk::usb::TransferStatus;

// Drives a simulated calibration module through the same device service and handle that a USB
// client would use, and compares the raw bytes and transfer statuses with expected values. The
// fixture plugs the module into a bus, opens it through the service, and sends its control
// requests on a user thread while the service works on its own thread. The read, write and status
// helpers all go through one request builder. The tests also reach the module object directly, to
// inspect its state or inject failures.
struct AcmBench : ::testing::Test
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimAcmModule> module = std::make_shared<SimAcmModule>();
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;

    // The module must be plugged and the bus synced before the service is asked for devices,
    // because at(0) throws on an empty list. The fixture plugs in just this one device.
    AcmBench()
    {
        bus.plug(module);
        bus.sync();
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
    }
    // Teardown reverses the setup: the handle closes first, then the service is destroyed on its
    // own thread while that worker and the bus still exist.
    ~AcmBench() override
    {
        handle->close();
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }

    // Direction 0 reads into buffer and 1 sends data; type 2 with recipient 0 is a vendor request
    // to the device. Both spans only borrow the caller's storage, which must stay alive until run
    // returns the result.
    sdk::usb::TransferResult vendor(int direction, std::uint8_t request, std::uint16_t value,
                                    std::uint16_t index, std::span<const std::uint8_t> data,
                                    std::span<std::uint8_t> buffer)
    {
        ControlRequest r;
        r.direction = direction;
        r.type = 2;
        r.recipient = 0;
        r.request = request;
        r.value = value;
        r.index = index;
        r.data = data;
        r.buffer = buffer;
        return userThread.run(handle->controlTransfer(r, 1000));
    }
    // The address travels as two 16-bit halves, high half in value: 0x100000 goes out as value
    // 0x0010, index 0x0000. An empty vector means the transfer did not complete, so callers check
    // the size before indexing.
    std::vector<std::uint8_t> read(std::uint32_t address, std::size_t n)
    {
        std::vector<std::uint8_t> buffer(n);
        const auto result = vendor(0, 2, static_cast<std::uint16_t>(address >> 16),
                                   static_cast<std::uint16_t>(address & 0xFFFF), {}, buffer);
        if (result.status != TransferStatus::Completed)
            return {};
        return buffer;
    }
    TransferStatus write(std::uint32_t address, const std::vector<std::uint8_t>& data)
    {
        return vendor(1, 3, static_cast<std::uint16_t>(address >> 16),
                      static_cast<std::uint16_t>(address & 0xFFFF), data, {})
            .status;
    }
    // Request 6 answers with a little-endian word; -1 marks a failed transfer and cannot collide
    // with a word, which is 0 to 65535.
    int status()
    {
        std::array<std::uint8_t, 2> word{};
        const auto result = vendor(0, 6, 0, 0, {}, word);
        return result.status == TransferStatus::Completed ? word[0] | word[1] << 8 : -1;
    }
};

namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more stays out of a signed int's
// sign bit. Bytes 26 39 F4 CB give 0xCBF43926.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

double le64(const std::vector<std::uint8_t>& b, std::size_t at)
{
    std::uint64_t bits = 0;
    // The 64-bit cast is needed because shifts reach 56, beyond the width of int.
    for (std::size_t i = 0; i < 8; ++i)
        bits |= std::uint64_t(b[at + i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

} // namespace

TEST_F(AcmBench, StoredRecordsLieWhereTheMemoryMapPutsThem)
{
    const auto identity = read(0, 124);
    ASSERT_EQ(identity.size(), 124u);
    EXPECT_EQ(std::string(identity.begin() + 64, identity.begin() + 72), "00001001");
    EXPECT_EQ(identity[72] | identity[73] << 8, 0);

    // The factory header at 128 with its CRC, as zlib's CRC-32 ("123456789" gives CBF43926).
    EXPECT_EQ(SimAcmModule::crc32(std::vector<std::uint8_t>{'1', '2', '3', '4', '5', '6', '7', '8', '9'}),
              0xCBF43926u);
    const auto header = read(128, 302);
    ASSERT_EQ(header.size(), 302u);
    // The CRC covers the 298 bytes before it and occupies the last four of the 302.
    EXPECT_EQ(le32(header, 298), SimAcmModule::crc32(std::span(header).first(298)));
    EXPECT_EQ(std::string(header.begin(), header.begin() + 10), "2024/01/15");
    EXPECT_EQ(header[198] | header[199] << 8, 2);      // segment table
    EXPECT_EQ(header[202] | header[203] << 8, 201);    // first segment
    EXPECT_EQ(le64(header, 222), 1e9);                 // second segment's start
    EXPECT_EQ(le32(header, 98), 1002u);                // total points
    EXPECT_EQ(header[110] | header[111] << 8, 2);      // 3.5 mm female
    EXPECT_EQ(header[114] | header[115] << 8, 0xFFFF); // a two-port module has no port 2

    // Block 3 (reflection, port 1, state 1: an open) at 302 + 3 (6n + 8), its own CRC after 6n + 4 bytes.
    const std::size_t n = 1002;
    // With n = 1002 a block takes 6020 bytes, so block 3 starts at 430 + 18060 = 18490. The n here
    // must agree with the total points checked in the header.
    const std::uint32_t block = 128 + 302 + 3 * (6 * n + 8);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t at = block; at < block + 6 * n + 8;) {
        // A read may not cross a 4096-byte page, so the block is fetched in pieces: 1990 bytes
        // from 18490 up to 20480, then the remaining 4030.
        const std::size_t chunk = std::min<std::size_t>(4096 - at % 4096, block + 6 * n + 8 - at);
        const auto part = read(at, chunk);
        ASSERT_EQ(part.size(), chunk);
        bytes.insert(bytes.end(), part.begin(), part.end());
        at += static_cast<std::uint32_t>(chunk);
    }
    EXPECT_EQ(le32(bytes, 6 * n + 4), SimAcmModule::crc32(std::span(bytes).first(6 * n + 4)));
    // An open of 0.999 behind 60 ps: level -0.0087 dB, so L = -1 and U = 0.
    EXPECT_EQ(static_cast<std::int16_t>(bytes[0] | bytes[1] << 8), -1);
    EXPECT_EQ(static_cast<std::int16_t>(bytes[2] | bytes[3] << 8), 0);
    // At zero frequency the delay adds no phase, which leaves the plain real 0.999.
    EXPECT_EQ(module->standard(3, 0.0), std::complex<double>(0.999, 0.0));

    // The erased user slot 0.
    EXPECT_EQ(read(0x100000, 4), (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(AcmBench, ReadsAndWritesKeepToPagesAndWritesWaitForTheBusyFlash)
{
    EXPECT_TRUE(read(4000, 302).empty()); // crosses 4096: stalls
    // 4000 + 96 = 4096, so this read ends exactly on the page boundary and is still allowed.
    EXPECT_EQ(read(4000, 96).size(), 96u);
    EXPECT_TRUE(read(static_cast<std::uint32_t>(SimAcmModule::kFlashSize) - 2, 4).empty());

    const std::vector<std::uint8_t> data(96, 0x42);
    EXPECT_EQ(write(4000, std::vector<std::uint8_t>(302, 1)), TransferStatus::Stall);
    // Completing here also shows that the stalled write before it did not leave the flash busy.
    EXPECT_EQ(write(4000, data), TransferStatus::Completed);
    EXPECT_EQ(write(8192, data), TransferStatus::Stall); // still busy
    // The expected sequence after a write is two busy answers, then idle, with the new bytes
    // readable only after that. The order of the polls and reads is therefore part of the test.
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(status(), 1);
    EXPECT_NE(read(4000, 96), data); // not programmed yet
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(read(4000, 96), data);

    module->corruptNextWrite();
    // The corrupted write still reports Completed; only reading the data back reveals the
    // difference.
    EXPECT_EQ(write(8192, data), TransferStatus::Completed);
    while (status() != 0) {
    }
    EXPECT_NE(read(8192, 96), data);

    // This comes last because the flash then stays busy, and a busy flash stalls further writes.
    module->setBusyForever(true);
    EXPECT_EQ(write(12288, data), TransferStatus::Completed);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(status(), 1);
}

TEST_F(AcmBench, SwitchCodesAndTemperature)
{
    const std::vector<std::uint8_t> none;
    EXPECT_EQ(vendor(1, 5, 0x000C, 0x0009, none, {}).status, TransferStatus::Completed);
    EXPECT_EQ(module->switchCode(), 7);
    EXPECT_EQ(vendor(1, 5, 0x0024, 0x0024, none, {}).status, TransferStatus::Completed);
    EXPECT_EQ(module->switchCode(), 3);
    EXPECT_EQ(vendor(1, 5, 0x1234, 0x0000, none, {}).status, TransferStatus::Stall);
    // A value and index pair outside the switch table stalls and leaves the previous code 3 in
    // force.
    EXPECT_EQ(module->switchCode(), 3);
    EXPECT_EQ(vendor(1, 9, 0, 0, none, {}).status, TransferStatus::Stall);

    std::array<std::uint8_t, 2> word{};
    ASSERT_EQ(vendor(0, 1, 0, 0, {}, word).status, TransferStatus::Completed);
    // The word is signed, low byte first, in 1/256 degree: 0x1900 is 6400, or 25 degrees. Below,
    // -0.5 becomes -128, which is 0xFF80.
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0x00, 0x19}));
    module->setTemperature(-0.5);
    ASSERT_EQ(vendor(0, 1, 0, 0, {}, word).status, TransferStatus::Completed);
    EXPECT_EQ(word, (std::array<std::uint8_t, 2>{0x80, 0xFF}));
}
