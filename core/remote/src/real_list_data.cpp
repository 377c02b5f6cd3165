#include <dud/core/remote/real_list_data.h>

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>
#include <dud/utils/decimalscan.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace dud::core {

namespace {

constexpr short unreadable = -220;

} // namespace

namespace {

// Whether the bits of a double are those of an infinity or a non-number: its exponent bits are
// all ones.
bool nonFiniteBits(std::uint64_t bits)
{
    constexpr std::uint64_t exponentBits = 0x7FF0000000000000;
    return (bits & exponentBits) == exponentBits;
}

// The 8-byte reals of the block into `out`, reversing the bytes of each where `swap`; returns
// whether every one is finite.
bool decodeDoubles(double* out, std::size_t count, const char* data, bool swap)
{
    bool nonFinite = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, data + 8 * i, 8);
        if (swap)
            bits = __builtin_bswap64(bits);
        nonFinite |= nonFiniteBits(bits);
        out[i] = std::bit_cast<double>(bits);
    }
    return !nonFinite;
}

// Decodes `count` reals of the block into `out`; returns whether every one is finite, found in
// the same pass.
bool decodeInto(double* out, std::size_t count, std::string_view bytes,
                const automation::DataFormatState& format)
{
    const bool swap =
        (format.byteOrder == automation::ByteOrder::NORMal) == (std::endian::native == std::endian::little);
    const char* data = bytes.data();
    if (format.format == automation::DataFormat::REAL32) {
        bool nonFinite = false;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, data + 4 * i, 4);
            if (swap)
                bits = __builtin_bswap32(bits);
            nonFinite |= (bits & 0x7F800000) == 0x7F800000;
            out[i] = std::bit_cast<float>(bits);
        }
        return !nonFinite;
    }
    return decodeDoubles(out, count, data, swap);
}

// Copies the numbers; returns whether every one is finite.
bool copyInto(double* out, const std::vector<double>& numbers)
{
    bool nonFinite = false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        nonFinite |= nonFiniteBits(std::bit_cast<std::uint64_t>(numbers[i]));
        out[i] = numbers[i];
    }
    return !nonFinite;
}

// The number of reals the block holds: -220 unless a whole number.
std::size_t realCount(std::string_view bytes, const automation::DataFormatState& format)
{
    const std::size_t elementSize = format.format == automation::DataFormat::REAL32 ? 4 : 8;
    if (bytes.size() % elementSize != 0)
        throw automation::AutomationError(unreadable);
    return bytes.size() / elementSize;
}

} // namespace

std::vector<double> decodeBinaryBlock(std::string_view bytes, const automation::DataFormatState& format)
{
    std::vector<double> values(realCount(bytes, format));
    decodeInto(values.data(), values.size(), bytes, format);
    return values;
}

std::vector<double> realValues(const RealListData& data, const automation::DataFormatState& format)
{
    if (data.isBlock)
        return decodeBinaryBlock(data.block, format);
    return data.numbers;
}

QList<std::complex<double>> complexValues(const RealListData& data, const automation::DataFormatState& format,
                                          bool* finite)
{
    const std::size_t count = data.isBlock ? realCount(data.block, format) : data.numbers.size();
    if (count % 2 != 0)
        throw automation::AutomationError(unreadable);
    // std::complex<double> is laid out as two doubles (real, imaginary).
    QList<std::complex<double>> values(static_cast<qsizetype>(count / 2));
    auto* out = reinterpret_cast<double*>(values.data());
    const bool allFinite = data.isBlock ? decodeInto(out, count, data.block, format) : copyInto(out, data.numbers);
    if (finite)
        *finite = allFinite;
    return values;
}

} // namespace dud::core

