// The USB-id service control against the flash of emulated Qa and FY analyzers: the 64-byte identity record
// at its address, the unlock on the FY models, the identities a device may be given.
#include "servicememory_fixture.h"

#include <sdk/devicespecregistry.h>
#include <sdk/devicetraits.h>
#include <sdk/flashwriteenable.h>
#include <sdk/memoryusbidcontrol.h>
#include <sdk/utils/crc.h>

using namespace sdk;
using namespace sdk::testing;
using service::QaMemoryUsbIdControlImpl;
using service::UsbId;

namespace {

class MemoryUsbId : public ServiceMemoryTest
{
protected:
    std::shared_ptr<QaMemoryUsbIdControlImpl> makeControl(IVnaIO* with)
    {
        return std::make_shared<QaMemoryUsbIdControlImpl>(analyzerThread.context.get_executor(), with,
                                                          &analyzer->spec());
    }
    std::error_code write(QaMemoryUsbIdControlImpl& control, std::uint16_t vendor, std::uint16_t product,
                          std::uint16_t release)
    {
        Completion<std::error_code> done;
        UsbId ids;
        ids.vendorId = vendor;
        ids.productId = product;
        ids.release = release;
        control.writeUsbIds(ids, done.callback());
        return std::get<0>(done.wait());
    }
    std::vector<std::uint8_t> requests() const
    {
        std::vector<std::uint8_t> codes;
        for (const auto& e : analyzer->log(SimUsbLogEntry::Kind::Control))
            if (e.request == 0x05 || e.request == flash::kWriteEnableRequest)
                codes.push_back(e.request);
        return codes;
    }
};

// The record of vendor 0x1111, product 0x2222, release 0x0300 and serial number 1234, as its table gives it.
std::vector<std::uint8_t> goldenRecord()
{
    std::vector<std::uint8_t> record{0x82, 0x63, 0x55, 0xAA, 0x11, 0x11, 0x22, 0x22, '0',
                                     '0',  '0',  '0',  '1',  '2',  '3',  '4',  0x00, 0x03};
    record.resize(60, 0);
    const std::uint32_t crc = utils::crc::calculateCrc32(record.data(), 60);
    for (int i = 0; i < 4; ++i)
        record.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return record;
}

// A Qa-type record with a memory large enough for the record's address.
DeviceSpec largeQaSpec()
{
    DeviceSpec spec = *deviceSpecRegistry().findLatestByModel(Model("qa2857"));
    spec.memoryTop = 0x100000;
    return spec;
}

TEST_F(MemoryUsbId, TheRecordGoesToTheAddressOfTheCapabilityWithTheUnlockOnFyModels)
{
    const DeviceSpec qa = largeQaSpec();
    struct Row
    {
        const char* name;
        std::shared_ptr<SimAnalyzer> instrument;
        std::uint32_t address;
        std::vector<std::uint8_t> requests;
    };
    const Row rows[] = {
        {"bit 0x20", SimAnalyzer::create("jom7364", 1234), 0xFDFC0, {flash::kWriteEnableRequest, 0x05}},
        {"bit 0x10",
         std::make_shared<SimAnalyzer>(qa, 1234, SimAnalyzer::Personality::Running),
         0xF7FC0,
         {0x05}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        attach(row.instrument);
        // The serial number 1234 where the model's reader looks: the FY image header and the Qa header.
        const std::vector<std::uint8_t> header{0x55, 0xD2, 0x04, 0x00, 0x00};
        analyzer->memory().write(0, header);
        analyzer->memory().write(0x1000, header);
        auto control = makeControl(io.get());
        EXPECT_EQ(service::usbIdRecordAddress(analyzer->spec()), row.address);
        analyzer->clearLog();
        ASSERT_EQ(write(*control, 0x1111, 0x2222, 0x0300), std::error_code{});
        EXPECT_EQ(stored(row.address, 64), goldenRecord());
        EXPECT_EQ(requests(), row.requests);
        EXPECT_EQ(analyzer->flash().writesRefused(), 0);
    }
}

// A serial number that cannot be read ends the write with io_error before anything is written; without an
// I/O the write is not connected.
TEST_F(MemoryUsbId, NoSerialNumberOrNoIoWritesNothing)
{
    attach(SimAnalyzer::create("jom7364", 1234));
    analyzer->memory().erase(0, analyzer->memory().size());
    const auto before = stored(0xFDFC0, 64);
    auto control = makeControl(io.get());
    analyzer->clearLog();
    EXPECT_EQ(write(*control, 0x1111, 0x2222, 0x0300), std::errc::io_error);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(stored(0xFDFC0, 64), before);

    auto detached = makeControl(nullptr);
    EXPECT_FALSE(detached->isAvailable());
    EXPECT_EQ(write(*detached, 0x1111, 0x2222, 0x0300), std::errc::not_connected);
    detached->setIo(io.get());
    EXPECT_TRUE(detached->isAvailable());
}

TEST(MemoryUsbIdRecords, IdentityAndTheIdentitiesADeviceMayBeGiven)
{
    dud::test::Worker device;
    const DeviceSpec* jom = deviceSpecRegistry().findByModelAndRevision(Model("jom7364"), 1);
    ASSERT_TRUE(jom);
    auto control = std::make_shared<QaMemoryUsbIdControlImpl>(device.context.get_executor(), nullptr, jom);
    const UsbId own = control->usbId();
    EXPECT_EQ(own.vendorId, jom->usbIdsBeforeFirmware.vendorId);
    EXPECT_EQ(own.productId, jom->usbIdsBeforeFirmware.productId);
    EXPECT_EQ(own.release, jom->usbIdsBeforeFirmware.release);
    EXPECT_EQ(own.model, Model("jom7364"));
    EXPECT_EQ(own.hardwareRevision, 1);
    EXPECT_EQ(own.maxFrequency, jom->maxFrequency);

    // Other identities of models that agree in the bits 0x10 and 0x20, in registry order.
    const auto supported = control->supportedUsbIds();
    EXPECT_FALSE(supported.empty());
    std::size_t last = 0;
    for (const UsbId& id : supported) {
        SCOPED_TRACE(std::string(id.model));
        EXPECT_FALSE(id.vendorId == own.vendorId && id.productId == own.productId &&
                     id.release == own.release);
        const auto& records = deviceSpecRegistry().records();
        const auto found = std::find_if(
            records.begin() + static_cast<std::ptrdiff_t>(last), records.end(), [&id](const DeviceSpec* s) {
                return s->model == id.model &&
                       s->usbIdsBeforeFirmware == UsbIds{id.vendorId, id.productId, id.release};
            });
        ASSERT_NE(found, records.end()) << "not after the previous one";
        last = static_cast<std::size_t>(found - records.begin()) + 1;
        const DeviceCapabilities capabilities(**found);
        EXPECT_TRUE(capabilities.fy);
        EXPECT_FALSE(capabilities.qa);
    }

    // A model without USB ids: zeros, no model, revision 1, and nothing it may be given.
    DeviceSpec anonymous = *jom;
    anonymous.usbIdsBeforeFirmware = {};
    anonymous.usbIdsAfterFirmware = {};
    auto none =
        std::make_shared<QaMemoryUsbIdControlImpl>(device.context.get_executor(), nullptr, &anonymous);
    EXPECT_EQ(none->usbId(), UsbId{});
    EXPECT_EQ(none->usbId().hardwareRevision, 1);
    EXPECT_TRUE(none->supportedUsbIds().empty());
}

TEST(MemoryUsbIdRecords, SerialDigitsKeepTheFirstEight)
{
    const auto small = service::makeUsbIdRecord(1, 2, 3, 1234);
    EXPECT_EQ(std::string(small.begin() + 8, small.begin() + 16), "00001234");
    const auto large = service::makeUsbIdRecord(1, 2, 3, 1234567890);
    EXPECT_EQ(std::string(large.begin() + 8, large.begin() + 16), "12345678");
}

} // namespace
