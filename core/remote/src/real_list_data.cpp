#include <dud/core/remote/real_list_data.h>

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace dud::core {

namespace {

constexpr short unreadable = -220;

} // namespace

std::vector<double> decodeBinaryBlock(std::string_view bytes, const automation::DataFormatState& format)
{
    const bool single = format.format == automation::DataFormat::REAL32;
    const std::size_t elementSize = single ? 4 : 8;
    if (bytes.size() % elementSize != 0)
        throw automation::AutomationError(unreadable);
    const std::size_t count = bytes.size() / elementSize;
    const bool swap =
        (format.byteOrder == automation::ByteOrder::NORMal) == (std::endian::native == std::endian::little);
    std::vector<double> values(count);
    const char* data = bytes.data();
    if (single) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, data + 4 * i, 4);
            if (swap)
                bits = __builtin_bswap32(bits);
            values[i] = std::bit_cast<float>(bits);
        }
    } else if (!swap) {
        std::memcpy(values.data(), data, bytes.size());
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, data + 8 * i, 8);
            values[i] = std::bit_cast<double>(__builtin_bswap64(bits));
        }
    }
    return values;
}

std::vector<double> realValues(const RealListData& data, const automation::DataFormatState& format)
{
    if (data.isBlock)
        return decodeBinaryBlock(data.block, format);
    return data.numbers;
}

QList<std::complex<double>> complexValues(const std::vector<double>& values)
{
    if (values.size() % 2 != 0)
        throw automation::AutomationError(unreadable);
    QList<std::complex<double>> complex(static_cast<qsizetype>(values.size() / 2));
    std::memcpy(static_cast<void*>(complex.data()), values.data(), values.size() * sizeof(double));
    return complex;
}

} // namespace dud::core

namespace dud::automation::details {

void ScpiParameter<core::RealListData>::parse(core::RealListData& value, _scpi_t* context)
{
    const int remaining = context->paramsTotal - context->paramsRead;
    if (remaining < 0)
        throwErrorOrDefault(context, core::unreadable);
    value.numbers.reserve(static_cast<std::size_t>(remaining));
    for (int i = 0; i < remaining; ++i) {
        ParserToken token;
        if (!readParameter(context, &token, true))
            throwErrorOrDefault(context, -109);
        if (token.kind == TokenKind::DefiniteLengthBlock) {
            if (remaining != 1) {
                recordParserError(context, core::unreadable);
                throw AutomationError(core::unreadable);
            }
            value.block.assign(token.ptr, token.length);
            value.isBlock = true;
            return;
        }
        double number = 0;
        if (const std::int16_t e = tokenToDouble(token, number)) {
            recordParserError(context, e);
            throw AutomationError(e);
        }
        value.numbers.push_back(number);
    }
}

} // namespace dud::automation::details
