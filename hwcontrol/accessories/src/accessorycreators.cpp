#include <sdk/accessorycreators.h>
#include <sdk/accessorydevices.h>
#include <sdk/accessoryspecs.h>
#include <sdk/acmdevice.h>
#include <sdk/acmusbio.h>
#include <sdk/lnadevice.h>
#include <sdk/lnausbio.h>
#include <sdk/usbvendors.h>

#include <array>

namespace sdk {

namespace {

bool isMakersVendor(std::uint16_t vendorId)
{
    return vendorId == kVendorId1 || vendorId == kVendorId2;
}

bool isAcmProduct(std::uint16_t productId)
{
    return productId == 0x000C || productId == 0x0038;
}

bool isLnaProduct(std::uint16_t productId)
{
    return productId == 0x0054 || productId == 0x0069;
}

const LnaCommonSpecs* lnaByModelId(std::uint16_t modelId)
{
    for (const LnaCommonSpecs& specs : lnaSpecTable()) {
        if (specs.typeCode == modelId)
            return &specs;
    }
    return nullptr;
}

} // namespace

AcmDeviceCreator& AcmDeviceCreator::instance()
{
    static AcmDeviceCreator creator;
    return creator;
}

asio::awaitable<std::unique_ptr<Device>> AcmDeviceCreator::create(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    if (!usbDevice || !isMakersVendor(usbDevice->info().vendorId) ||
        !isAcmProduct(usbDevice->info().productId))
        co_return nullptr;
    std::expected<AcmIdentity, std::error_code> identity = std::unexpected(std::error_code{});
    {
        AcmUsbIO io(usbDevice);
        try {
            identity = co_await io.readIdentity();
        } catch (const std::system_error&) {
            co_return nullptr;
        }
    }
    if (!identity)
        co_return nullptr;
    const AcmSpecEntry* entry = findAcmByTypeCode(identity->modelId);
    if (!entry || !entry->code)
        co_return nullptr;
    DeviceInfo info;
    info.kind = DeviceInfo::Acm;
    info.version = 1;
    info.model = entry->code->model;
    info.serialNumber = identity->serialNumber;
    info.hardwareRevision = static_cast<std::uint8_t>(entry->code->revision);
    info.busy = false;
    co_return std::make_unique<Device>(usbDevice, info);
}

LnaDeviceCreator& LnaDeviceCreator::instance()
{
    static LnaDeviceCreator creator;
    return creator;
}

asio::awaitable<std::unique_ptr<Device>> LnaDeviceCreator::create(std::shared_ptr<usb::UsbDevice> usbDevice)
{
    if (!usbDevice || !isMakersVendor(usbDevice->info().vendorId) ||
        !isLnaProduct(usbDevice->info().productId))
        co_return nullptr;
    const LnaCommonSpecs* specs = nullptr;
    std::expected<int, std::error_code> serial = std::unexpected(std::error_code{});
    {
        LnaUsbIO io(usbDevice);
        try {
            const auto block = co_await io.readDeviceBlock();
            if (!block)
                co_return nullptr;
            specs = lnaByModelId(LnaUsbIO::modelId(*block));
            if (!specs)
                co_return nullptr;
            serial = co_await io.readSerialNumber();
        } catch (const std::system_error&) {
            co_return nullptr;
        }
    }
    if (!serial)
        co_return nullptr;
    DeviceInfo info;
    info.kind = DeviceInfo::Lna;
    info.version = 1;
    info.model = specs->model;
    info.serialNumber = static_cast<std::uint32_t>(*serial);
    info.hardwareRevision = 0; // any revision
    info.busy = false;
    co_return std::make_unique<Device>(usbDevice, info);
}

std::unique_ptr<IAcm> createAcmObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const AcmCommonSpecs* specs, const DeviceId& id)
{
    return std::make_unique<AcmDevice>(std::move(manager), specs, id);
}

std::unique_ptr<ILna> createLnaObject(std::shared_ptr<internal::DeviceManagerPrivate> manager,
                                      const LnaCommonSpecs* specs, const DeviceId& id)
{
    return std::make_unique<LnaDevice>(std::move(manager), specs, id);
}

} // namespace sdk
