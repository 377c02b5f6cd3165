#include <dud/core/remote/reply_formats.h>

#include <dud/automation/iscpi_client.h>
#include <dud/utils/decimalformat.h>

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dud::core {

namespace {

// The longest text of one real: sign, 11 digits with the point, "E", sign and three digits; the
// shortest has two digits of exponent.
constexpr std::size_t maxRealLength = 18;
constexpr std::size_t minRealLength = 16;

std::span<const double> asDoubles(const QList<std::complex<double>>& values)
{
    // std::complex<double> is laid out as two doubles (real, imaginary).
    return {reinterpret_cast<const double*>(values.data()), static_cast<std::size_t>(values.size()) * 2};
}

} // namespace

namespace {

// The room one real takes at most while it is written: its sign, then whatever the digits'
// writer may be handed.
constexpr std::size_t realRoom = 1 + utils::decimal::maximumScientificLength;

// Writes one real in the "{:+13.10E}" form at `out` (realRoom bytes of room) and returns its end.
// The shortest text is 16 characters, so the width never pads. The digits are those of the
// standard conversion, which rounds exactly like the format library; the sign is always
// written, "-" for negative zero as well.
char* writeReal(char* out, double value)
{
    if (std::isnan(value) || std::isinf(value)) {
        const std::string_view text = std::isnan(value) ? std::string_view("+9.9100000000E+37")
                                      : value > 0       ? std::string_view("+9.9000000000E+37")
                                                        : std::string_view("-9.9000000000E+37");
        return std::copy(text.begin(), text.end(), out);
    }
    *out = std::signbit(value) ? '-' : '+';
    return utils::decimal::writeScientific<10>(out + 1, std::fabs(value));
}

// Values first to last - 1 of the list, each after a comma but the list's first, written
// straight into the string's room. The number writer's common way is inlined into the loop (its
// rare ways stay out of line): a call per number was a fifth of the list's time.
[[gnu::flatten]] void appendRealRange(std::string& out, RealRun values, std::size_t first, std::size_t last)
{
    if (first >= last)
        return;
    const std::size_t start = out.size();
    // Room for every value at its longest, and for the last one's writing room.
    const std::size_t room = start + (last - first) * (maxRealLength + 1) + realRoom;
    out.resize_and_overwrite(room, [&](char* text, std::size_t) {
        char* p = text + start;
        for (std::size_t k = first; k < last; ++k) {
            if (k > 0)
                *p++ = ',';
            p = writeReal(p, values[k]);
        }
        return static_cast<std::size_t>(p - text);
    });
}

} // namespace

void appendReal(std::string& out, double value)
{
    char text[realRoom];
    out.append(text, writeReal(text, value));
}

std::string formatReal(double value)
{
    std::string out;
    appendReal(out, value);
    return out;
}

std::string formatInteger(std::int32_t value)
{
    return fmt::format("{:d}", value);
}

std::string formatInteger(bool value)
{
    return value ? "1" : "0";
}

std::string formatRealList(std::span<const double> values)
{
    std::string out;
    appendRealRange(out, values, 0, values.size());
    return out;
}

std::string formatComplexList(const QList<std::complex<double>>& values)
{
    return formatRealList(asDoubles(values));
}

std::string binaryBlockHeader(std::size_t byteCount)
{
    const std::string count = fmt::format("{:08d}", byteCount);
    return fmt::format("#{}{}", count.size(), count);
}

RealListSource::RealListSource(RealRun values) : m_values(values) {}

bool RealListSource::appendNext(std::string& out, std::size_t size)
{
    // As many values as make at least `size` bytes.
    const std::size_t wanted = size / (minRealLength + 1) + 1;
    const std::size_t last = m_values.count - m_next > wanted ? m_next + wanted : m_values.count;
    appendRealRange(out, m_values, m_next, last);
    m_next = last;
    return m_next < m_values.count;
}

BinaryBlockSource::BinaryBlockSource(RealRun values, automation::DataFormat format,
                                     automation::ByteOrder byteOrder)
    : m_values(values), m_elementSize(format == automation::DataFormat::REAL32 ? 4 : 8),
      // Most significant byte first (NORMal) is a swap on a little-endian machine.
      m_swap((byteOrder == automation::ByteOrder::NORMal) == (std::endian::native == std::endian::little)),
      m_header(binaryBlockHeader(values.count * m_elementSize))
{}

std::size_t BinaryBlockSource::totalSize() const
{
    return m_header.size() + m_values.count * m_elementSize;
}

bool BinaryBlockSource::appendNext(std::string& out, std::size_t)
{
    // The whole block in one piece: its bytes are made much faster than a socket takes them, and
    // one send of all of them keeps the reader going where several pieces would make it wait.
    const std::size_t size = std::string::npos;
    if (!m_headerDone) {
        out += m_header;
        m_headerDone = true;
    }
    const std::size_t count =
        std::min(m_values.count - m_next, std::max<std::size_t>(size / m_elementSize, 1));
    if (count == 0)
        return false; // an empty block is its header alone; an empty run may have no storage at all
    const RealRun values(m_values.first + m_next * m_values.stride, count, m_values.stride);
    const std::size_t start = out.size();
    const std::size_t total = start + count * m_elementSize;
    // The values are written in place, without clearing the room first.
    out.resize_and_overwrite(total, [&](char* text, std::size_t) {
        char* payload = text + start;
        if (m_elementSize == 4) {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(values[i]));
                if (m_swap)
                    bits = __builtin_bswap32(bits);
                std::memcpy(payload + 4 * i, &bits, 4);
            }
        } else if (!m_swap && values.contiguous()) {
            std::memcpy(payload, values.first, count * 8);
        } else if (!m_swap) {
            for (std::size_t i = 0; i < count; ++i)
                std::memcpy(payload + 8 * i, &values.first[i * values.stride], 8);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint64_t bits = __builtin_bswap64(std::bit_cast<std::uint64_t>(values[i]));
                std::memcpy(payload + 8 * i, &bits, 8);
            }
        }
        return total; // not the second argument: this library passes the capacity there
    });
    m_next += count;
    return m_next < m_values.count;
}

std::string formatBinaryBlock(std::span<const double> values, automation::DataFormat format,
                              automation::ByteOrder byteOrder)
{
    BinaryBlockSource source(values, format, byteOrder);
    std::string out;
    out.reserve(source.totalSize());
    while (source.appendNext(out, std::string::npos)) {
    }
    return out;
}

std::string formatBinaryBlock(const QList<std::complex<double>>& values, automation::DataFormat format,
                              automation::ByteOrder byteOrder)
{
    return formatBinaryBlock(asDoubles(values), format, byteOrder);
}

void sendRealData(automation::IScpiClient* client, RealRun values)
{
    if (!client)
        return;
    const automation::DataFormatState& state = client->formatState();
    if (state.format == automation::DataFormat::ASCii) {
        RealListSource source(values);
        client->replyFrom(source);
    } else {
        BinaryBlockSource source(values, state.format, state.byteOrder);
        client->replyFrom(source);
    }
}

void sendComplexData(automation::IScpiClient* client, const QList<std::complex<double>>& values)
{
    sendRealData(client, asDoubles(values));
}

std::string quotedScpiString(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    quoted.push_back('"');
    return quoted;
}

std::string quotedScpiString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return quotedScpiString(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace dud::core
