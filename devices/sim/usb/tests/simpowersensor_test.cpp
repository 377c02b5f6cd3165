// The simulated power sensor's USB side against bytes typed from the test-and-measurement class's
// layout: descriptors, class requests and the bulk messages of one query.
#include <dud/devices/simusb/simpowersensor.h>
#include <dud/devices/simusb/simusbbus.h>
#include <dud/devices/simusb/simusbservice.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

using namespace dud::devices::simusb;
using sdk::usb::ControlRequest;
using sdk::usb::TransferStatus;

namespace {

// A plugged sensor with an open handle for each test. The service lives on serviceThread and the
// transfers run on userThread, so waiting for a transfer never holds up the thread that serves it.
struct SensorBench : ::testing::Test
{
    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker userThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimPowerSensor> sensor = std::make_shared<SimPowerSensor>();
    std::shared_ptr<sdk::usb::UsbDeviceHandle> handle;

    SensorBench()
    {
        sensor->engine().setNoise(false);
        bus.plug(sensor);
        bus.sync();
        // Created only after the bus has synced, so that the sensor is already in the first device
        // list.
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        auto devices = serviceThread.call([this] { return service->getDevices(); });
        handle = userThread.run(devices.at(0)->open());
    }
    ~SensorBench() override
    {
        // The handle goes first, while its service exists; the service is then destroyed on its
        // own thread, before the workers and the bus go.
        handle->close();
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
    }

