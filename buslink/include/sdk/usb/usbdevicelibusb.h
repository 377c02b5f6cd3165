// USB device and handle over libusb, and the coroutine initiators of libusb's asynchronous transfers.
#pragma once

#include <sdk/usb/libusbsupport.h>
#include <sdk/usb/usbcontext.h>
#include <sdk/usb/usbdevice.h>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>

#include <exception>
#include <iostream>
#include <unordered_map>

namespace sdk::usb {

namespace detail {

// The state of one transfer in flight, allocated by submitTransfer() and reached through the
// transfer's user_data. The callback runs once per submission and frees it.
template <typename Handler> struct PendingTransfer
{
    using Work = decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                       asio::execution::outstanding_work.tracked));
    Handler handler;
    Work work; // keeps the awaiting side's context running while the transfer is in flight

    // libusb's callback on its event thread (or at once after a failed submission): hands the completion
    // to the awaiting side's executor. Nothing thrown leaves it.
    static void LIBUSB_CALL callback(libusb_transfer* transfer) noexcept
    {
        auto* pending = static_cast<PendingTransfer*>(transfer->user_data);
        try {
            // The claim of work goes with the job: once it is queued, the awaiting side may resume, end and
            // destroy its context, which a claim given back here would then touch.
            auto executor = asio::get_associated_executor(pending->handler);
            // Posting, rather than calling the handler directly, keeps the awaiting code off
            // libusb's event thread, and after a failed submission keeps it from resuming inside
            // the call that submitted.
            asio::post(executor, [h = std::move(pending->handler), work = std::move(pending->work),
                                  transfer]() mutable {
                // The slot's handler holds the raw transfer pointer. It is removed before the
                // awaiting side resumes, since that side may free the transfer and a later
                // cancellation would then reach freed memory.
                asio::get_associated_cancellation_slot(h).clear();
                std::move(h)(transfer);
            });
        } catch (const std::exception& e) {
            std::cerr << "USB completion lost: " << e.what() << '\n';
        } catch (...) {
            std::cerr << "USB completion lost\n";
        }
        // Reached on the normal path and after a caught exception alike; the posted job holds the
        // handler and the work by move and needs nothing from this object.
        delete pending;
    }
};

// Ties a completion handler to a filled transfer and submits it. Everything the callback needs
// must be in place before the submission, because the event thread may complete the transfer
// before libusb_submit_transfer() returns; after a success neither pending nor the transfer may be
// touched here.
template <typename Handler> void submitTransfer(libusb_transfer* transfer, Handler&& handler)
{
    using H = std::decay_t<Handler>;
    auto slot = asio::get_associated_cancellation_slot(handler);
    // Cancelling only asks libusb to cancel: the completion still arrives through the callback,
    // with whatever status the transfer ended with. An awaiting side without cancellation has no
    // connected slot.
    if (slot.is_connected())
        slot.assign([transfer](asio::cancellation_type) { libusb_cancel_transfer(transfer); });
    // Taken while the handler is still intact, as the next statement moves it away.
    auto work =
        asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto* pending = new PendingTransfer<H>{std::forward<Handler>(handler), std::move(work)};
    transfer->user_data = pending;
    transfer->callback = &PendingTransfer<H>::callback;
    const int rc = libusb_submit_transfer(transfer);
    // libusb does not call back for a transfer it refused, so the error is written into the
    // transfer as a completion status with zero bytes and the callback is invoked by hand. The
    // awaiting side thus sees every outcome the same way.
    if (rc != 0) {
        transfer->status = submissionErrorStatus(rc);
        transfer->actual_length = 0;
        PendingTransfer<H>::callback(transfer);
    }
}

} // namespace detail

// Starts a bulk transfer and completes with the same transfer pointer, whose status and
// actual_length carry the result. Only pointers are captured, so buffer and transfer must stay
// valid until the completion has run.
template <typename CompletionToken>
auto async_libusb_bulkTranfer(libusb_device_handle* handle, libusb_transfer* transfer, std::uint8_t endpoint,
                              unsigned char* buffer, std::int32_t length, std::uint32_t timeoutMs,
                              CompletionToken&& token)
{
    return asio::async_initiate<CompletionToken, void(libusb_transfer*)>(
        [=](auto handler) {
            // Flags set beforehand, such as the zero-packet flag from prepareBulkTransfer(), are
            // carried across the fill.
            const auto flags = transfer->flags;
            // Callback and user data stay null here because submitTransfer() sets both once the
            // handler's concrete type is known.
            libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer, length, nullptr, nullptr,
                                      timeoutMs);
            transfer->flags = flags;
            detail::submitTransfer(transfer, std::move(handler));
        },
        token);
}

