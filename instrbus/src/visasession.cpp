/*
 * Gives callers one session whatever the instrument is connected by. open() parses the descriptor,
 * picks the TCP or USB transport and keeps it in m_transport; the other calls are passed on to it.
 * Without a transport they answer NotConnected, except isOpen(), which answers false.
 */
#include <sdk/visa/visasession.h>

#include <sdk/visa/resourcedescriptor.h>

#include "sockettransport.h"
#include "usbtmctransport.h"

namespace sdk::visa {

VisaSession::VisaSession() = default;
// The special members are defaulted here, where Transport is a complete type.
VisaSession::~VisaSession() = default;
VisaSession::VisaSession(VisaSession&&) noexcept = default;
VisaSession& VisaSession::operator=(VisaSession&&) noexcept = default;

std::expected<void, ErrorCode> VisaSession::open(std::string descriptor)
{
    // The old connection goes first, even if the new descriptor turns out invalid. Reopening the
    // same USB instrument would otherwise find its interface still claimed.
    m_transport.reset();
    const auto parsed = parseResourceDescriptor(descriptor);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto transport = parsed->kind == ResourceDescriptor::Kind::TcpSocket ? detail::SocketTransport::open(*parsed)
                                                                         : detail::UsbTmcTransport::open(*parsed);
    if (!transport)
        return std::unexpected(transport.error());
    m_transport = std::move(*transport);
    return {};
}

std::expected<void, ErrorCode> VisaSession::close()
{
    if (!m_transport)
        return std::unexpected(ErrorCode::NotConnected);
    // Both transports close themselves in their destructors.
    m_transport.reset();
    return {};
}

std::expected<void, ErrorCode> VisaSession::clear()
{
    if (!m_transport)
        return std::unexpected(ErrorCode::NotConnected);
    return m_transport->clear();
}

std::expected<bool, ErrorCode> VisaSession::isOpen() const
{
    return m_transport && m_transport->isOpen();
}

std::expected<void, ErrorCode> VisaSession::write(std::string text)
{
    if (!m_transport)
        return std::unexpected(ErrorCode::NotConnected);
    // The line end terminates the message: "*CLS" becomes "*CLS\n", a text that already ends in
    // one is left alone.
    if (text.empty() || text.back() != '\n')
        text.push_back('\n');
    return m_transport->write(text);
}

std::expected<std::string, ErrorCode> VisaSession::query(std::string text, double timeoutSeconds)
{
    // Nothing is read if the write failed, as no reply would come. The time-out covers the read
    // alone.
    if (auto written = write(std::move(text)); !written)
        return std::unexpected(written.error());
    return m_transport->read(timeoutSeconds);
}

} // namespace sdk::visa
