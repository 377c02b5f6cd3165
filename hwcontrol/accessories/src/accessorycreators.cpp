#include <sdk/accessorycreators.h>
#include <sdk/accessorydevices.h>

namespace sdk {

AcmDeviceCreator& AcmDeviceCreator::instance()
{
    static AcmDeviceCreator creator;
    return creator;
}

asio::awaitable<std::unique_ptr<Device>> AcmDeviceCreator::create(std::shared_ptr<usb::UsbDevice>)
{
    co_return nullptr;
}

LnaDeviceCreator& LnaDeviceCreator::instance()
{
    static LnaDeviceCreator creator;
    return creator;
}

asio::awaitable<std::unique_ptr<Device>> LnaDeviceCreator::create(std::shared_ptr<usb::UsbDevice>)
{
    co_return nullptr;
}

std::unique_ptr<IAcm> createAcmObject(std::shared_ptr<internal::DeviceManagerPrivate>, const AcmCommonSpecs*,
                                      const DeviceId&)
{
    return nullptr;
}

std::unique_ptr<ILna> createLnaObject(std::shared_ptr<internal::DeviceManagerPrivate>, const LnaCommonSpecs*,
                                      const DeviceId&)
{
    return nullptr;
}

} // namespace sdk
