// The extent of a Touchstone file told before it is read: its ports (from the name's "s<n>p" or a
// "[Number of Ports]" line) and the number tokens of its data lines, counted in one pass through a
// small buffer.
#include <netcalc/touchstone/touchstone.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dud {

namespace {

bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A keyword line in lower case with each run of blanks made one space.
std::string normalized(std::string_view line)
{
    std::string text;
    for (const char c : line) {
        if (isBlankByte(c)) {
            if (!text.empty() && text.back() != ' ')
                text += ' ';
        } else {
            text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

// Counts the number tokens of the data lines; keyword lines are kept whole (up to a bound) for
// the port count and the end of the network data.
class TokenCounter
{
public:
    void feed(std::string_view bytes)
    {
        for (const char c : bytes) {
            if (c == '\n') {
                endLine();
                continue;
            }
            switch (m_line) {
            case Line::Start:
                if (isBlankByte(c))
                    break;
                if (c == '!' || c == '#') {
                    m_line = Line::Skipped;
                } else if (c == '[') {
                    m_line = Line::Keyword;
                    m_keywordLength = 0;
                    keep(c);
                } else {
                    m_line = Line::Data;
                    m_inToken = true;
                    ++m_tokens;
                }
                break;
            case Line::Data:
                if (c == '!') {
                    m_line = Line::Skipped;
                } else if (isBlankByte(c)) {
                    m_inToken = false;
                } else if (!m_inToken) {
                    m_inToken = true;
                    ++m_tokens;
                }
                break;
            case Line::Keyword:
                keep(c);
                break;
            case Line::Skipped:
                break;
            }
        }
    }
    void finish() { endLine(); }

    qint64 tokens() const { return m_tokens; }
    int declaredPorts() const { return m_declaredPorts; }

private:
    enum class Line
    {
        Start,
        Data,
        Keyword,
        Skipped
    };

    void keep(char c)
    {
        if (m_keywordLength < m_keyword.size())
            m_keyword[m_keywordLength++] = c;
    }
    void endLine()
    {
        if (m_line == Line::Keyword) {
            const std::string line = normalized(std::string_view(m_keyword.data(), m_keywordLength));
            constexpr std::string_view ports = "[number of ports]";
            if (line.starts_with(ports)) {
                const long count = std::strtol(line.c_str() + ports.size(), nullptr, 10);
                if (count > 0 && count < 100000)
                    m_declaredPorts = static_cast<int>(count);
            }
        }
        m_line = Line::Start;
        m_inToken = false;
    }

    Line m_line = Line::Start;
    bool m_inToken = false;
    qint64 m_tokens = 0;
    int m_declaredPorts = -1;
    std::array<char, 256> m_keyword{};
    std::size_t m_keywordLength = 0;
};

} // namespace

std::optional<touchstone::Extent> Touchstone::extent(const QString& path)
{
#if defined(Q_OS_UNIX)
    if (path.isEmpty() || path.startsWith(u':'))
        return std::nullopt;
    const QByteArray name = QFile::encodeName(path);
    // Not blocking: a FIFO is left to the reading, which refuses it.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    struct Closer
    {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    TokenCounter counter;
    std::array<char, 64 * 1024> buffer;
    bool first = true;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        if (first) {
            first = false;
            // UTF-16 and UTF-32 text is read through a decoder; UTF-8's mark is no token.
            if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                bytes.starts_with(std::string_view("\x00\x00\xFE\xFF", 4)))
                return std::nullopt;
            if (bytes.starts_with("\xEF\xBB\xBF"))
                bytes.remove_prefix(3);
        }
        counter.feed(bytes);
    }
    counter.finish();
    const int ports = std::max(portCountFromFileName(path), counter.declaredPorts());
    if (ports <= 0)
        return std::nullopt;
    const qint64 numbersPerPoint = 1 + 2 * qint64(ports) * ports;
    return touchstone::Extent{ports, (counter.tokens() + numbersPerPoint - 1) / numbersPerPoint};
#else
    (void)path;
    return std::nullopt;
#endif
}

} // namespace dud
