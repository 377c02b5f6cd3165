#include <dud/core/remote/real_list_data.h>

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace dud::core {

namespace {

constexpr short unreadable = -220;

} // namespace

namespace {

// Decodes `count` reals of the block into `out`.
void decodeInto(double* out, std::size_t count, std::string_view bytes,
                const automation::DataFormatState& format)
{
    const bool swap =
        (format.byteOrder == automation::ByteOrder::NORMal) == (std::endian::native == std::endian::little);
    const char* data = bytes.data();
    if (format.format == automation::DataFormat::REAL32) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, data + 4 * i, 4);
            if (swap)
                bits = __builtin_bswap32(bits);
            out[i] = std::bit_cast<float>(bits);
        }
    } else if (!swap) {
        std::memcpy(out, data, 8 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, data + 8 * i, 8);
            out[i] = std::bit_cast<double>(__builtin_bswap64(bits));
        }
    }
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

QList<std::complex<double>> complexValues(const RealListData& data, const automation::DataFormatState& format)
{
    const std::size_t count = data.isBlock ? realCount(data.block, format) : data.numbers.size();
    if (count % 2 != 0)
        throw automation::AutomationError(unreadable);
    // std::complex<double> is laid out as two doubles (real, imaginary).
    QList<std::complex<double>> values(static_cast<qsizetype>(count / 2));
    auto* out = reinterpret_cast<double*>(values.data());
    if (data.isBlock)
        decodeInto(out, count, data.block, format);
    else
        std::memcpy(out, data.numbers.data(), count * sizeof(double));
    return values;
}

} // namespace dud::core

namespace dud::automation::details {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A plain decimal number ([sign] digits [. digits] [E [sign] digits]) followed by blanks and a
// comma or the end, read in place; false for anything else, which the general reader then takes
// with its own rules and errors (suffixes, keywords, based numbers, out-of-range values).
bool readPlainNumber(_scpi_t* context, double& value)
{
    LexerState& s = context->lexer;
    const char* p = s.position;
    const char* end = s.end();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (context->paramsRead > 0) {
        if (p >= end || *p != ',')
            return false;
        ++p;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    }
    const char* start = p < end && *p == '+' ? p + 1 : p;
    const char* digits = start < end && *start == '-' ? start + 1 : start;
    if (digits >= end || !(isDigit(*digits) || (*digits == '.' && digits + 1 < end && isDigit(digits[1]))))
        return false;
    double v = 0;
    const std::from_chars_result r = std::from_chars(start, end, v);
    if (r.ec != std::errc())
        return false;
    const char* q = r.ptr;
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    if (q < end && *q != ',')
        return false;
    value = v;
    s.position = q;
    ++context->paramsRead;
    return true;
}

// Whether a plain number (readPlainNumber) starts at the cursor and has no second sign, which the
// lexer would not take for a number.
bool readSingleSignedNumber(_scpi_t* context, double& value)
{
    const LexerState& s = context->lexer;
    const char* p = s.position;
    while (p < s.end() && (*p == ' ' || *p == '\t' || *p == ','))
        ++p;
    if (p + 1 < s.end() && (*p == '+' || *p == '-') && (p[1] == '+' || p[1] == '-'))
        return false;
    return readPlainNumber(context, value);
}

// Reads numbers while they are plain numbers with a single sign; every number read is then one
// parameter to countParameters as well, ending where it ends.
void readPlainNumbers(_scpi_t* context, std::vector<double>& numbers)
{
    double first = 0;
    if (!readSingleSignedNumber(context, first))
        return;
    // Each number after the first follows a comma: room for all of them at most.
    const std::string_view rest(context->lexer.position, context->lexer.remaining());
    numbers.resize(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ',')) + 1);
    numbers[0] = first;
    std::size_t count = 1;
    while (count < numbers.size() && readSingleSignedNumber(context, numbers[count]))
        ++count;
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
