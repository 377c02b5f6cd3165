// A raw SCPI socket: newline-terminated messages over TCP.
#pragma once
#include "transport.h"

#include <sdk/visa/resourcedescriptor.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <memory>

namespace sdk::visa::detail {

class SocketTransport final : public Transport
{
public:
    static std::expected<std::unique_ptr<Transport>, ErrorCode> open(const ResourceDescriptor& descriptor);
    ~SocketTransport() override;

    std::expected<void, ErrorCode> write(std::string_view message) override;
    std::expected<std::string, ErrorCode> read(double timeoutSeconds) override;
    std::expected<void, ErrorCode> clear() override;
    bool isOpen() const override;
    void close() override;

private:
    SocketTransport();
    // Runs the context until the operation started before ends or the time-out passes (then cancels it).
    bool runFor(std::chrono::milliseconds timeout, const bool& done);

    asio::io_context m_context;
    asio::ip::tcp::socket m_socket;
    std::string m_pending; // bytes read past the last reply's line end
};

} // namespace sdk::visa::detail
