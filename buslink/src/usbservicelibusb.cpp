/*
 * Finds USB devices through libusb and keeps the service's list current as they come and go. The
 * constructor lists what is connected, then watches through a hot-plug callback or, failing that,
 * a periodic rescan. Hot-plug events are posted to the io_context together with a device
 * reference, so the maps change there and not inside libusb's callback. Two maps describe the same
 * devices, one by libusb pointer for matching events and one by guid for callers, and adding or
 * removing a device updates both.
 */
#include <sdk/usb/usbservicelibusb.h>

#include <asio/post.hpp>

#include <algorithm>
#include <iostream>
#include <set>
#include <utility>
#include <vector>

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
    : UsbServiceLibUsb(ioContext, initialise, Watch::HotPlugOrRescan)
{}

// The period is raised to at least 1 ms, since a zero or negative one would let the rescan timer
// expire immediately each time.
UsbServiceLibUsb::UsbServiceLibUsb(asio::io_context& ioContext, const Initialiser& initialise, Watch watch,
                                   std::chrono::milliseconds rescanPeriod)
    : UsbService(ioContext), m_rescanPeriod(std::max(rescanPeriod, std::chrono::milliseconds(1)))
{
    libusb_context* context = nullptr;
    const int rc = initialise(&context);
    if (rc != 0 || !context) {
        std::cerr << "Critical: USB initialisation failed (" << libusb_error_name(rc)
                  << "); no USB device will be listed\n";
        // The object stays usable without a context: its list is empty and nothing is watched.
        return;
    }
    m_context = UsbContext::create(context);

    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    m_busSeen = count > 0;
    std::vector<ScopedLibusbDeviceRef> refs;
    if (count > 0) {
        refs.reserve(static_cast<std::size_t>(count));
        for (ssize_t i = 0; i < count; ++i)
            refs.emplace_back(list[i], m_context);
    }
    // The 0 leaves the devices' reference counts alone, because refs has taken over the one
    // reference that each list entry carried.
    if (list)
        libusb_free_device_list(list, 0);
    for (auto& ref : refs) {
        if (auto device = createUsbDevice(std::move(ref)))
            addDevice(std::move(device));
    }
    if (watch == Watch::HotPlugOrRescan)
        enableHotPlug();
    // Without hot plug nothing would ever report an arrival or a removal: list the devices again
    // on a timer of the bound context (a wait, never a loop).
    if (m_hotplugHandle == 0) {
        m_rescanTimer = std::make_unique<asio::steady_timer>(ioContext);
        scheduleRescan();
    }
    // From here on addDevice notifies observers. The devices found above were added silently.
    m_started = true;
}

UsbServiceLibUsb::~UsbServiceLibUsb()
{
    // Observers are told first, while the devices and the context still exist.
    notifyWillDestroyUsbService();
    // A rescan still waiting ends with operation_aborted and touches nothing of the service.
    m_rescanTimer.reset();
    if (m_context && m_hotplugHandle != 0)
        libusb_hotplug_deregister_callback(m_context->context(), m_hotplugHandle);
    m_libusbDevices.clear();
    // Gives up the service's share alone: a device still held elsewhere keeps the context alive
    // through its own reference.
    m_context.reset();
}

void UsbServiceLibUsb::addDevice(std::shared_ptr<UsbDeviceLibUsb> device)
{
    m_libusbDevices[device->libusbDevice()] = device;
    devices()[device->guid()] = device;
    if (m_started)
        notifyDeviceAdded(device);
}

// Taken by value, so the device survives the erasure from both maps. Both forget it before
// observers are told, so getDevices called from deviceRemoved no longer returns it.
void UsbServiceLibUsb::removeDevice(std::shared_ptr<UsbDeviceLibUsb> device)
{
    m_libusbDevices.erase(device->libusbDevice());
    devices().erase(device->guid());
    notifyDeviceRemoved(device);
    disconnectDevice(*device);
}

// Gives null for a device whose descriptor cannot be read and for a hub. Callers then skip it.
std::shared_ptr<UsbDeviceLibUsb> UsbServiceLibUsb::createUsbDevice(ScopedLibusbDeviceRef ref)
{
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(ref.get(), &descriptor) != 0)
        return nullptr;
    if (!isListedDevice(descriptor))
        return nullptr;
    // Bus and port are read while ref still holds the device, as the return statement moves it
    // away.
    const auto bus = libusb_get_bus_number(ref.get());
    const auto port = libusb_get_port_number(ref.get());
    return std::make_shared<UsbDeviceLibUsb>(std::move(ref), descriptor.idVendor, descriptor.idProduct,
                                             descriptor.bcdDevice, bus, port, ioContext());
}

