/*
 * Talks to a USB test-and-measurement instrument through bulk messages and class requests. The
 * public methods are blocking shells: each hands a coroutine to BusHost::run() and returns its
 * result. Replies have to be asked for, so receive() sends a request for each message and matches
 * the answer by its tag. m_tag is shared by writing and reading and moves on with every message
 * sent. A read that times out runs a device clear, so that the next query starts from a clean
 * exchange.
 */
#include "usbtmctransport.h"

#include <sdk/visa/usbtmcmessage.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sdk::visa::detail {

namespace {

using sdk::usb::ControlRequest;
using sdk::usb::TransferResult;
using sdk::usb::TransferStatus;

constexpr std::uint32_t kWriteTimeoutMs = 2000;
constexpr std::uint32_t kControlTimeoutMs = 1000;
// One bulk read: the largest multiple of four a transfer takes.
constexpr std::size_t kReadChunk = sdk::usb::kMaxTransferLength / 4 * 4;
// A full payload with its header fills exactly one chunk, so a message of this size needs a single
// transfer.
constexpr std::uint32_t kMaxPayloadPerMessage = kReadChunk - usbtmc::kHeaderSize;
// Replies of earlier queries that arrive late are skipped, a few at most.
constexpr int kStaleRepliesSkipped = 4;

ErrorCode errorOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::NoDevice:
        return ErrorCode::NotConnected;
    case TransferStatus::TimedOut:
        return ErrorCode::Timeout;
    case TransferStatus::Stall:
        return ErrorCode::NotReady;
    default:
        return ErrorCode::IoError;
    }
}

// A time-out in seconds as the milliseconds of a transfer: never 0 (which would mean no time-out at all),
// at least one USB round trip.
std::uint32_t millisecondsOf(double seconds)
{
    // The negated comparison also catches NaN. Larger values round up, 0.0125 s to 13 ms, and are
    // capped at one hour so that the cast cannot overflow.
    if (!(seconds > 0.01))
        return 10;
    return static_cast<std::uint32_t>(std::min(std::ceil(seconds * 1000.0), 3600.0 * 1000.0));
}

std::uint32_t millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // A deadline already passed gives 1 ms, not 0, which a transfer would take as no time-out.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(ms, 1));
}

// A request that reads from the device (direction 0), of type class (1), addressed to an interface
// (1), whose number goes into index. The buffer is only a view: the caller must keep the memory
// alive until the transfer has ended.
ControlRequest classRequest(std::uint8_t request, int interface, std::span<std::uint8_t> reply)
{
    ControlRequest r;
    r.direction = 0;
    r.type = 1;
    r.recipient = 1;
    r.request = request;
    r.index = static_cast<std::uint16_t>(interface);
    r.buffer = reply;
    return r;
}

} // namespace

// Expects a handle on which the interface is already claimed; from here on close() is responsible
// for releasing it.
UsbTmcTransport::UsbTmcTransport(std::shared_ptr<BusHost> host, std::shared_ptr<sdk::usb::UsbDeviceHandle> handle,
                                 int interfaceNumber, std::uint8_t outEndpoint, std::uint8_t inEndpoint)
    : m_host(std::move(host)), m_handle(std::move(handle)), m_interface(interfaceNumber), m_out(outEndpoint),
      m_in(inEndpoint)
{}

UsbTmcTransport::~UsbTmcTransport()
{
    close();
}

