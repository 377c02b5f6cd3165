/*
 * Opens devices through libusb and runs control and bulk transfers on them as coroutines. Opening
 * wraps the raw handle in an owner that also holds the libusb context, and registers the new
 * handle with its device so that a disconnect can close it. A transfer checks for a closed handle
 * and an excessive length, allocates a libusb transfer, awaits its completion and translates the
 * outcome into a TransferResult. Failures reported by libusb come back as values: false, null,
 * nullopt or an error status.
 */
#include <sdk/usb/usbdevicelibusb.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sdk::usb {

namespace {

// Frees the transfer on every way out of the coroutine, including an exception thrown by the
// await.
struct TransferDeleter
{
    void operator()(libusb_transfer* transfer) const { libusb_free_transfer(transfer); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferDeleter>;

struct ConfigDeleter
{
    void operator()(libusb_config_descriptor* config) const { libusb_free_config_descriptor(config); }
};

} // namespace

ScopedLibusbDeviceHandle::~ScopedLibusbDeviceHandle()
{
    // The handle goes before the context share: libusb_close needs a living context, and this
    // share may be the last.
    if (m_handle)
        libusb_close(m_handle);
    m_context.reset();
}

UsbDeviceLibUsb::UsbDeviceLibUsb(ScopedLibusbDeviceRef ref, std::uint16_t vendorId, std::uint16_t productId,
                                 std::uint16_t bcdDevice, std::uint8_t busNumber, std::uint8_t portNumber,
                                 asio::io_context& ioContext)
    : UsbDevice(vendorId, productId, bcdDevice, busNumber, portNumber), m_ref(std::move(ref)),
      m_ioContext(ioContext)
{}

UsbDeviceLibUsb::~UsbDeviceLibUsb() = default;

asio::awaitable<std::shared_ptr<UsbDeviceHandle>> UsbDeviceLibUsb::open()
{
    libusb_device_handle* raw = nullptr;
    if (libusb_open(m_ref.get(), &raw) != 0 || !raw)
        co_return nullptr;
    // Once scoped owns raw, a failure in the steps below still closes it.
    auto scoped = std::make_unique<ScopedLibusbDeviceHandle>(raw, m_ref.context());
    auto handle = std::make_shared<UsbDeviceHandleLibUsb>(getptr(), std::move(scoped), m_ioContext);
    // The device keeps a weak pointer, so the caller's copy decides how long the handle lives.
    addHandle(handle);
    co_return handle;
}

UsbDeviceHandleLibUsb::UsbDeviceHandleLibUsb(std::shared_ptr<UsbDevice> device,
                                             std::unique_ptr<ScopedLibusbDeviceHandle> handle,
                                             asio::io_context& ioContext)
    : UsbDeviceHandle(std::move(device)), m_handle(std::move(handle)), m_ioContext(ioContext)
{}

UsbDeviceHandleLibUsb::~UsbDeviceHandleLibUsb()
{
    // The order matters: close() makes the device forget this handle, clearing the map then
    // releases the interfaces, and the raw handle goes last because libusb_release_interface needs
    // it open.
    close();
    m_claimedInterfaces.clear();
    m_handle.reset();
}

UsbDeviceHandleLibUsb::ClaimedInterface::~ClaimedInterface()
{
    if (claimed)
        libusb_release_interface(handle, number);
}

asio::awaitable<bool> UsbDeviceHandleLibUsb::claimInterface(std::int32_t interfaceNumber)
{
    if (isClosed())
        co_return false;
    // A repeated claim succeeds without asking libusb. Claims are not counted, so a single release
    // undoes them.
    if (m_claimedInterfaces.contains(interfaceNumber))
        co_return true;
    if (libusb_claim_interface(m_handle->get(), interfaceNumber) != 0)
        co_return false;
    m_claimedInterfaces.emplace(interfaceNumber,
                                std::make_unique<ClaimedInterface>(m_handle->get(), interfaceNumber, true));
    co_return true;
}

asio::awaitable<bool> UsbDeviceHandleLibUsb::releaseInterface(std::int32_t interfaceNumber)
{
    // Tested before the closed state, so releasing an interface that was never claimed succeeds
    // even on a closed handle.
    if (!m_claimedInterfaces.contains(interfaceNumber))
        co_return true;
    if (isClosed())
        co_return false;
    // Erasing the entry runs ~ClaimedInterface, which is where libusb releases the interface.
    m_claimedInterfaces.erase(interfaceNumber);
    co_return true;
}

asio::awaitable<bool> UsbDeviceHandleLibUsb::resetDevice()
{
    co_return libusb_reset_device(m_handle->get()) == 0;
}

asio::awaitable<TransferResult> UsbDeviceHandleLibUsb::controlTransfer(const ControlRequest& request,
                                                                       std::uint32_t timeoutMs)
{
    if (isClosed())
        co_return TransferResult{0, TransferStatus::NoDevice};
    const auto length = controlDataLength(request);
    if (!length)
        co_return TransferResult{0, TransferStatus::Error};
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        co_return TransferResult{0, TransferStatus::Error};
    // A libusb control transfer keeps the setup packet and the data stage in one buffer. A 64-byte
    // read allocates 72 bytes, with the data starting at offset 8.
    std::vector<unsigned char> buffer(std::size_t{*length} + LIBUSB_CONTROL_SETUP_SIZE, 0);
    // For direction 1 the length is data.size(), so the copy fills exactly the space after the
    // setup packet.
    if (request.direction == 1 && !request.data.empty())
        std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, request.data.data(), request.data.size());
    writeSetupPacket(request, *length, buffer.data());
    // The completion hands back the transfer itself, and its status and actual_length carry the
    // outcome. buffer lives in the coroutine frame and so survives the wait.
    auto [done] =
        co_await async_libusb_controlTransfer(m_handle->get(), transfer.get(), buffer.data(), timeoutMs,
                                              asio::experimental::as_tuple(asio::use_awaitable));
    TransferResult result;
    // libusb counts the data stage alone, without the 8 setup bytes.
    result.transferred = std::max(0, done->actual_length);
    if (request.direction == 0) {
        // Bounds the copy by the caller's buffer: 18 bytes received for a 64-byte buffer copy 18
        // and leave the rest untouched.
        const auto count =
            std::min<std::size_t>(static_cast<std::size_t>(result.transferred), request.buffer.size());
        std::memcpy(request.buffer.data(), buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, count);
    }
    result.status = mapTransferStatus(done->status);
    co_return result;
}

asio::awaitable<TransferResult> UsbDeviceHandleLibUsb::transfer(std::int32_t direction, std::int32_t endpoint,
                                                                std::span<std::uint8_t> buffer,
                                                                std::uint32_t timeoutMs,
                                                                std::int32_t zeroLengthPacket)
{
    if (isClosed())
        co_return TransferResult{0, TransferStatus::NoDevice};
    const std::uint8_t address = endpointAddress(direction, endpoint);
    // The limit also keeps the cast to int32_t below lossless.
    if (buffer.size() > kMaxTransferLength)
        co_return TransferResult{0, TransferStatus::Error};
    TransferPtr transfer(libusb_alloc_transfer(0));
    if (!transfer)
        co_return TransferResult{0, TransferStatus::Error};
    prepareBulkTransfer(transfer.get(), direction, buffer.size(), zeroLengthPacket);
    // The span does not own its memory, so the caller must keep the buffer alive until this
    // coroutine ends.
    auto [done] = co_await async_libusb_bulkTranfer(m_handle->get(), transfer.get(), address, buffer.data(),
                                                    static_cast<std::int32_t>(buffer.size()), timeoutMs,
                                                    asio::experimental::as_tuple(asio::use_awaitable));
    co_return TransferResult{std::max(0, done->actual_length), mapTransferStatus(done->status)};
}

asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>>
UsbDeviceHandleLibUsb::activeConfigDescriptor()
{
    if (isClosed())
        co_return std::nullopt;
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(m_handle->get()), &raw) != 0 || !raw)
        co_return std::nullopt;
    // libusb allocated the descriptor for the caller. config frees it after bulkEndpointPair has
    // copied the two addresses out.
    std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
    co_return bulkEndpointPair(*config);
}

} // namespace sdk::usb
