#include <sdk/usb/usbservicelibusb.h>

#include <asio/post.hpp>

#include <iostream>

namespace sdk::usb {

namespace {

int initialiseLibusb(libusb_context** context)
{
    return libusb_init(context);
}

} // namespace

UsbServiceLibUsb::UsbServiceLibUsb(asio::io_context& ioContext)
    : UsbServiceLibUsb(ioContext, initialiseLibusb)
{}

UsbServiceLibUsb::UsbServiceLibUsb(asio::io_context& ioContext, const Initialiser& initialise)
    : UsbService(ioContext)
{
    libusb_context* context = nullptr;
    const int rc = initialise(&context);
    if (rc != 0 || !context) {
        std::cerr << "Critical: USB initialisation failed (" << libusb_error_name(rc)
                  << "); no USB device will be listed\n";
        return;
    }
    m_context = UsbContext::create(context);

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    std::vector<ScopedLibusbDeviceRef> refs;
    if (count > 0) {
        refs.reserve(static_cast<std::size_t>(count));
        for (ssize_t i = 0; i < count; ++i)
            refs.emplace_back(list[i], m_context);
    }
    if (list)
        libusb_free_device_list(list, 0);
    for (auto& ref : refs) {
        if (auto device = createUsbDevice(std::move(ref)))
            addDevice(std::move(device));
    }
    enableHotPlug();
    m_started = true;
}

UsbServiceLibUsb::~UsbServiceLibUsb()
{
    notifyWillDestroyUsbService();
    if (m_context && m_hotplugHandle != 0)
        libusb_hotplug_deregister_callback(m_context->context(), m_hotplugHandle);
    m_libusbDevices.clear();
    m_context.reset();
}

void UsbServiceLibUsb::addDevice(std::shared_ptr<UsbDeviceLibUsb> device)
{
    m_libusbDevices[device->libusbDevice()] = device;
    devices()[device->guid()] = device;
    if (m_started)
        notifyDeviceAdded(device);
}

void UsbServiceLibUsb::removeDevice(std::shared_ptr<UsbDeviceLibUsb> device)
{
    m_libusbDevices.erase(device->libusbDevice());
    devices().erase(device->guid());
    notifyDeviceRemoved(device);
    disconnectDevice(*device);
}

std::shared_ptr<UsbDeviceLibUsb> UsbServiceLibUsb::createUsbDevice(ScopedLibusbDeviceRef ref)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(ref.get(), &descriptor) != 0)
        return nullptr;
    if (!isListedDevice(descriptor))
        return nullptr;
    const auto bus = libusb_get_bus_number(ref.get());
    const auto port = libusb_get_port_number(ref.get());
    return std::make_shared<UsbDeviceLibUsb>(std::move(ref), descriptor.idVendor, descriptor.idProduct,
                                             descriptor.bcdDevice, bus, port, ioContext());
}

void UsbServiceLibUsb::enableHotPlug()
{
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) <= 0)
        return;
    libusb_hotplug_register_callback(m_context->context(),
                                     static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                                       LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                                     static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY,
                                     LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                     &UsbServiceLibUsb::hotplugCallback, this, &m_hotplugHandle);
}

int UsbServiceLibUsb::hotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                      void* userData)
{
    try {
        auto* service = static_cast<UsbServiceLibUsb*>(userData);
        libusb_ref_device(device);
        ScopedLibusbDeviceRef ref(device, service->m_context);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            asio::post(service->ioContext(),
                       [service, r = std::make_shared<ScopedLibusbDeviceRef>(std::move(ref))]() mutable {
                           service->libusbDeviceAdded(std::move(*r));
                       });
        } else if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT) {
            asio::post(service->ioContext(),
                       [service, r = std::make_shared<ScopedLibusbDeviceRef>(std::move(ref))]() mutable {
                           service->libusbDeviceRemoved(std::move(*r));
                       });
        }
    } catch (...) {
        std::cerr << "USB hot-plug event lost\n";
    }
    return 0;
}

void UsbServiceLibUsb::libusbDeviceAdded(ScopedLibusbDeviceRef ref)
{
    if (auto device = createUsbDevice(std::move(ref)))
        addDevice(std::move(device));
}

void UsbServiceLibUsb::libusbDeviceRemoved(ScopedLibusbDeviceRef ref)
{
    const auto found = m_libusbDevices.find(ref.get());
    if (found != m_libusbDevices.end())
        removeDevice(found->second);
}

} // namespace sdk::usb