std::expected<std::unique_ptr<Transport>, ErrorCode> UsbTmcTransport::open(const ResourceDescriptor& descriptor)
{
    auto host = BusHost::current();
    // Captures nothing and takes its arguments by value, so that they live in the coroutine's own
    // frame. The raw host pointer stays valid because the local host is held until run() has
    // returned.
    auto opening = [](BusHost* h, ResourceDescriptor d)
        -> asio::awaitable<std::expected<std::unique_ptr<Transport>, ErrorCode>> {
        const auto instruments = co_await h->instruments();
        // Vendor, product and serial number must all be equal, the serial number including its
        // case. A negative interface number accepts the first matching interface.
        const auto match = std::find_if(instruments.begin(), instruments.end(), [&](const UsbInstrument& i) {
            return i.vendorId == d.vendorId && i.productId == d.productId && i.serialNumber == d.serialNumber &&
                   (d.interfaceNumber < 0 || d.interfaceNumber == i.interfaceNumber);
        });
        if (match == instruments.end())
            co_return std::unexpected(ErrorCode::NotConnected);
        auto handle = co_await match->device->open();
        if (!handle)
            co_return std::unexpected(ErrorCode::NotConnected);
        if (!co_await handle->claimInterface(match->interfaceNumber)) {
            // Noted before the handle is closed: a claim that failed because the device went away
            // is NotConnected, otherwise the interface is held by someone else and the answer is
            // Locked.
            const bool gone = !handle->device();
            handle->close();
            co_return std::unexpected(gone ? ErrorCode::NotConnected : ErrorCode::Locked);
        }
        // Used as a pair of endpoint addresses, first the one for output, then the one for input,
        // in the order the constructor takes them.
        const auto endpoints = co_await handle->activeConfigDescriptor();
        if (!endpoints) {
            handle->close();
            co_return std::unexpected(ErrorCode::Failed);
        }
        co_return std::unique_ptr<Transport>(new UsbTmcTransport(
            nullptr, std::move(handle), match->interfaceNumber, endpoints->first, endpoints->second));
    };
    // The host the transport was opened on stays with it (a later factory change makes a new host).
    auto result = host->run(opening(host.get(), descriptor));
    // The coroutine built the transport without a host. It has to be set before the transport is
    // handed out, because write(), read(), clear() and close() all run through m_host.
    if (result)
        static_cast<UsbTmcTransport*>(result->get())->m_host = host;
    return result;
}

// Takes the bytes by value so that they stay alive in the coroutine frame while the transfer is
// under way. The device is checked on each call, as it can be unplugged between two messages.
asio::awaitable<std::expected<void, ErrorCode>> UsbTmcTransport::send(std::vector<std::uint8_t> bytes)
{
    if (!m_handle || !m_handle->device())
        co_return std::unexpected(ErrorCode::NotConnected);
    const TransferResult result = co_await m_handle->transfer(1, m_out, bytes, kWriteTimeoutMs, 0);
    if (result.status != TransferStatus::Completed)
        co_return std::unexpected(errorOf(result.status));
    // A transfer can complete short; the instrument then has only part of the message, so this
    // counts as an error.
    if (result.transferred != static_cast<std::int64_t>(bytes.size()))
        co_return std::unexpected(ErrorCode::IoError);
    co_return std::expected<void, ErrorCode>{};
}

std::expected<void, ErrorCode> UsbTmcTransport::write(std::string_view message)
{
    // Messages longer than one transfer go out in parts; the last one carries the end of the message.
    auto writing = [](UsbTmcTransport* self, std::string text) -> asio::awaitable<std::expected<void, ErrorCode>> {
        std::size_t at = 0;
        // The loop body runs at least once, so an empty message still goes out as one header
        // marked as the end. A text 10 bytes longer than kMaxPayloadPerMessage makes two messages:
        // a full one without the end mark, then 10 bytes with it.
        do {
            const std::size_t part = std::min<std::size_t>(text.size() - at, kMaxPayloadPerMessage);
            const bool last = at + part == text.size();
            self->m_tag = usbtmc::nextTag(self->m_tag);
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()) + at, part);
            // A failure stops here, and parts sent earlier are not taken back.
            if (auto sent = co_await self->send(usbtmc::devDepMsgOut(self->m_tag, bytes, last)); !sent)
                co_return sent;
            at += part;
        } while (at < text.size());
        co_return std::expected<void, ErrorCode>{};
    };
    // There is no isOpen() check as in read(), because send() reports NotConnected itself.
    return m_host->run(writing(this, std::string(message)));
}