namespace dud::automation::details {

namespace {

using utils::decimal::isDigit;

// The fixed form "d.ddddddddddE±dd" after an optional "-" (eleven digits: the form of this
// server's lists and of "%+.10E"), read at fixed offsets into the same double as the general
// reading, as its eleven digits and small exponent need one exact operation; nullptr for any
// other text.
const char* scanElevenDigitForm(const char* p, const char* end, double& value)
{
    const bool negative = *p == '-';
    const char* q = p + (negative ? 1 : 0);
    if (end - q < 16 || !isDigit(q[0]) || q[1] != '.' || !isDigit(q[10]) || !isDigit(q[11]) ||
        (q[12] != 'E' && q[12] != 'e') || (q[13] != '+' && q[13] != '-') || !isDigit(q[14]) || !isDigit(q[15]) ||
        (end - q > 16 && isDigit(q[16])))
        return nullptr;
    const std::uint64_t eight = utils::decimal::loadEight(q + 2);
    if (!utils::decimal::areEightDigits(eight))
        return nullptr;
    const std::uint64_t mantissa =
        (static_cast<std::uint64_t>(q[0] - '0') * 100000000 + utils::decimal::parseEightDigits(eight)) * 100 +
        static_cast<std::uint64_t>((q[10] - '0') * 10 + (q[11] - '0'));
    const int written = (q[14] - '0') * 10 + (q[15] - '0');
    const int exponent = (q[13] == '-' ? -written : written) - 10;
    if (exponent < -22 || exponent > 22)
        return nullptr;
    const double m = static_cast<double>(mantissa);
    const double magnitude = exponent < 0 ? m / utils::decimal::exactPowersOfTen[-exponent]
                                          : m * utils::decimal::exactPowersOfTen[exponent];
    value = negative ? -magnitude : magnitude;
    return q + 16;
}

// A plain decimal number ([sign] digits [. digits] [E [sign] digits]) at p, after blanks and,
// where `afterComma`, a comma, and followed by blanks and a comma or the end: returns where the
// blanks after it end. Nullptr for anything else, which the general reader then takes with its
// own rules and errors (suffixes, keywords, based numbers, out-of-range values, and "+-" signs,
// which the lexer does not take for a number).
const char* scanPlainNumber(const char* p, const char* end, bool afterComma, double& value)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (afterComma) {
        if (p >= end || *p != ',')
            return nullptr;
        ++p;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    const char* start = p < end && *p == '+' ? p + 1 : p;
    const bool negative = start < end && *start == '-';
    const char* digits = negative ? start + 1 : start;
    if (digits >= end || !(isDigit(*digits) || (*digits == '.' && digits + 1 < end && isDigit(digits[1]))))
        return nullptr;
    if (negative && start != p)
        return nullptr;
    double v = 0;
    bool exact = true;
    const char* q = scanElevenDigitForm(start, end, v);
    if (!q)
        q = utils::decimal::scanDecimal(start, end, v, exact);
    if (!exact) {
        const std::from_chars_result r = std::from_chars(start, end, v);
        if (r.ec != std::errc())
            return nullptr;
        q = r.ptr;
    }
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    if (q < end && *q != ',')
        return nullptr;
    value = v;
    return q;
}

// A plain number at the cursor (scanPlainNumber), read as the next parameter.
bool readPlainNumber(_scpi_t* context, double& value)
{
    LexerState& s = context->lexer;
    const char* q = scanPlainNumber(s.position, s.end(), context->paramsRead > 0, value);
    if (!q)
        return false;
    s.position = q;
    ++context->paramsRead;
    return true;
}

std::size_t countCommas(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ','));
}

// Lists from this many bytes on are read in pieces, as tasks of the global thread pool.
constexpr std::size_t piecedListSize = 64 * 1024;

// Where reading plain numbers from one comma to the next stopped: after `count` numbers, at
// `stop`, which is the piece's end when every number was plain.
struct PieceRead
{
    std::size_t count = 0;
    const char* stop = nullptr;
};

