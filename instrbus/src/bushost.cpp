/*
 * Keeps one I/O thread with a USB service on it and lists the test-and-measurement interfaces
 * found there. current() makes the shared host on demand from the stored factory; replace() swaps
 * the factory and empties the slot, while holders of the old host keep it running. instruments()
 * answers from m_known for devices already seen and sends new ones through identify(), which reads
 * their descriptors. m_service and m_known are touched only on the host thread, which is why
 * construction and teardown post their work there; the mutex guards the two slots.
 */
#include "bushost.h"

#include <sdk/usb/usbservicelibusb.h>
#include <sdk/visa/usbtmcmessage.h>

#include <asio/post.hpp>

#include <algorithm>
#include <array>
#include <tuple>
#include <future>
#include <mutex>

namespace sdk::visa::detail {

namespace {

using sdk::usb::ControlRequest;
using sdk::usb::TransferStatus;

// Applies to each transfer, and identify() makes up to five in a row for one device.
constexpr std::uint32_t kDescriptorTimeoutMs = 1000;
constexpr std::uint8_t kGetDescriptor = 6;
// The descriptor type sits in the high byte and the index in the low byte, so string 3 is 0x0300 |
// 3 = 0x0303.
constexpr std::uint16_t kDeviceDescriptor = 0x0100;
constexpr std::uint16_t kConfigurationDescriptor = 0x0200;
constexpr std::uint16_t kStringDescriptor = 0x0300;
constexpr std::uint8_t kInterfaceDescriptorType = 4;

UsbServiceFactory systemUsb()
{
    return [](asio::io_context& context) -> std::unique_ptr<sdk::usb::UsbService> {
        return std::make_unique<sdk::usb::UsbServiceLibUsb>(context);
    };
}

// Held around every use of factorySlot() and hostSlot(), which do no locking of their own.
std::mutex& hostMutex()
{
    static std::mutex mutex;
    return mutex;
}

UsbServiceFactory& factorySlot()
{
    static UsbServiceFactory factory = systemUsb();
    return factory;
}

std::shared_ptr<BusHost>& hostSlot()
{
    static std::shared_ptr<BusHost> host;
    return host;
}

// A standard GET_DESCRIPTOR; the bytes answered, nothing when the device refuses.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> descriptor(sdk::usb::UsbDeviceHandle& handle,
                                                                    std::uint16_t value, std::uint16_t index,
                                                                    std::size_t length)
{
    // Lives in the coroutine frame, so the memory the request points to stays valid while the
    // transfer is awaited.
    std::vector<std::uint8_t> buffer(length);
    ControlRequest request;
    request.direction = 0;
    request.type = 0;
    request.recipient = 0;
    request.request = kGetDescriptor;
    request.value = value;
    request.index = index;
    request.buffer = buffer;
    const auto result = co_await handle.controlTransfer(request, kDescriptorTimeoutMs);
    if (result.status != TransferStatus::Completed)
        co_return std::nullopt;
    // A device may answer with fewer bytes than asked, so callers check the size before indexing.
    // The lower bound of 0 keeps a negative count from turning into a huge size.
    buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, result.transferred)));
    co_return buffer;
}

// The first test-and-measurement interface of a configuration descriptor.
std::optional<int> testAndMeasurementInterface(const std::vector<std::uint8_t>& config)
{
    std::size_t at = 0;
    while (at + 2 <= config.size()) {
        const std::size_t length = config[at];
        // A length below 2 would not move past the length and type bytes, and 0 would loop
        // forever. A length past the end means the data was cut short.
        if (length < 2 || at + length > config.size())
            break;
        // Requiring 9 bytes keeps the reads at offsets 5 (class), 6 (subclass) and 2 (interface
        // number) inside this descriptor.
        if (config[at + 1] == kInterfaceDescriptorType && length >= 9 &&
            config[at + 5] == usbtmc::kInterfaceClass && config[at + 6] == usbtmc::kInterfaceSubclass)
            return config[at + 2];
        at += length;
    }
    return std::nullopt;
}

// A string descriptor's UTF-16 text, kept to printable ASCII (anything else becomes "_", so that a
// descriptor built from it stays one resource text).
std::string asciiOf(const std::vector<std::uint8_t>& string)
{
    std::string text;
    // The first byte is the descriptor's own length; the smaller of it and the bytes received
    // bounds the loop. A length of 10 gives (10 - 2) / 2 = 4 characters.
    const std::size_t length = std::min<std::size_t>(string.empty() ? 0 : string[0], string.size());
    for (std::size_t i = 2; i + 1 < length; i += 2) {
        const unsigned unit = string[i] | (string[i + 1] << 8);
        // Spaces and colons are replaced too, since "::" separates the fields of a resource text.
        text.push_back(unit > 0x20 && unit < 0x7F && unit != ':' ? static_cast<char>(unit) : '_');
    }
    return text;
}

} // namespace

BusHost::BusHost(const UsbServiceFactory& factory) : m_work(m_context.get_executor())
{
    // Started in the body, when all members exist. m_work keeps run() from returning while nothing
    // is queued.
    m_thread = std::thread([this] { m_context.run(); });
    std::promise<void> made;
    asio::post(m_context, [&] {
        try {
            m_service = factory ? factory(m_context) : nullptr;
        } catch (...) {
            m_service.reset(); // no USB: only sockets are reachable
        }
        made.set_value();
    });
    // The posted lambda uses `made` and `factory` by reference, so the constructor must not return
    // before it has run. Waiting also means m_service is settled before anyone gets the host.
    made.get_future().wait();
}