// Collects one reply, which may span several messages: request, read header and payload, check the
// tag, append, and repeat until a message carries the end mark. Trailing line ends are removed at
// the close.
asio::awaitable<std::expected<std::string, ErrorCode>> UsbTmcTransport::receive(std::uint32_t timeoutMs)
{
    // One deadline for all bulk reads of the reply, so that a reply in many pieces does not get
    // the full time for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reply;
    std::vector<std::uint8_t> buffer(kReadChunk);
    int staleLeft = kStaleRepliesSkipped;
    while (true) {
        m_tag = usbtmc::nextTag(m_tag);
        // Kept apart from m_tag as the number the answer must carry.
        const std::uint8_t tag = m_tag;
        if (auto asked = co_await send(usbtmc::requestDevDepMsgIn(tag, kMaxPayloadPerMessage)); !asked)
            co_return std::unexpected(asked.error());
        // One message: the header with the first bytes, then the rest of its transfer size.
        TransferResult got = co_await m_handle->transfer(0, m_in, buffer, millisecondsUntil(deadline), 0);
        if (got.status == TransferStatus::TimedOut) {
            // The instrument still holds our request for a reply: a device clear withdraws it, so that a
            // late answer cannot stand in for the next query's.
            co_await deviceClear();
            // The clear's own result is not looked at: the caller learns of the time-out either
            // way.
            co_return std::unexpected(ErrorCode::Timeout);
        }
        if (got.status != TransferStatus::Completed)
            co_return std::unexpected(errorOf(got.status));
        const auto header = usbtmc::parseDevDepMsgIn(std::span(buffer).first(static_cast<std::size_t>(got.transferred)));
        // The request allowed at most kMaxPayloadPerMessage, so a larger size means the header
        // cannot be relied on.
        if (!header || header->transferSize > kMaxPayloadPerMessage)
            co_return std::unexpected(ErrorCode::Failed);
        // Cannot wrap below zero, since parseDevDepMsgIn() has refused anything shorter than a
        // header.
        std::size_t have = static_cast<std::size_t>(got.transferred) - usbtmc::kHeaderSize;
        // The smaller of the two counts drops the padding: 20 bytes received with a transfer size
        // of 5 leave 8 after the header, of which 5 are kept.
        std::string payload(reinterpret_cast<const char*>(buffer.data()) + usbtmc::kHeaderSize,
                            std::min<std::size_t>(have, header->transferSize));
        while (payload.size() < header->transferSize) {
            got = co_await m_handle->transfer(0, m_in, buffer, millisecondsUntil(deadline), 0);
            // Part of the message has been read by now, so a time-out here is reported as Failed,
            // not as Timeout.
            if (got.status != TransferStatus::Completed)
                co_return std::unexpected(got.status == TransferStatus::TimedOut ? ErrorCode::Failed
                                                                                 : errorOf(got.status));
            // An empty transfer brings the loop no nearer to its end.
            if (got.transferred == 0)
                co_return std::unexpected(ErrorCode::Failed);
            const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(got.transferred),
                                                           header->transferSize - payload.size());
            payload.append(reinterpret_cast<const char*>(buffer.data()), take);
        }
        // Compared only after the whole payload has been read; otherwise the rest of a stale
        // message would be taken for the next header. Four such messages are skipped (staleLeft
        // goes 3, 2, 1, 0), the fifth gives Failed.
        if (header->tag != tag) {
            // A reply to an earlier request that came too late for it.
            if (--staleLeft < 0)
                co_return std::unexpected(ErrorCode::Failed);
            continue;
        }
        reply += payload;
        // Checked after each message, so the buffer exceeds the limit by one message's payload at
        // most before the read fails.
        if (reply.size() > kMaxReplyBytes)
            co_return std::unexpected(ErrorCode::Failed);
        if (header->endOfMessage)
            break;
        if (header->transferSize == 0)
            co_return std::unexpected(ErrorCode::Failed); // no end and no progress
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    co_return reply;
}

