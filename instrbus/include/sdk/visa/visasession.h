// One session with an instrument: USB test-and-measurement devices and raw SCPI sockets. Every call is
// synchronous and blocks until done or timed out; one caller at a time per session.
#pragma once
#include <sdk/visa/errorcode.h>

#include <expected>
#include <memory>
#include <string>

namespace sdk::visa {

class Transport;

class VisaSession
{
public:
    VisaSession();
    ~VisaSession(); // closes
    VisaSession(VisaSession&&) noexcept;
    VisaSession& operator=(VisaSession&&) noexcept;
    VisaSession(const VisaSession&) = delete;
    VisaSession& operator=(const VisaSession&) = delete;

    // Opens (again) on the descriptor; a session already open is closed first.
    std::expected<void, ErrorCode> open(std::string descriptor);
    std::expected<void, ErrorCode> close();
    // Device clear: drops what the instrument holds for us and clears halted endpoints.
    std::expected<void, ErrorCode> clear();
    std::expected<bool, ErrorCode> isOpen() const;
    // Sends one message; a missing line end is added.
    std::expected<void, ErrorCode> write(std::string text);
    // Sends a query and reads its reply within the time-out (seconds); the reply's line end is removed.
    std::expected<std::string, ErrorCode> query(std::string text, double timeoutSeconds);

private:
    std::unique_ptr<Transport> m_transport;
};

} // namespace sdk::visa
