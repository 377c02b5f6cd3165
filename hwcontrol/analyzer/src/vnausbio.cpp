/*
 * Carries vendor requests and endpoint transfers to a USB device as coroutines, opening the handle
 * when an operation first needs it. Each operation works on its own copy of the handle and is
 * counted while it runs, so a removal can drop the shared handle and waitUntilIdle can tell when
 * the last one has ended. With the KeepAlive option, open claims the link and starts a loop that
 * lives as long as the link token, which close and the destructor drop. Once a removal is noted,
 * further device access fails with USB error 9.
 */
#include <sdk/deviceerrors.h>
#include <sdk/errorcategories.h>
#include <sdk/timescale.h>
#include <sdk/vnausbio.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <array>
#include <iostream>

namespace sdk {

namespace {

constexpr std::uint32_t kWriteTimeoutMs = 1000;
constexpr std::uint32_t kReadTimeoutMs = 500;
constexpr std::uint32_t kControlTimeoutMs = 5000;
// Counted from the end of one keep-alive request to the start of the next, so requests start
// slightly further apart than this.
constexpr std::int64_t kKeepAlivePeriodMs = 4000;
constexpr std::uint8_t kResetStream = 0x06;
constexpr std::uint8_t kHostLink = 0xF1;
constexpr std::uint8_t kKeepAliveRequest = 0xF2;
constexpr std::uint16_t kKeepAliveWindow = 5000;

std::error_code vnaError(int value)
{
    return {value, get_vna_category()};
}

// Passes the number of the status on, so renumbering TransferStatus changes the reported errors.
std::error_code mapped(const usb::TransferResult& result)
{
    return makeDeviceErrorCode(static_cast<int>(result.status));
}

} // namespace

// Either endpoint may be left empty; openHandle then takes both from the active configuration.
VnaUsbIo::VnaUsbIo(std::shared_ptr<usb::UsbDevice> device, std::optional<std::uint8_t> outEndpoint,
                   std::optional<std::uint8_t> inEndpoint, std::uint32_t options,
                   asio::any_io_executor executor)
    : m_device(std::move(device)), m_endpoints{outEndpoint, inEndpoint}, m_options(options),
      m_executor(std::move(executor))
{
    if (m_device)
        m_device->addObserver(this);
}

VnaUsbIo::~VnaUsbIo()
{
    // Cancelling ends the pause in keepAlive, which then returns without touching this object
    // again.
    if (m_linkToken) {
        if (auto timer = m_linkToken->timer.lock())
            timer->cancel();
        m_linkToken.reset();
    }
    if (m_device)
        m_device->removeObserver(this);
    // A removal handler still queued on the executor holds only a weak pointer to this flag, finds
    // it expired and returns before using the object.
    m_alive.reset();
}

// Shares ownership of the counter, so the count can still be lowered if the I/O object goes away
// during a transfer.
VnaUsbIo::InFlight::InFlight(std::shared_ptr<Activity> activity) : m_activity(std::move(activity))
{
    ++m_activity->inFlight;
}

VnaUsbIo::InFlight::~InFlight()
{
    if (--m_activity->inFlight == 0 && m_activity->idleWait)
        m_activity->idleWait->cancel();
}

// One timer serves as both limit and signal: the wait ends after the limit or when the last
// InFlight cancels it. The result therefore comes from the counter, not from how the wait ended.
// There is room for one waiter at a time.
asio::awaitable<bool> VnaUsbIo::waitUntilIdle(std::chrono::milliseconds limit)
{
    if (m_activity->inFlight == 0)
        co_return true;
    // The local copy keeps the activity reachable after the wait without going through the object.
    const auto activity = m_activity;
    auto timer = std::make_shared<asio::steady_timer>(m_executor, limit);
    activity->idleWait = timer;
    co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    activity->idleWait.reset();
    co_return activity->inFlight == 0;
}

// Posts the work so that the state changes on m_executor. Running transfers hold their own handle
// copy, so the reset does not take it from them; clearing m_device keeps the destructor from
// removing the observer again.
void VnaUsbIo::deviceRemoved(std::shared_ptr<usb::UsbDevice>)
{
    asio::post(m_executor, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.lock())
            return;
        m_disconnected = true;
        m_handle.reset();
        if (m_device) {
            m_device->removeObserver(this);
            m_device.reset();
        }
    });
}

// Records a sign of life, not success: a timeout after 12 bytes counts as an answer, a timeout
// with 0 bytes does not.
void VnaUsbIo::noteOutcome(const usb::TransferResult& result)
{
    using Status = usb::TransferStatus;
    const bool silent =
        result.status == Status::TimedOut || result.status == Status::Cancelled || result.status == Status::NoDevice ||
        result.status == Status::Error;
    if (result.transferred > 0 || !silent)
        m_lastAnswer = std::chrono::steady_clock::now();
}