// Must not run on the host thread: it waits for a handler there and then joins that thread.
BusHost::~BusHost()
{
    std::promise<void> gone;
    asio::post(m_context, [&] {
        // The remembered instruments hold device pointers, so they are released before the service
        // the devices came from.
        m_known.clear();
        m_service.reset();
        gone.set_value();
    });
    gone.get_future().wait();
    m_work.reset();
    m_context.stop();
    m_thread.join();
}

std::shared_ptr<BusHost> BusHost::current()
{
    // The lock is held while the host is built, so simultaneous first callers share one host. The
    // factory runs during that time and must not call current() or replace(), which would wait for
    // this lock forever.
    std::lock_guard lock(hostMutex());
    auto& host = hostSlot();
    if (!host)
        host = std::make_shared<BusHost>(factorySlot());
    return host;
}

void BusHost::replace(UsbServiceFactory factory)
{
    // Declared outside the locked block so that a last reference is dropped, and the old thread
    // joined, after the mutex is free.
    std::shared_ptr<BusHost> old;
    {
        std::lock_guard lock(hostMutex());
        // An empty factory selects the system's USB. The new host is made only at the next
        // current().
        factorySlot() = factory ? std::move(factory) : systemUsb();
        old = std::move(hostSlot());
    }
    // The old host ends here unless a session still holds it.
}

asio::awaitable<BusHost::Identity> BusHost::identify(std::shared_ptr<sdk::usb::UsbDevice> device)
{
    auto handle = co_await device->open();
    // Leaves `settled` false, so a device that could not be opened is tried again at the next
    // listing.
    if (!handle)
        co_return Identity{};
    Identity found;
    const auto deviceBytes = co_await descriptor(*handle, kDeviceDescriptor, 0, 18);
    const auto head = co_await descriptor(*handle, kConfigurationDescriptor, 0, 9);
    // A device that refuses its descriptors is no instrument of ours; one that cannot be asked now (gone,
    // timed out) is asked again next time.
    found.settled = handle->device() != nullptr;
    if (deviceBytes && deviceBytes->size() >= 18 && head && head->size() >= 4) {
        // Bytes 2 and 3 of the 9-byte head give the length of the whole configuration: 0x37, 0x00
        // means 55 bytes. The second read then fetches all of it, up to 4096.
        const std::size_t total = std::min<std::size_t>((*head)[2] | ((*head)[3] << 8), 4096);
        const auto config = co_await descriptor(*handle, kConfigurationDescriptor, 0, std::max<std::size_t>(total, 9));
        const std::optional<int> interface = config ? testAndMeasurementInterface(*config) : std::nullopt;
        if (interface) {
            UsbInstrument instrument;
            instrument.device = device;
            instrument.vendorId = device->info().vendorId;
            instrument.productId = device->info().productId;
            instrument.interfaceNumber = *interface;
            // Byte 16 is the index of the serial number string; 0 means there is none, and
            // serialNumber stays empty.
            const std::uint8_t serialIndex = (*deviceBytes)[16];
            if (serialIndex != 0) {
                // String 0 lists the language codes. The first one is used, or 0x0409 (US English)
                // when the list cannot be read.
                const auto languages = co_await descriptor(*handle, kStringDescriptor, 0, 255);
                const std::uint16_t language =
                    languages && languages->size() >= 4 ? (*languages)[2] | ((*languages)[3] << 8) : 0x0409;
                if (const auto serial =
                        co_await descriptor(*handle, kStringDescriptor | serialIndex, language, 255))
                    instrument.serialNumber = asciiOf(*serial);
            }
            found.instrument = std::move(instrument);
        }
    }
    handle->close();
    co_return found;
}

asio::awaitable<std::vector<UsbInstrument>> BusHost::instruments()
{
    std::vector<UsbInstrument> list;
    if (!m_service)
        co_return list;
    auto devices = m_service->getDevices();
    std::sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
        return std::tie(a->info().busNumber, a->info().portNumber, a->info().vendorId, a->info().productId,
                        a->guid()) < std::tie(b->info().busNumber, b->info().portNumber, b->info().vendorId,
                                              b->info().productId, b->guid());
    });
    // Devices gone since the last look are forgotten; a device plugged again is a new guid.
    std::unordered_map<std::string, std::optional<UsbInstrument>> still;
    for (const auto& device : devices) {
        auto known = m_known.find(device->guid());
        if (known != m_known.end()) {
            auto instrument = std::move(known->second);
            // The service may not have heard of a removal yet (another service on the same bus can be
            // faster): an instrument is listed only while it can still be opened.
            if (instrument) {
                if (auto handle = co_await device->open()) {
                    handle->close();
                    list.push_back(*instrument);
                }
            }
            // Kept even if the open failed, so the instrument can reappear in a later listing
            // without its descriptors being read again.
            still.emplace(device->guid(), std::move(instrument));
            continue;
        }
        Identity identified = co_await identify(device);
        if (identified.instrument)
            list.push_back(*identified.instrument);
        // Devices that are no instrument are remembered too, with an empty value. Unsettled ones
        // are left out and so asked again.
        if (identified.settled)
            still.emplace(device->guid(), std::move(identified.instrument));
    }
    m_known = std::move(still);
    co_return list;
}

} // namespace sdk::visa::detail
