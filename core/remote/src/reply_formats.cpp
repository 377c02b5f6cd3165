#include <dud/core/remote/reply_formats.h>

#include <dud/automation/iscpi_client.h>

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dud::core {

namespace {

std::span<const double> asDoubles(const QList<std::complex<double>>& values)
{
    // std::complex<double> is laid out as two doubles (real, imaginary).
    return {reinterpret_cast<const double*>(values.data()), static_cast<std::size_t>(values.size()) * 2};
}

} // namespace

void appendReal(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "+9.9100000000E+37";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "+9.9000000000E+37" : "-9.9000000000E+37";
        return;
    }
    // The "{:+13.10E}" form: the shortest text is 16 characters, so the width never pads. The
    // standard conversion rounds exactly like the format library but without its big-number
    // fallback, which every reply and every ASCII list point took.
    char text[32];
    char* begin = text + 1;
    const std::to_chars_result result =
        std::to_chars(begin, text + sizeof text, value, std::chars_format::scientific, 10);
    if (*begin != '-')
        *--begin = '+';
    for (char* c = result.ptr - 1; c > begin; --c) {
        if (*c == 'e') {
            *c = 'E';
            break;
        }
    }
    out.append(begin, result.ptr);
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
    out.reserve(values.size() * 18);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        appendReal(out, values[i]);
    }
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

std::string formatBinaryBlock(std::span<const double> values, automation::DataFormat format,
                              automation::ByteOrder byteOrder)
{
    const bool single = format == automation::DataFormat::REAL32;
    const std::size_t elementSize = single ? 4 : 8;
    const std::size_t byteCount = values.size() * elementSize;
    std::string out = binaryBlockHeader(byteCount);
    const std::size_t headerSize = out.size();
    // Most significant byte first (NORMal) is a swap on a little-endian machine; the values are
    // written in place, without clearing the room first and without a per-byte loop.
    const bool swap =
        (byteOrder == automation::ByteOrder::NORMal) == (std::endian::native == std::endian::little);
    const std::size_t total = headerSize + byteCount;
    out.resize_and_overwrite(total, [&](char* text, std::size_t) {
        char* payload = text + headerSize;
        if (single) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(values[i]));
                if (swap)
                    bits = __builtin_bswap32(bits);
                std::memcpy(payload + 4 * i, &bits, 4);
            }
        } else if (!swap) {
            std::memcpy(payload, values.data(), byteCount);
        } else {
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::uint64_t bits = __builtin_bswap64(std::bit_cast<std::uint64_t>(values[i]));
                std::memcpy(payload + 8 * i, &bits, 8);
            }
        }
        return total; // not the second argument: this library passes the capacity there
    });
    return out;
}

std::string formatBinaryBlock(const QList<std::complex<double>>& values, automation::DataFormat format,
                              automation::ByteOrder byteOrder)
{
    return formatBinaryBlock(asDoubles(values), format, byteOrder);
}

void sendRealData(automation::IScpiClient* client, std::span<const double> values)
{
    if (!client)
        return;
    const automation::DataFormatState& state = client->formatState();
    if (state.format == automation::DataFormat::ASCii)
        client->replyOwned(formatRealList(values));
    else
        client->replyOwned(formatBinaryBlock(values, state.format, state.byteOrder));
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