void VnaUsbIo::setEventHandler(std::function<void(Event)> handler)
{
    m_eventHandler = std::move(handler);
}

asio::awaitable<std::error_code> VnaUsbIo::openHandle()
{
    // Operations running together share one opening.
    while (m_opening) {
        // The copy keeps this timer alive, because the next opening replaces m_openWait. The loop
        // checks again since another waiter may have begun a new opening first.
        auto wait = m_openWait;
        co_await wait->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
    if (m_handle)
        co_return std::error_code{};
    if (m_disconnected || !m_device)
        co_return makeUsbErrorCode(9);
    m_opening = true;
    // Never expires by itself; only done ends the wait, so each way out of the opening has to call
    // it.
    m_openWait = std::make_shared<asio::steady_timer>(m_executor, asio::steady_timer::time_point::max());
    auto done = [this] {
        m_opening = false;
        m_openWait->cancel();
    };
    // A removal during one of the waits below may reset m_device, so the opening works on its own
    // reference.
    auto device = m_device;
    auto handle = co_await device->open();
    if (!handle) {
        done();
        co_return makeUsbErrorCode(6);
    }
    if (!co_await handle->claimInterface(0)) {
        done();
        co_return makeUsbErrorCode(7);
    }
    if (!m_endpoints.out || !m_endpoints.in) {
        const auto pair = co_await handle->activeConfigDescriptor();
        if (!pair) {
            done();
            co_return makeUsbErrorCode(8);
        }
        // Replaces the pair as a whole, even if one endpoint was given to the constructor.
        m_endpoints = {pair->first, pair->second};
    }
    // Cancelling only queues the waiters, and nothing suspends before the handle is stored. After
    // a failure they find no handle and try an opening of their own, one at a time.
    done();
    // The removal may have been handled while this coroutine waited; storing the handle now would
    // undo its reset.
    if (m_disconnected)
        co_return makeUsbErrorCode(9);
    m_handle = std::move(handle);
    co_return std::error_code{};
}

asio::awaitable<std::error_code> VnaUsbIo::vendorRequest(const ControlRequest& request,
                                                         std::uint32_t timeoutMs)
{
    if (m_disconnected)
        co_return makeUsbErrorCode(9);
    if (!m_handle) {
        if (auto error = co_await openHandle())
            co_return error;
    }
    auto handle = m_handle;
    const InFlight counted(m_activity);
    // Type 2 with recipient 0 is a vendor request to the device. Direction 1 sends data and leaves
    // the buffer empty; other values are treated as a read into the buffer.
    const usb::ControlRequest setup{
        .direction = request.direction == 1 ? 1 : 0,
        .type = 2,
        .recipient = 0,
        .request = request.request,
        .index = request.index,
        .value = request.value,
        .data = request.direction == 1 ? request.data : std::span<const std::uint8_t>{},
        .buffer = request.direction == 1 ? std::span<std::uint8_t>{} : request.buffer};
    const auto result = co_await handle->controlTransfer(setup, scaledTimeout(timeoutMs));
    noteOutcome(result);
    co_return mapped(result);
}

asio::awaitable<std::error_code> VnaUsbIo::resetStream(std::uint16_t tag)
{
    co_return co_await vendorRequest({.direction = 1, .request = kResetStream, .index = 0, .value = tag},
                                     kWriteTimeoutMs);
}

asio::awaitable<IVnaIO::TransferResult> VnaUsbIo::write(std::span<const std::uint8_t> data)
{
    // Nothing to send is a success with 0 bytes, without opening the device.
    if (data.empty())
        co_return TransferResult{};
    if (m_disconnected)
        co_return TransferResult{makeUsbErrorCode(9), 0};
    if (!m_handle) {
        if (auto error = co_await openHandle())
            co_return TransferResult{error, 0};
    }
    // Checked only after the opening, which may be what fills in the endpoints.
    if (!m_endpoints.out)
        co_return TransferResult{makeUsbErrorCode(8), 0};
    auto handle = m_handle;
    const InFlight counted(m_activity);
    // The USB layer does not write into an out buffer.
    std::span<std::uint8_t> bytes(const_cast<std::uint8_t*>(data.data()), data.size());
    const auto result = co_await handle->transfer(1, *m_endpoints.out, bytes, scaledTimeout(kWriteTimeoutMs),
                                                  (m_options & ZeroLengthPackets) ? 1 : 0);
    noteOutcome(result);
    co_return TransferResult{mapped(result), static_cast<std::uint32_t>(result.transferred)};
}

asio::awaitable<IVnaIO::TransferResult> VnaUsbIo::read(std::span<std::uint8_t> buffer)
{
    if (m_disconnected)
        co_return TransferResult{makeUsbErrorCode(9), 0};
    if (!m_handle) {
        if (auto error = co_await openHandle())
            co_return TransferResult{error, 0};
    }
    if (!m_endpoints.in)
        co_return TransferResult{makeUsbErrorCode(8), 0};
    auto handle = m_handle;
    const InFlight counted(m_activity);
    const auto result =
        co_await handle->transfer(0, *m_endpoints.in, buffer, scaledTimeout(kReadTimeoutMs), 0);
    noteOutcome(result);
    // Moves only when a read brings bytes, while m_lastAnswer also follows writes and control
    // requests. A read that times out after 16 bytes returns the timeout together with the count
    // 16.
    if (result.transferred > 0)
        m_lastReply = std::chrono::steady_clock::now();
    co_return TransferResult{mapped(result), static_cast<std::uint32_t>(result.transferred)};
}

asio::awaitable<std::error_code> VnaUsbIo::controlRequest(const ControlRequest& request)
{
    co_return co_await vendorRequest(request, kControlTimeoutMs);
}

// Without KeepAlive this does nothing, and the handle is opened by the first transfer. With it,
// the device answers the link request with one byte: 0 accepts, 1 gives error 4, anything else
// error 5.
asio::awaitable<std::error_code> VnaUsbIo::open()
{
    if (!(m_options & KeepAlive))
        co_return std::error_code{};
    // Starts at 2 so that a request that succeeds without delivering a byte ends in error 5
    // instead of passing as accepted.
    std::array<std::uint8_t, 1> answer{2};
    if (auto error = co_await vendorRequest(
            {.direction = 0, .request = kHostLink, .index = 1, .value = 0, .buffer = answer},
            kControlTimeoutMs))
        co_return error;
    if (answer[0] == 1)
        co_return vnaError(4);
    if (answer[0] != 0)
        co_return vnaError(5);
    // Stops the loop of an earlier open; replacing the token below also expires the weak pointer
    // that loop checks.
    if (m_linkToken) {
        if (auto timer = m_linkToken->timer.lock())
            timer->cancel();
    }
    m_linkToken = std::make_shared<LinkToken>();
    asio::co_spawn(m_executor, keepAlive(this, m_linkToken), asio::detached);
    co_return std::error_code{};
}

// Repeats the request until the token expires, the pause is cancelled or a request fails. A
// failure raises ConnectionLost once and ends the loop; only another open starts a new one.
asio::awaitable<void> VnaUsbIo::keepAlive(VnaUsbIo* io, std::weak_ptr<LinkToken> token)
{
    auto timer = std::make_shared<asio::steady_timer>(io->m_executor);
    // Lets close and the destructor cut the pause short instead of waiting up to a full period.
    if (auto t = token.lock())
        t->timer = timer;
    try {
        for (;;) {
            if (token.expired())
                co_return;
            const auto error = co_await io->vendorRequest(
                {.direction = 1, .request = kKeepAliveRequest, .index = kKeepAliveWindow, .value = 0},
                kControlTimeoutMs);
            if (token.expired())
                co_return; // the link was closed (or the I/O destroyed) meanwhile
            if (error) {
                if (io->m_eventHandler)
                    io->m_eventHandler(Event::ConnectionLost);
                co_return;
            }
            timer->expires_after(scaledWait(kKeepAlivePeriodMs));
            const auto [waitError] =
                co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
            if (waitError)
                co_return;
        }
    } catch (const std::exception& e) {
        std::cerr << "Keep-alive stopped: " << e.what() << '\n';
    }
}

// Drops the token before releasing the link, so the loop begins no new request once the release is
// sent. The handle stays open, and the outcome of the release is ignored.
asio::awaitable<void> VnaUsbIo::close()
{
    if (!(m_options & KeepAlive))
        co_return;
    if (m_linkToken) {
        if (auto timer = m_linkToken->timer.lock())
            timer->cancel();
        m_linkToken.reset();
    }
    // Without a handle the request would open the device just to release the link.
    if (m_handle && !m_disconnected) {
        std::array<std::uint8_t, 1> answer{};
        co_await vendorRequest(
            {.direction = 0, .request = kHostLink, .index = 0, .value = 0, .buffer = answer},
            kControlTimeoutMs);
    }
}

} // namespace sdk
