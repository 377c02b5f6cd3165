// What a session speaks through: a USB test-and-measurement interface or a raw SCPI socket.
#pragma once
#include <sdk/visa/errorcode.h>

#include <expected>
#include <string>
#include <string_view>

namespace sdk::visa {

class Transport
{
public:
    virtual ~Transport() = default;
    virtual std::expected<void, ErrorCode> write(std::string_view message) = 0;
    // One whole reply, within the time-out (seconds).
    virtual std::expected<std::string, ErrorCode> read(double timeoutSeconds) = 0;
    virtual std::expected<void, ErrorCode> clear() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

// The longest reply a session takes; longer ones are failures rather than unbounded reads.
inline constexpr std::size_t kMaxReplyBytes = 1 << 20;

} // namespace sdk::visa