std::expected<std::string, ErrorCode> UsbTmcTransport::read(double timeoutSeconds)
{
    if (!isOpen())
        return std::unexpected(ErrorCode::NotConnected);
    return m_host->run(receive(millisecondsOf(timeoutSeconds)));
}

// Withdraws what is in progress in the instrument: start the clear, poll until it is no longer
// pending, then reset both bulk endpoints. Called by clear() and by receive() after a time-out,
// both already inside BusHost::run().
asio::awaitable<std::expected<void, ErrorCode>> UsbTmcTransport::deviceClear()
{
    if (!m_handle || !m_handle->device())
        co_return std::unexpected(ErrorCode::NotConnected);
    // Lives in the coroutine frame and so outlasts the transfers that write to it. The first
    // request reads one byte, the status check two.
    std::array<std::uint8_t, 2> status{};
    auto result = co_await m_handle->controlTransfer(
        classRequest(usbtmc::kInitiateClear, m_interface, std::span(status).first(1)), kControlTimeoutMs);
    if (result.status != TransferStatus::Completed)
        co_return std::unexpected(errorOf(result.status));
    if (status[0] != usbtmc::kStatusSuccess)
        co_return std::unexpected(ErrorCode::Failed);
    // The timer runs on the coroutine's own executor, so waiting suspends the coroutine and does
    // not block the thread.
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 0;; ++attempt) {
        result = co_await m_handle->controlTransfer(classRequest(usbtmc::kCheckClearStatus, m_interface, status),
                                                    kControlTimeoutMs);
        if (result.status != TransferStatus::Completed)
            co_return std::unexpected(errorOf(result.status));
        if (status[0] != usbtmc::kStatusPending)
            break;
        // Gives up at the 101st pending answer, after 100 pauses of 10 ms, which is about one
        // second plus the time of the requests.
        if (attempt == 100)
            co_return std::unexpected(ErrorCode::Timeout);
        pause.expires_after(std::chrono::milliseconds(10));
        co_await pause.async_wait(asio::use_awaitable);
    }
    // Both bulk endpoints start afresh (CLEAR_FEATURE(ENDPOINT_HALT)).
    for (const std::uint8_t endpoint : {m_out, m_in}) {
        // Unlike classRequest(), this is a standard request without data, and its recipient is an
        // endpoint, so index holds the endpoint address.
        ControlRequest clearHalt;
        clearHalt.direction = 1;
        clearHalt.type = 0;
        clearHalt.recipient = 2;
        clearHalt.request = 1;
        clearHalt.value = 0;
        clearHalt.index = endpoint;
        result = co_await m_handle->controlTransfer(clearHalt, kControlTimeoutMs);
        if (result.status != TransferStatus::Completed)
            co_return std::unexpected(errorOf(result.status));
    }
    co_return std::expected<void, ErrorCode>{};
}

std::expected<void, ErrorCode> UsbTmcTransport::clear()
{
    return m_host->run(deviceClear());
}

bool UsbTmcTransport::isOpen() const
{
    // A handle whose device has gone counts as closed, although close() has not been called yet.
    return m_handle && m_handle->device();
}

void UsbTmcTransport::close()
{
    if (!m_handle)
        return;
    // The coroutine takes over the handle, which leaves m_handle empty: a second close(), or the
    // destructor after a close(), returns at the check above. The interface is released only while
    // the device is still there, but the handle is closed in both cases.
    auto closing = [](std::shared_ptr<sdk::usb::UsbDeviceHandle> handle, int interface) -> asio::awaitable<bool> {
        if (handle->device())
            co_await handle->releaseInterface(interface);
        handle->close();
        co_return true;
    };
    m_host->run(closing(std::move(m_handle), m_interface));
}

} // namespace sdk::visa::detail
