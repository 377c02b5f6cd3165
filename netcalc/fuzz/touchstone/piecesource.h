// A byte source for tests of the Touchstone parser core: gives a text at most `piece` bytes a
// call; with random access, as a regular file, also at any offset (and then helper threads may
// read the later parts of a network).
#pragma once

#include "touchstoneparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dud::touchstone::testsupport {

using parser::ByteSource;

class PieceSource : public ByteSource
{
public:
    PieceSource(std::string_view text, std::size_t piece, bool randomAccess = false)
        : m_all(text), m_text(text), m_piece(piece), m_randomAccess(randomAccess)
    {}

    std::size_t read(char* buffer, std::size_t size) override
    {
        const std::size_t count = std::min({size, m_piece, m_text.size()});
        std::memcpy(buffer, m_text.data(), count);
        m_text.remove_prefix(count);
        return count;
    }
    bool randomAccess() const override { return m_randomAccess; }
    std::size_t readAt(std::uint64_t offset, char* buffer, std::size_t size) override
    {
        if (!m_randomAccess || offset >= m_all.size())
            return 0;
        const std::size_t count = std::min({size, m_piece, m_all.size() - static_cast<std::size_t>(offset)});
        std::memcpy(buffer, m_all.data() + offset, count);
        return count;
    }
    bool seek(std::uint64_t offset) override
    {
        if (!m_randomAccess || offset > m_all.size())
            return false;
        m_text = m_all.substr(static_cast<std::size_t>(offset));
        return true;
    }

private:
    std::string_view m_all;
    std::string_view m_text;
    std::size_t m_piece;
    bool m_randomAccess;
};

} // namespace dud::touchstone::testsupport
