/*
 * Carries newline-terminated messages over a TCP connection and makes asynchronous asio operations
 * look blocking. Each timed operation is started with a handler that stores its result in local
 * variables, then runFor() drives the private io_context until the handler has run or the time is
 * up. Received bytes collect in m_pending, from which read() cuts one line at a time. An object
 * comes only from open(), which returns it once the connection stands.
 */
#include "sockettransport.h"

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <cmath>

namespace sdk::visa::detail {

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{5000};
constexpr std::chrono::milliseconds kWriteTimeout{5000};

std::chrono::milliseconds durationOf(double seconds)
{
    // Written as a negation so that NaN also lands here, along with zero and negative values.
    // Above that, fractions round up (0.0125 s becomes 13 ms) and one hour is the limit, which
    // keeps the cast in range.
    if (!(seconds > 0.01))
        return std::chrono::milliseconds(10);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(std::ceil(seconds * 1000.0), 3.6e6)));
}

ErrorCode errorOf(const asio::error_code& error)
{
    // The peer cannot be reached or has ended the connection; other errors count as a failed
    // transfer.
    if (error == asio::error::connection_refused || error == asio::error::host_not_found ||
        error == asio::error::host_unreachable || error == asio::error::network_unreachable ||
        error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::broken_pipe ||
        error == asio::error::not_connected)
        return ErrorCode::NotConnected;
    return ErrorCode::IoError;
}

} // namespace

// The socket is bound to m_context, which is therefore declared before it: built first, destroyed
// last.
SocketTransport::SocketTransport() : m_socket(m_context) {}

SocketTransport::~SocketTransport()
{
    close();
}

// done is a reference because the handler sets it while the context runs in here. An operation
// must have been started before the call, or the context has nothing to do and the result is
// false.
bool SocketTransport::runFor(std::chrono::milliseconds timeout, const bool& done)
{
    // A context that ran out of work stays stopped, and run_for() would return at once without
    // this.
    m_context.restart();
    m_context.run_for(timeout);
    if (done)
        return true;
    // Time is up: cancel and let the operation end with its abort.
    asio::error_code ignored;
    m_socket.cancel(ignored);
    // The aborted operation still calls its handler, which writes to the caller's local variables.
    // Running until it has done so keeps it from touching them after the caller has returned.
    m_context.restart();
    m_context.run();
    return false;
}

std::expected<std::unique_ptr<Transport>, ErrorCode> SocketTransport::open(const ResourceDescriptor& descriptor)
{
    // The constructor is private, so std::make_unique cannot be used.
    std::unique_ptr<SocketTransport> transport(new SocketTransport());
    asio::ip::tcp::resolver resolver(transport->m_context);
    asio::error_code error;
    const auto endpoints = resolver.resolve(descriptor.host, std::to_string(descriptor.port),
                                            asio::ip::resolver_base::numeric_service, error);
    if (error)
        return std::unexpected(ErrorCode::NotConnected);
    bool done = false;
    asio::async_connect(transport->m_socket, endpoints, [&](const asio::error_code& e, const auto&) {
        error = e;
        done = true;
    });
    if (!transport->runFor(kConnectTimeout, done))
        return std::unexpected(ErrorCode::Timeout);
    if (error)
        return std::unexpected(errorOf(error));
    // Sends short commands at once instead of holding them back to be merged. The connection is
    // used even if the option cannot be set.
    transport->m_socket.set_option(asio::ip::tcp::no_delay(true), error);
    return std::unique_ptr<Transport>(std::move(transport));
}

std::expected<void, ErrorCode> SocketTransport::write(std::string_view message)
{
    if (!isOpen())
        return std::unexpected(ErrorCode::NotConnected);
    bool done = false;
    asio::error_code error;
    asio::async_write(m_socket, asio::buffer(message.data(), message.size()), [&](const asio::error_code& e, std::size_t) {
        error = e;
        done = true;
    });
    if (!runFor(kWriteTimeout, done))
        return std::unexpected(ErrorCode::Timeout);
    if (error)
        return std::unexpected(errorOf(error));
    return {};
}

std::expected<std::string, ErrorCode> SocketTransport::read(double timeoutSeconds)
{
    if (!isOpen())
        return std::unexpected(ErrorCode::NotConnected);
    bool done = false;
    asio::error_code error;
    std::size_t length = 0;
    // Completes at once if m_pending already holds a line end from an earlier read. The buffer
    // limit makes the operation end with not_found when kMaxReplyBytes arrive without a line end.
    asio::async_read_until(m_socket, asio::dynamic_buffer(m_pending, kMaxReplyBytes), '\n',
                           [&](const asio::error_code& e, std::size_t n) {
                               error = e;
                               length = n;
                               done = true;
                           });
    if (!runFor(durationOf(timeoutSeconds), done))
        return std::unexpected(ErrorCode::Timeout);
    if (error == asio::error::not_found) {
        m_pending.clear(); // longer than any reply we take
        return std::unexpected(ErrorCode::Failed);
    }
    if (error)
        return std::unexpected(errorOf(error));
    // length includes the line end; what follows it belongs to the next reply. With "1\n2\n"
    // pending, length is 2, "1" is returned and "2\n" stays.
    std::string reply = m_pending.substr(0, length);
    m_pending.erase(0, length);
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    return reply;
}

std::expected<void, ErrorCode> SocketTransport::clear()
{
    // A raw socket has no device clear: what the instrument already sent is dropped.
    if (!isOpen())
        return std::unexpected(ErrorCode::NotConnected);
    m_pending.clear();
    asio::error_code error;
    // Reading only while bytes are available keeps read_some() from blocking; an error of either
    // call ends the loop.
    while (m_socket.available(error) > 0 && !error) {
        char sink[4096];
        m_socket.read_some(asio::buffer(sink), error);
    }
    return {};
}

bool SocketTransport::isOpen() const
{
    return m_socket.is_open();
}

void SocketTransport::close()
{
    asio::error_code ignored;
    // Errors are ignored so that closing a socket that is no longer connected, or closing twice,
    // does no harm.
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

} // namespace sdk::visa::detail
