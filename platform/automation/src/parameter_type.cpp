/*
 * Reads the parameters of a remote command as typed C++ values. Each parse() takes its tokens from
 * the context in order, converts them and assigns the output only once the conversion has
 * succeeded. A failure leaves as an AutomationError, which ends the reading of that command.
 */
#include <dud/automation/parameter_type.h>

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_numbers.h>
#include <dud/automation/scpi_rules.h>

#include <cmath>
#include <limits>

namespace dud::automation {

namespace {

// Recorded before the throw: when the command runner catches the error, recordCommandError() finds
// the same code pending and does not queue it twice.
[[noreturn]] void fail(_scpi_t* context, std::int16_t code)
{
    recordParserError(context, code);
    throw AutomationError(code);
}

ParserToken readMandatory(_scpi_t* context)
{
    ParserToken token;
    // -109 (missing parameter) is the fallback when no parameter could be read.
    if (!readParameter(context, &token, true))
        throwErrorOrDefault(context, -109);
    return token;
}

double readDouble(_scpi_t* context, NumberQuantity quantity = NumberQuantity::Any)
{
    const ParserToken token = readMandatory(context);
    double value = 0;
    if (const std::int16_t e = tokenToDouble(token, value, quantity))
        fail(context, e);
    return value;
}

int readInt(_scpi_t* context)
{
    const ParserToken token = readMandatory(context);
    std::int32_t value = 0;
    if (const std::int16_t e = tokenToInt32(token, value))
        fail(context, e);
    return value;
}

} // namespace

void ParameterType<bool>::parse(bool& value, _scpi_t* context)
{
    const ParserToken token = readMandatory(context);
    if (const std::int16_t e = tokenToBool(token, value))
        fail(context, e);
}

void ParameterType<int>::parse(int& value, _scpi_t* context)
{
    value = readInt(context);
}

void ParameterType<double>::parse(double& value, _scpi_t* context)
{
    // A setting takes a number: NAN, INF and NINF are data out of range, and a unit must name
    // what the command sets (a power in hertz is refused, not read as a power).
    const double number =
        readDouble(context, context->pattern ? quantityOfPattern(context->pattern) : NumberQuantity::Any);
    if (!std::isfinite(number))
        fail(context, -222);
    value = number;
}

void ParameterType<std::string>::parse(std::string& value, _scpi_t* context)
{
    const ParserToken token = readMandatory(context);
    if (token.kind == TokenKind::SingleQuotedString || token.kind == TokenKind::DoubleQuotedString) {
        // A doubled quote inside stands for one.
        const char quote = token.ptr[0];
        std::string text;
        text.reserve(token.length);
        // The token still has its outer quotes, so the loop runs from 1 to length - 2. The inner
        // text a""b gives a"b: the first quote is kept and the second skipped.
        for (std::size_t i = 1; i + 1 < token.length; ++i) {
            text.push_back(token.ptr[i]);
            if (token.ptr[i] == quote)
                ++i;
        }
        value = std::move(text);
        return;
    }
    // An unquoted word is taken as it stands, without a change of case.
    if (token.kind == TokenKind::CharacterData) {
        value.assign(token.ptr, token.length);
        return;
    }
    fail(context, -104);
}

void ParameterType<QString>::parse(QString& value, _scpi_t* context)
{
    std::string text;
    ParameterType<std::string>::parse(text, context);
    value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ParameterType<IndexValue>::parse(IndexValue& value, _scpi_t* context)
{
    const int number = readInt(context);
    // The smallest int has no predecessor, so number - 1 would overflow. Otherwise 1 becomes 0,
    // and 0 becomes -1 without an error here.
    if (number == std::numeric_limits<int>::min())
        fail(context, -222);
    value.value = number - 1;
}

void ParameterType<std::complex<double>>::parse(std::complex<double>& value, _scpi_t* context)
{
    // Two separate parameters, real part first. Both are read before value changes, so a bad
    // second one leaves it untouched.
    const double re = readDouble(context);
    const double im = readDouble(context);
    value = {re, im};
}

} // namespace dud::automation