void UsbServiceLibUsb::enableHotPlug()
{
    // Returning here leaves m_hotplugHandle at 0, which makes the constructor start the rescan
    // timer.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) <= 0)
        return;
    libusb_hotplug_callback_handle handle = 0;
    // The flags are 0, so libusb does not report devices already connected. The constructor has
    // listed those, and a second report would add them again.
    const int rc = libusb_hotplug_register_callback(
        m_context->context(),
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        static_cast<libusb_hotplug_flag>(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        LIBUSB_HOTPLUG_MATCH_ANY, &UsbServiceLibUsb::hotplugCallback, this, &handle);
    // A refused registration leaves the handle 0: the service rescans instead.
    if (rc == LIBUSB_SUCCESS)
        m_hotplugHandle = handle;
}

void UsbServiceLibUsb::scheduleRescan()
{
    m_rescanTimer->expires_after(m_rescanPeriod);
    // The timer belongs to the service and is destroyed with it, which aborts the wait: the
    // handler then returns before it touches the service.
    m_rescanTimer->async_wait([this](const std::error_code& error) {
        if (error)
            return;
        rescan();
        // Armed again after the scan has finished, so scans never overlap and the period runs from
        // the end of one to the start of the next.
        scheduleRescan();
    });
}

void UsbServiceLibUsb::rescan()
{
    ++m_rescans;
    if (!m_context)
        return;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(m_context->context(), &list);
    if (count < 0) {
        // The list could not be read this time: keep what is known.
        if (list)
            libusb_free_device_list(list, 1);
        return;
    }
    m_busSeen = count > 0;
    // Compares the new list with the known devices: with A and B known and B and C listed, A is
    // gone, C has arrived and B keeps its object and guid.
    std::set<libusb_device*> present;
    std::vector<ScopedLibusbDeviceRef> arrived;
    for (ssize_t i = 0; i < count; ++i) {
        present.insert(list[i]);
        // An arrival gets a reference of its own, because freeing the list with 1 below drops the
        // list's references.
        if (!m_libusbDevices.contains(list[i]))
            arrived.emplace_back(libusb_ref_device(list[i]), m_context);
    }
    if (list)
        libusb_free_device_list(list, 1);
    // A device object holds its libusb device, so a pointer that is still listed is still that device.
    std::vector<std::shared_ptr<UsbDeviceLibUsb>> gone;
    // Collected first and removed afterwards: removeDevice erases from m_libusbDevices, which
    // would invalidate this loop's iterator.
    for (const auto& [pointer, device] : m_libusbDevices) {
        if (!present.contains(pointer))
            gone.push_back(device);
    }
    for (auto& device : gone)
        removeDevice(std::move(device));
    // Hubs never enter the map, so they turn up here on each rescan and createUsbDevice drops them
    // again.
    for (auto& ref : arrived)
        libusbDeviceAdded(std::move(ref));
}

int UsbServiceLibUsb::hotplugCallback(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                      void* userData)
{
    // The caller is libusb's C code, which an exception must not pass through.
    try {
        auto* service = static_cast<UsbServiceLibUsb*>(userData);
        // The added reference keeps the device alive until the posted handler has run, and ref
        // gives it back.
        libusb_ref_device(device);
        ScopedLibusbDeviceRef ref(device, service->m_context);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            // A ScopedLibusbDeviceRef can be moved but not copied. Holding it by shared pointer
            // keeps the handler copyable.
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
    // 0 keeps the callback registered, while 1 would make libusb deregister it.
    return 0;
}

void UsbServiceLibUsb::libusbDeviceAdded(ScopedLibusbDeviceRef ref)
{
    if (auto device = createUsbDevice(std::move(ref)))
        addDevice(std::move(device));
}

void UsbServiceLibUsb::libusbDeviceRemoved(ScopedLibusbDeviceRef ref)
{
    // A device that was never listed, such as a hub, is not found and its departure is ignored.
    const auto found = m_libusbDevices.find(ref.get());
    if (found != m_libusbDevices.end())
        removeDevice(found->second);
}

} // namespace sdk::usb