// Reads plain numbers after the first one in pieces that begin at commas. A piece is read as the
// single pass would read it on arriving at its comma, so the numbers up to the first piece that
// stops early are the ones the single pass reads; later pieces are dropped.
std::size_t readPlainNumbersInPieces(const char* begin, const char* end, std::vector<double>& numbers,
                                     const char*& stop)
{
    const std::size_t size = static_cast<std::size_t>(end - begin);
    const auto threads = static_cast<std::size_t>(std::max(QThreadPool::globalInstance()->maxThreadCount(), 1));
    const std::size_t pieceCount = std::min(std::max<std::size_t>(threads, 4), size / (piecedListSize / 4));
    const std::string_view text(begin, size);
    std::vector<const char*> bounds(pieceCount + 1, end);
    std::vector<std::size_t> firstIndex(pieceCount + 1, 1);
    bounds[0] = begin;
    for (std::size_t k = 1; k < pieceCount; ++k) {
        const std::size_t from = std::max(k * size / pieceCount, static_cast<std::size_t>(bounds[k - 1] - begin));
        const std::size_t comma = text.find(',', from);
        bounds[k] = comma == std::string_view::npos ? end : begin + comma;
    }
    for (std::size_t k = 0; k < pieceCount; ++k)
        firstIndex[k + 1] =
            firstIndex[k] + countCommas({bounds[k], static_cast<std::size_t>(bounds[k + 1] - bounds[k])});
    numbers.resize(firstIndex[pieceCount]);
    std::vector<PieceRead> reads(pieceCount);
    std::vector<std::size_t> pieces(pieceCount);
    std::iota(pieces.begin(), pieces.end(), std::size_t{0});
    // The calling thread reads pieces as well, so the list is read however busy the pool is.
    QtConcurrent::blockingMap(pieces, [&](std::size_t k) {
        const char* p = bounds[k];
        std::size_t i = firstIndex[k];
        while (p < bounds[k + 1] && i < firstIndex[k + 1]) {
            const char* q = scanPlainNumber(p, bounds[k + 1], true, numbers[i]);
            if (!q)
                break;
            p = q;
            ++i;
        }
        reads[k] = {i - firstIndex[k], p};
    });
    std::size_t count = 1;
    stop = begin;
    for (std::size_t k = 0; k < pieceCount; ++k) {
        count += reads[k].count;
        stop = reads[k].stop;
        if (stop != bounds[k + 1])
            break;
    }
    return count;
}

// Reads numbers while they are plain numbers; every number read is then one parameter to
// countParameters as well, ending where it ends.
void readPlainNumbers(_scpi_t* context, std::vector<double>& numbers)
{
    double first = 0;
    if (!readPlainNumber(context, first))
        return;
    LexerState& s = context->lexer;
    std::size_t count = 1;
    if (s.remaining() >= piecedListSize) {
        const char* stop = nullptr;
        count = readPlainNumbersInPieces(s.position, s.end(), numbers, stop);
        s.position = stop;
        context->paramsRead += static_cast<int>(count - 1);
    } else {
        // Each number after the first follows a comma: room for all of them at most.
        numbers.resize(countCommas({s.position, s.remaining()}) + 1);
        while (count < numbers.size() && readPlainNumber(context, numbers[count]))
            ++count;
    }
    numbers[0] = first;
    numbers.resize(count);
}

// Reads parameters `from` to `remaining` of the list into value.numbers, sized for all of them, or
// a single block.
void readListFrom(core::RealListData& value, _scpi_t* context, int remaining, int from)
{
    double* out = value.numbers.data();
    for (int i = from; i < remaining; ++i) {
        if (readPlainNumber(context, out[i]))
            continue;
        ParserToken token;
        if (!readParameter(context, &token, true))
            throwErrorOrDefault(context, -109);
        if (token.kind == TokenKind::DefiniteLengthBlock) {
            if (remaining != 1) {
                recordParserError(context, core::unreadable);
                throw AutomationError(core::unreadable);
            }
            value.numbers.clear();
            value.block = std::string_view(token.ptr, token.length);
            value.isBlock = true;
            return;
        }
        if (const std::int16_t e = tokenToDouble(token, out[i])) {
            recordParserError(context, e);
            throw AutomationError(e);
        }
    }
}

} // namespace

void ScpiParameter<core::RealListData>::parse(core::RealListData& value, _scpi_t* context)
{
    const int first = context->paramsRead;
    int read = 0;
    if (context->paramsTotal == uncountedParameters) {
        // A list of plain numbers up to the end is read in one pass, and its count is then known
        // without lexing it first. Anything else is counted and read from where they end.
        readPlainNumbers(context, value.numbers);
        LexerState& s = context->lexer;
        while (s.position < s.end() && (*s.position == ' ' || *s.position == '\t'))
            ++s.position;
        if (s.position == s.end()) {
            context->paramsTotal = context->paramsRead;
            return;
        }
        read = context->paramsRead - first;
    }
    const int remaining = parameterCount(context) - first;
    if (remaining < 0)
        throwErrorOrDefault(context, core::unreadable);
    value.numbers.resize(static_cast<std::size_t>(std::max(remaining, read)));
    readListFrom(value, context, remaining, read);
}

} // namespace dud::automation::details