    // Returns an empty vector for each status other than Completed, so the tests take empty to
    // mean refused. A completed answer of no bytes would look the same.
    std::vector<std::uint8_t> controlIn(int type, int recipient, std::uint8_t request, std::uint16_t value,
                                        std::uint16_t index, std::size_t length)
    {
        std::vector<std::uint8_t> buffer(length);
        ControlRequest r;
        r.direction = 0;
        r.type = type;
        r.recipient = recipient;
        r.request = request;
        r.value = value;
        r.index = index;
        r.buffer = buffer;
        const auto result = userThread.run(handle->controlTransfer(r, 200));
        if (result.status != TransferStatus::Completed)
            return {};
        buffer.resize(static_cast<std::size_t>(result.transferred));
        return buffer;
    }
    TransferStatus write(std::vector<std::uint8_t> bytes)
    {
        // The vector is taken by value and lives until run() returns, so callers can pass a braced
        // list.
        return userThread.run(handle->transfer(1, 0x02, bytes, 200, 0)).status;
    }
    // Empty when nothing arrived, as for a reply not yet asked for. The room has to cover the
    // 12-byte header and the padding as well as the text.
    std::vector<std::uint8_t> read(std::size_t room = 64)
    {
        std::vector<std::uint8_t> buffer(room);
        const auto result = userThread.run(handle->transfer(0, 0x81, buffer, 200, 0));
        if (result.status != TransferStatus::Completed)
            return {};
        buffer.resize(static_cast<std::size_t>(result.transferred));
        return buffer;
    }
};

TEST_F(SensorBench, DescriptorsNameATestAndMeasurementInterface)
{
    // Multi-byte fields are low byte first: 34 12 is vendor 0x1234 and 01 00 product 0x0001. The
    // class byte is 0, which leaves the class to the interface descriptor.
    const std::vector<std::uint8_t> device{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x34,
                                           0x12, 0x01, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
    EXPECT_EQ(controlIn(0, 0, 6, 0x0100, 0, 18), device);
    // wValue holds the descriptor type in its high byte and the index in its low byte. Asking for
    // 255 bytes returns the 32 that exist: 9 for the configuration, 9 for the interface and 7 for
    // each of two endpoints.
    const auto config = controlIn(0, 0, 6, 0x0200, 0, 255);
    ASSERT_EQ(config.size(), 32u);
    // Interface 0: class 0xFE, subclass 0x03, protocol 0x01; bulk out 0x02 and bulk in 0x81.
    const std::vector<std::uint8_t> interface{0x09, 0x04, 0x00, 0x00, 0x02, 0xFE, 0x03, 0x01, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(config.begin() + 9, config.begin() + 18), interface);
    // The endpoint descriptors start at 18 and 25, with the address two bytes in.
    EXPECT_EQ(config[20], 0x02);
    EXPECT_EQ(config[27], 0x81);
    // The length 0x0E is 2 header bytes plus six characters of two bytes each.
    const std::vector<std::uint8_t> serial{0x0E, 0x03, '1', 0, '0', 0, '0', 0, '0', 0, '0', 0, '1', 0};
    EXPECT_EQ(controlIn(0, 0, 6, 0x0303, 0x0409, 255), serial);
    EXPECT_TRUE(controlIn(0, 0, 6, 0x0309, 0x0409, 255).empty()) << "an unknown string stalls";
}

TEST_F(SensorBench, ClassRequestsAnswerAsTheClassGivesThem)
{
    EXPECT_EQ(controlIn(1, 1, 5, 0, 0, 1), std::vector<std::uint8_t>{0x01});             // INITIATE_CLEAR
    // Asked after the clear was started: status 0x01 is success and not pending, so the clear has
    // already finished.
    EXPECT_EQ(controlIn(1, 1, 6, 0, 0, 2), (std::vector<std::uint8_t>{0x01, 0x00}));     // CHECK_CLEAR_STATUS
    const auto capabilities = controlIn(1, 1, 7, 0, 0, 24);                              // GET_CAPABILITIES
    ASSERT_EQ(capabilities.size(), 24u);
    EXPECT_EQ(capabilities[0], 0x01);
    EXPECT_EQ(capabilities[2] | (capabilities[3] << 8), 0x0100);
    EXPECT_TRUE(controlIn(1, 1, 0x40, 0, 0, 1).empty()) << "an unknown class request stalls";
}

TEST_F(SensorBench, AQueryIsAnsweredInOneTaggedMessage)
{
    // DEV_DEP_MSG_OUT, tag 1: "*IDN?\n", end of message, padded to four bytes.
    EXPECT_EQ(write({0x01, 0x01, 0xFE, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, '*', 'I', 'D', 'N',
                     '?', '\n', 0x00, 0x00}),
              TransferStatus::Completed);
    // No reply is sent before it is asked for.
    EXPECT_TRUE(read().empty());
    // REQUEST_DEV_DEP_MSG_IN, tag 2, at most 0x100 bytes.
    EXPECT_EQ(write({0x02, 0x02, 0xFD, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
              TransferStatus::Completed);
    const std::string text = "SimBench,NRP-SIM Power Sensor,100001,1.00\n";
    const auto reply = read(256);
    // The text has 42 characters; with the header that is 54 bytes, padded to 56.
    ASSERT_EQ(reply.size(), (12 + text.size() + 3) / 4 * 4);
    // The reply repeats the tag of the request, 2, and its complement 0xFD, not the tag 1 of the
    // query. The size field counts the text alone, without header or padding, and the 1 at byte 8
    // marks the end of the message.
    const std::vector<std::uint8_t> header{0x02, 0x02, 0xFD, 0x00, static_cast<std::uint8_t>(text.size()),
                                           0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 12), header);
    EXPECT_EQ(std::string(reply.begin() + 12, reply.begin() + 12 + static_cast<std::ptrdiff_t>(text.size())), text);

    // A request for fewer bytes than the reply: the first part without the end flag, the rest after.
    write({0x01, 0x03, 0xFC, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, '*', 'O', 'P', 'C', '?', '\n',
           0x00, 0x00});
    // At most one byte is allowed, but the reply "1\n" has two.
    write({0x02, 0x04, 0xFB, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Size 1, end flag 0, then '1' and three bytes of padding: 13 bytes rounded up to 16.
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{0x02, 0x04, 0xFB, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, '1', 0x00, 0x00, 0x00}));
    // The rest needs a request of its own with a new tag; its reply carries the newline and sets
    // the end flag.
    write({0x02, 0x05, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(read(), (std::vector<std::uint8_t>{0x02, 0x05, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                                 0x00, '\n', 0x00, 0x00, 0x00}));
    // The log keeps the commands in order without their newline, and the requests for a reply add
    // nothing to it.
    EXPECT_EQ(sensor->engine().commandLog(), (std::vector<std::string>{"*IDN?", "*OPC?"}));
}

} // namespace
