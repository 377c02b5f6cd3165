// The memory service controls that the FY device hands out, end to end on the emulated FY instrument: the
// serial number written into the calibration image and read back, the USB identity record behind the
// write unlock, and the memory operations over the Qa range.
#include "servicecompletion.h"

#include <dud/devices/simusb/simfyanalyzer.h>
#include <dud/devices/simusb/simusbservice.h>

#include <sdk/ivnadevice.h>
#include <sdk/ivnaio.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/memoryusbidcontrol.h>
#include <sdk/timescale.h>
#include <sdk/utils/crc.h>
#include <sdk/vnadevicefactory.h>

#include <gtest/gtest.h>

#include "asio_worker.h"

using namespace sdk;
using namespace sdk::testing;
using dud::devices::simusb::SimFyAnalyzer;
using dud::devices::simusb::SimUsbBus;
using dud::devices::simusb::SimUsbService;

namespace {

class FyMemoryControls : public ::testing::Test
{
protected:
    void SetUp() override { setTimeScale(0.01); }
    void TearDown() override
    {
        analyzerThread.call([this] {
            device.reset();
            io.reset();
            return 0;
        });
        serviceThread.call([this] {
            service.reset();
            return 0;
        });
        setTimeScale(1.0);
    }
    void attach(const char* model, int revision, std::uint32_t serial)
    {
        analyzer = SimFyAnalyzer::create(model, serial, revision);
        bus.plug(analyzer);
        service = std::make_unique<SimUsbService>(serviceThread.context, bus);
        usbDevice = serviceThread.call([this] { return service->getDevices().front(); });
        analyzerThread.call([this] {
            io = vnaDeviceFactory().createIo(usbDevice, &analyzer->spec(),
                                             analyzerThread.context.get_executor());
            device =
                vnaDeviceFactory().createDevice(&analyzer->spec(), analyzerThread.context.get_executor());
            device->setIo(io.get());
            return 0;
        });
    }
    template <typename Control> std::shared_ptr<Control> control(Key key)
    {
        return analyzerThread.call([this, key] {
            return std::dynamic_pointer_cast<Control>(device->requestControl(key, io.get()));
        });
    }
    std::vector<std::uint8_t> stored(std::uint32_t address, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        analyzer->memory().read(address, bytes);
        return bytes;
    }

    SimUsbBus bus;
    dud::test::Worker serviceThread;
    dud::test::Worker analyzerThread;
    std::unique_ptr<SimUsbService> service;
    std::shared_ptr<SimFyAnalyzer> analyzer;
    std::shared_ptr<usb::UsbDevice> usbDevice;
    std::unique_ptr<IVnaIO> io;
    std::unique_ptr<IVnaDevice> device;
};

TEST_F(FyMemoryControls, SerialNumberUsbIdAndMemoryOperationsThroughTheDevice)
{
    attach("jom7364", 1, 4242);
    // The serial number: written into the image header, then read by the model's serial reader.
    auto serial = control<service::FyMemorySerialNumberControlImpl>(service::kMemorySerialNumberControlKey);
    ASSERT_TRUE(serial);
    EXPECT_TRUE(serial->isAvailable());
    Completion<std::error_code> written;
    serial->writeSerialNumber(123456, written.callback());
    ASSERT_EQ(std::get<0>(written.wait()), std::error_code{});
    const auto header = stored(0, 9);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0x55, 0x40, 0xE2, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
    Completion<std::uint32_t, std::error_code> read;
    serial->serialNumber(read.callback());
    const auto [number, readError] = read.wait();
    EXPECT_EQ(readError, std::error_code{});
    EXPECT_EQ(number, 123456u);

    // The USB identity record at 0xFDFC0, with the serial number just written.
    auto usbId = control<service::QaMemoryUsbIdControlImpl>(service::kMemoryUsbIdControlKey);
    ASSERT_TRUE(usbId);
    service::UsbId ids;
    ids.vendorId = 0x1111;
    ids.productId = 0x2222;
    ids.release = 0x0300;
    Completion<std::error_code> identity;
    usbId->writeUsbIds(ids, identity.callback());
    ASSERT_EQ(std::get<0>(identity.wait()), std::error_code{});
    std::vector<std::uint8_t> record{0x82, 0x63, 0x55, 0xAA, 0x11, 0x11, 0x22, 0x22, '0',
                                     '0',  '1',  '2',  '3',  '4',  '5',  '6',  0x00, 0x03};
    record.resize(60, 0);
    const std::uint32_t crc = utils::crc::calculateCrc32(record.data(), 60);
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    EXPECT_EQ(stored(0xFDFC0, 64), record);

    // The memory operations read the whole Qa range of a bit-0x20 model.
    auto memory = control<service::QaMemoryOperationsControlImpl>(service::kMemoryOperationsControlKey);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->beginAddress(), 0u);
    EXPECT_EQ(memory->endAddress(), 0xFDFC0u);
    Completion<std::vector<std::byte>, std::error_code> all;
    memory->read(all.callback());
    const auto [bytes, error] = all.wait();
    ASSERT_EQ(error, std::error_code{});
    ASSERT_EQ(bytes.size(), 0xFDFC0u);
    EXPECT_EQ(std::to_integer<int>(bytes[0]), 0x55);

    // Without an I/O the device leaves the controls unavailable.
    analyzerThread.call([this] {
        device->setIo(nullptr);
        return 0;
    });
    EXPECT_FALSE(serial->isAvailable());
    EXPECT_FALSE(usbId->isAvailable());
    EXPECT_FALSE(memory->isAvailable());
}

} // namespace
