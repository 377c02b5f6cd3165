// Splitting received bytes into program messages (at LF, outside definite-length blocks) and
// messages into program message units (at ";", outside quoted strings and blocks). Free of Qt.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dud::automation {

// Finds the end of the next program message in a growing buffer without rescanning what it has
// seen. A definite-length block counts as binary data (it may hold LF) when its byte count is
// at most the largest message length; a LF inside a quoted string ends the message.
class MessageScanner
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit MessageScanner(std::size_t maxMessageLength) : m_maxLength(maxMessageLength) {}

    // Position of the LF that ends the message starting at buffer[0], or npos when more bytes
    // are needed. `buffer` must start with the same bytes as at the previous call.
    std::size_t findEnd(std::string_view buffer);
    // Forgets the scan state; call after the message has been removed from the buffer.
    void reset();
    std::size_t maxMessageLength() const { return m_maxLength; }

private:
    std::size_t m_maxLength;
    std::size_t m_position = 0;
    char m_quote = 0;
    std::size_t m_blockRemaining = 0;
};

struct ProgramUnit
{
    std::string_view header;
    std::string_view parameters;
};

// Splits one message (without its LF) into units; empty units are left out. A trailing CR is
// ignored.
std::vector<ProgramUnit> splitProgramMessage(std::string_view message);
// The same into a vector whose storage is reused.
void splitProgramMessage(std::string_view message, std::vector<ProgramUnit>& units);

} // namespace dud::automation
