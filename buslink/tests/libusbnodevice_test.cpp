// The libusb device and handle on a machine without USB devices: once the service has closed a
// handle (its device left), every call answers its error at once, without a libusb call and without
// waiting for its time-out; a cancellation asked before a call is refused the way asio refuses it; a
// cancellation that reaches libusb after a transfer has left its hands is refused by libusb and
// completes nothing.
#include <sdk/usb/usbdevicelibusb.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <system_error>

using namespace sdk::usb;

namespace {

std::string describe(const TransferResult& result)
{
    static const char* const names[] = {"Completed", "Error", "TimedOut", "Cancelled", "Stall", "NoDevice",
                                        "Overflow"};
    return std::string(names[static_cast<int>(result.status)]) + " " + std::to_string(result.transferred);
}

// A device object and a handle of the libusb implementation over a real libusb context, as the
// service leaves them after the device left: the handle closed, no libusb device behind either.
class GoneDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        libusb_context* raw = nullptr;
        ASSERT_EQ(libusb_init(&raw), LIBUSB_SUCCESS);
        context = UsbContext::create(raw);
        device = std::make_shared<UsbDeviceLibUsb>(ScopedLibusbDeviceRef(nullptr, context), 0x1234, 0x5678,
                                                   0x0100, 1, 2, io);
        handle = std::make_shared<UsbDeviceHandleLibUsb>(
            device, std::make_unique<ScopedLibusbDeviceHandle>(nullptr, context), io);
        handle->close();
    }
    void TearDown() override
    {
        handle.reset();
        device.reset();
        context.reset();
    }

    // Runs one call as a coroutine on the context, with a cancellation slot bound as the SDK's users
    // bind one; true when it finished before the context ran out of work.
    bool runCall(std::function<asio::awaitable<void>()> call)
    {
        bool finished = false;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                co_await call();
                finished = true;
            },
            asio::bind_cancellation_slot(signal.slot(), asio::detached));
        io.restart();
        io.run();
        return finished;
    }

    asio::io_context io;
    asio::cancellation_signal signal;
    std::shared_ptr<UsbContext> context;
    std::shared_ptr<UsbDeviceLibUsb> device;
    std::shared_ptr<UsbDeviceHandleLibUsb> handle;
};

TEST_F(GoneDevice, EveryCallFailsWithItsErrorAtOnce)
{
    // A minute's time-out: a call that waited for it would show as a hang.
    constexpr std::uint32_t minute = 60000;
    std::array<std::uint8_t, 64> buffer{};
    std::array<std::uint8_t, 4> data{1, 2, 3, 4};
    std::vector<std::uint8_t> largest(kMaxTransferLength);
    struct Case
    {
        const char* name;
        std::function<asio::awaitable<std::string>(UsbDeviceHandle&)> call;
        std::string expected;
    };
    const Case cases[] = {
        {"claim interface 0",
         [](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return (co_await h.claimInterface(0)) ? "true" : "false";
         },
         "false"},
        // Never claimed: nothing to release.
        {"release interface 0",
         [](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return (co_await h.releaseInterface(0)) ? "true" : "false";
         },
         "true"},
        {"active configuration",
         [](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return (co_await h.activeConfigDescriptor()) ? "pair" : "none";
         },
         "none"},
        {"control in",
         [&](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             const ControlRequest request{.direction = 0, .type = 2, .request = 0x90, .index = 3, .buffer = buffer};
             co_return describe(co_await h.controlTransfer(request, minute));
         },
         "NoDevice 0"},
        {"control out",
         [&](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             const ControlRequest request{.direction = 1, .type = 2, .request = 0x08, .data = data};
             co_return describe(co_await h.controlTransfer(request, minute));
         },
         "NoDevice 0"},
        {"bulk in",
         [&](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return describe(co_await h.transfer(0, 2, buffer, minute, 0));
         },
         "NoDevice 0"},
        {"bulk out with a zero-length packet",
         [&](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return describe(co_await h.transfer(1, 1, buffer, minute, 1));
         },
         "NoDevice 0"},
        {"bulk out of the largest size",
         [&](UsbDeviceHandle& h) -> asio::awaitable<std::string> {
             co_return describe(co_await h.transfer(1, 1, largest, minute, 0));
         },
         "NoDevice 0"},
    };
    EXPECT_FALSE(handle->device());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(runCall([&]() -> asio::awaitable<void> { result = co_await c.call(*handle); }));
        EXPECT_EQ(result, c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

TEST_F(GoneDevice, CancellationAskedBeforeACallThrowsOperationAborted)
{
    std::array<std::uint8_t, 64> buffer{};
    std::error_code code;
    std::string what;
    EXPECT_TRUE(runCall([&]() -> asio::awaitable<void> {
        // Asked from the context's own thread: the coroutine's state is cancelled before the call.
        signal.emit(asio::cancellation_type::all);
        try {
            co_await handle->transfer(0, 2, buffer, 500, 0);
        } catch (const std::system_error& e) {
            code = e.code();
            what = e.what();
        }
    }));
    EXPECT_EQ(code, asio::error::operation_aborted);
    EXPECT_NE(what.find("co_await"), std::string::npos) << what;
}

// The transfer initiators hand libusb_cancel_transfer to the caller's cancellation slot until the
// completion reaches the caller: a cancellation in between finds the transfer no longer in flight.
// libusb refuses it then and calls no callback.
TEST(LibusbCancellation, ATransferNotInFlightIsRefusedAndCompletesNothing)
{
    libusb_context* raw = nullptr;
    ASSERT_EQ(libusb_init(&raw), LIBUSB_SUCCESS);
    auto context = UsbContext::create(raw);
    std::unique_ptr<libusb_transfer, void (*)(libusb_transfer*)> transfer(libusb_alloc_transfer(0),
                                                                           &libusb_free_transfer);
    ASSERT_TRUE(transfer);
    std::array<unsigned char, 64> buffer{};
    int callbacks = 0;
    libusb_fill_bulk_transfer(
        transfer.get(), nullptr, 0x82, buffer.data(), static_cast<int>(buffer.size()),
        [](libusb_transfer* t) { ++*static_cast<int*>(t->user_data); }, &callbacks, 500);
    EXPECT_EQ(libusb_cancel_transfer(transfer.get()), LIBUSB_ERROR_NOT_FOUND);
    // One more round of the event thread: still no callback.
    std::promise<void> round;
    context->runOnEventThread([&round] { round.set_value(); });
    ASSERT_EQ(round.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(callbacks, 0);
}

} // namespace