// The control counterpart of the bulk initiator, with the same lifetime rules for buffer and
// transfer.
template <typename CompletionToken>
auto async_libusb_controlTransfer(libusb_device_handle* handle, libusb_transfer* transfer,
                                  unsigned char* buffer, std::uint32_t timeoutMs, CompletionToken&& token)
{
    return asio::async_initiate<CompletionToken, void(libusb_transfer*)>(
        [=](auto handler) {
            const auto flags = transfer->flags;
            // No length is passed: libusb derives it from the 8-byte setup packet, which must
            // already stand at the start of the buffer. A wLength of 18, for example, gives a
            // transfer of 26 bytes.
            libusb_fill_control_transfer(transfer, handle, buffer, nullptr, nullptr, timeoutMs);
            transfer->flags = flags;
            detail::submitTransfer(transfer, std::move(handler));
        },
        token);
}

// An open libusb handle with a share of the context; closes the handle first, then drops the share.
class ScopedLibusbDeviceHandle
{
public:
    ScopedLibusbDeviceHandle(libusb_device_handle* handle, std::shared_ptr<UsbContext> context)
        : m_handle(handle), m_context(std::move(context))
    {}
    ~ScopedLibusbDeviceHandle();
    // A copy would close the same libusb handle a second time.
    ScopedLibusbDeviceHandle(const ScopedLibusbDeviceHandle&) = delete;
    ScopedLibusbDeviceHandle& operator=(const ScopedLibusbDeviceHandle&) = delete;
    libusb_device_handle* get() const { return m_handle; }

private:
    libusb_device_handle* m_handle;
    std::shared_ptr<UsbContext> m_context;
};

class UsbDeviceLibUsb : public UsbDevice
{
public:
    UsbDeviceLibUsb(ScopedLibusbDeviceRef ref, std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t bcdDevice, std::uint8_t busNumber, std::uint8_t portNumber,
                    asio::io_context& ioContext);
    asio::awaitable<std::shared_ptr<UsbDeviceHandle>> open() override;
    ~UsbDeviceLibUsb() override;

    // A borrowed pointer without a reference of its own; it is covered only as long as this object
    // holds m_ref.
    libusb_device* libusbDevice() const { return m_ref.get(); }

private:
    ScopedLibusbDeviceRef m_ref;
    // Kept by reference, so the context must outlive the device; the same holds for the handle
    // class below.
    asio::io_context& m_ioContext;
};

class UsbDeviceHandleLibUsb : public UsbDeviceHandle
{
public:
    UsbDeviceHandleLibUsb(std::shared_ptr<UsbDevice> device, std::unique_ptr<ScopedLibusbDeviceHandle> handle,
                          asio::io_context& ioContext);
    ~UsbDeviceHandleLibUsb() override;

    asio::awaitable<bool> claimInterface(std::int32_t interfaceNumber) override;
    asio::awaitable<bool> releaseInterface(std::int32_t interfaceNumber) override;
    asio::awaitable<bool> resetDevice() override;
    asio::awaitable<TransferResult> controlTransfer(const ControlRequest& request,
                                                    std::uint32_t timeoutMs) override;
    asio::awaitable<TransferResult> transfer(std::int32_t direction, std::int32_t endpoint,
                                             std::span<std::uint8_t> buffer, std::uint32_t timeoutMs,
                                             std::int32_t zeroLengthPacket) override;
    asio::awaitable<std::optional<std::pair<std::uint8_t, std::uint8_t>>> activeConfigDescriptor() override;

private:
    // Record of one interface claim. Its handle is borrowed from the owning UsbDeviceHandleLibUsb,
    // so a record must not outlive that object's m_handle.
    struct ClaimedInterface
    {
        libusb_device_handle* handle = nullptr;
        std::int32_t number = 0;
        bool claimed = false;
        ~ClaimedInterface();
    };

    std::unique_ptr<ScopedLibusbDeviceHandle> m_handle;
    // Declared after m_handle so that the claim records are destroyed first, while the libusb
    // handle they point to is still open.
    std::unordered_map<std::int32_t, std::unique_ptr<ClaimedInterface>> m_claimedInterfaces;
    asio::io_context& m_ioContext;
};

} // namespace sdk::usb
