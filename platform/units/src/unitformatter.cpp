/*
 * Turns numbers into text with an SI prefix and unit, and such text back into numbers, through
 * to_chars and from_chars so that the locale plays no part. Formatting picks an exponent that is a
 * multiple of three, scales the value to a mantissa, and reads the written digits back to see
 * whether rounding added a digit. Parsing takes the number off the front and matches the rest
 * against prefixes and unit texts. valueFromString() joins both halves: it parses, then rounds
 * with the same digit count as normalize(). The unit texts serve formatting, parsing and the
 * validator pattern alike, so changing one changes all three.
 */
#include <dud/units/unitformatter.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace dud::units {

namespace {

// Both limits are tied to the prefix table: (12 + 15) / 3 + 1 = 10 entries. A wider range needs
// new entries there and in prefixExponent().
constexpr int minExponent = -15;
constexpr int maxExponent = 12;
// Largest number of digits after the point that formatting writes.
constexpr int maxDecimals = 30;

// Ordered by rising exponent in steps of three; the empty sixth entry stands for exponent 0.
const std::array<QString, 10>& prefixes()
{
    static const std::array<QString, 10> table{
        QStringLiteral("f"), QStringLiteral("p"), QStringLiteral("n"), QStringLiteral("\u00b5"), QStringLiteral("m"),
        QString(),           QStringLiteral("k"), QStringLiteral("M"), QStringLiteral("G"),      QStringLiteral("T"),
    };
    return table;
}

// The exponent must be a multiple of three within the limits, as there is no check here: -6 gives
// index 3 (micro) and 9 gives index 8 (G).
QString prefixFor(int exponent)
{
    return prefixes()[static_cast<std::size_t>((exponent - minExponent) / 3)];
}

// Exponent of a prefix character, or no value.
std::optional<int> prefixExponent(QChar c)
{
    switch (c.unicode()) {
    case u'f': return -15;
    case u'p': return -12;
    case u'n': return -9;
    // Three spellings of micro are read, while formatting writes only U+00B5.
    case u'u':
    case 0x00b5: // micro sign
    case 0x03bc: // Greek mu
        return -6;
    case u'm': return -3;
    case u'k': return 3;
    case u'M': return 6;
    case u'G': return 9;
    case u'T': return 12;
    default: return std::nullopt;
    }
}

// Logarithmic, angular, affine and imperial scales do not combine with SI prefixes.
bool takesPrefix(UnitType unit)
{
    // Only formatting asks this. parse() does not, so "1 kdB" still reads as 1000. A unit added to
    // the enumeration takes prefixes unless it is listed here.
    switch (unit) {
    case UnitType::Decibel:
    case UnitType::DecibelMilliwatt:
    case UnitType::DecibelPerMeter:
    case UnitType::DbPerGigahertz:
    case UnitType::Degree:
    case UnitType::Celsius:
    case UnitType::Fahrenheit:
    case UnitType::Feet:
    case UnitType::Inch:
        return false;
    default:
        return true;
    }
}

double powerOfTen(int exponent)
{
    // Exact for the engineering exponents used here, unlike std::pow on some libms.
    static constexpr std::array<double, 23> table{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int magnitude = std::abs(exponent);
    const double p = magnitude < static_cast<int>(table.size()) ? table[static_cast<std::size_t>(magnitude)]
                                                                 : std::pow(10.0, magnitude);
    // Negative powers of ten have no exact double. The callers here therefore pass the positive
    // exponent and swap multiplication for division.
    return exponent < 0 ? 1.0 / p : p;
}

double scaled(double value, int exponent)
{
    // Dividing by 1e-6 is exact-er as a multiplication by 1e6.
    return exponent < 0 ? value * powerOfTen(-exponent) : value / powerOfTen(exponent);
}

// Digits after the point that give `precision` significant digits without dropping integer digits.
int significantDecimals(double magnitude, int precision)
{
    // log10(0) is minus infinity and cannot be cast to int, so zero counts as one integer digit:
    // precision 4 gives three decimals.
    if (magnitude == 0.0)
        return std::clamp(precision - 1, 0, maxDecimals);
    // The count of integer digits, zero or negative below 1. With precision 4, 123.4 has 3 and
    // gets one decimal, while 0.02 has -1 and gets five (0.02000). The clamp at 0 keeps all
    // integer digits of 123456.
    const int leading = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    return std::clamp(precision - leading, 0, maxDecimals);
}

std::string fixed(double value, int decimals)
{
    // Large enough for any double: a sign, 309 integer digits, the point and maxDecimals digits
    // make 341.
    std::array<char, 512> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                decimals);
    if (result.ec != std::errc())
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Gives the value of the digits as written, after rounding; it stays 0 if they cannot be read.
double readBack(const std::string& text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

void stripTrailingZeros(std::string& text)
{
    // Without a point the zeros belong to the integer, and "1500" must not become "15".
    const auto point = text.find('.');
    if (point == std::string::npos)
        return;
    // The search stops at the point at the latest. "1.500" becomes "1.5", and "10.00" loses the
    // point as well and becomes "10".
    const auto last = text.find_last_not_of('0');
    text.erase(last == point ? point : last + 1);
}

bool isUnitText(QStringView text)
{
    // Starts at 1 because Plain has an empty text. The walk relies on the codes having no gaps.
    for (int code = 1; isKnownUnitType(code); ++code) {
        if (text.compare(UnitFormatter::unitToString(static_cast<UnitType>(code)), Qt::CaseSensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

UnitFormatter::UnitFormatter(QObject* parent)
    : QObject(parent)
{}

QString UnitFormatter::normalize(double value, UnitType unit, int precision, FormatTypes flags)
{
    // NaN and infinities leave before the logarithm below, whose result could not be cast to int
    // for them. parse() does not read these texts back.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("\u221e") : QStringLiteral("-\u221e");

    precision = std::clamp(precision, 0, maxDecimals);
    const bool fixedPrecision = flags.testFlag(FixedPrecision);
    const bool usePrefix = !flags.testFlag(WithoutPrefix) && takesPrefix(unit);

    int exponent = 0;
    if (usePrefix && value != 0.0) {
        // floor, not truncation, keeps the mantissa at 1 or above for small values: 0.000123 has
        // log10 -3.91, a third of it is -1.30, so the exponent is -6 and the mantissa 123. After
        // the clamp, 1e-18 shows as 0.001 f and 5e15 as 5000 T.
        exponent = static_cast<int>(std::floor(std::log10(std::abs(value)) / 3.0)) * 3;
        exponent = std::clamp(exponent, minExponent, maxExponent);
    }

    std::string number;
    // Runs at most twice: after a step to the next prefix the mantissa is just below 1 and cannot
    // round to 1000 again.
    for (;;) {
        const double mantissa = scaled(value, exponent);
        int decimals = fixedPrecision ? precision : significantDecimals(std::abs(mantissa), precision);
        number = fixed(mantissa, decimals);
        double rounded = std::abs(readBack(number));
        // 999.96 rounds to 1000.0: move on to the next prefix.
        if (usePrefix && rounded >= 1000.0 && exponent < maxExponent && std::abs(mantissa) < 1000.0) {
            exponent += 3;
            continue;
        }
        // 9.9996 rounds to 10.000: one significant digit too many.
        if (!fixedPrecision && decimals > 0 && rounded > 0.0
            && significantDecimals(rounded, precision) < decimals) {
            // Rounding up adds at most one integer digit, so one decimal less is enough: with
            // precision 4, "10.000" becomes "10.00". The mantissa is formatted anew, not the
            // rounded text.
            number = fixed(mantissa, decimals - 1);
        }
        break;
    }
    if (!fixedPrecision && !flags.testFlag(IncludeTrailingZeros))
        stripTrailingZeros(number);
    // A small negative value can round to "-0.00", and -0.0 is written with a sign too; the minus
    // is dropped once no other digit than zero is left.
    if (number.front() == '-' && readBack(number) == 0.0)
        number.erase(0, 1);

    QString text = QString::fromLatin1(number.data(), static_cast<qsizetype>(number.size()));
    const QString suffix = (usePrefix ? prefixFor(exponent) : QString()) + unitToString(unit);
    // Leaving here keeps a bare number free of a trailing space.
    if (suffix.isEmpty())
        return text;
    if (flags.testFlag(WithSpace))
        text += QLatin1Char(' ');
    return text + suffix;
}

QString UnitFormatter::unitToString(UnitType unit)
{
    // There is no default label; a value cast from an unknown code falls through to the empty text
    // at the end.
    switch (unit) {
    case UnitType::Plain: return {};
    case UnitType::Hertz: return QStringLiteral("Hz");
    case UnitType::Decibel: return QStringLiteral("dB");
    case UnitType::DecibelMilliwatt: return QStringLiteral("dBm");
    case UnitType::Degree: return QStringLiteral("\u00b0");
    case UnitType::Second: return QStringLiteral("s");
    case UnitType::Watt: return QStringLiteral("W");
    case UnitType::Kelvin: return QStringLiteral("K");
    case UnitType::Siemens: return QStringLiteral("S");
    case UnitType::Meter: return QStringLiteral("m");
    case UnitType::RawVolt: return QStringLiteral("V");
    case UnitType::Celsius: return QStringLiteral("\u00b0C");
    case UnitType::DecibelPerMeter: return QStringLiteral("dB/m");
    case UnitType::Fahrenheit: return QStringLiteral("\u00b0F");
    case UnitType::Feet: return QStringLiteral("ft");
    case UnitType::Inch: return QStringLiteral("in");
    case UnitType::DbPerGigahertz: return QStringLiteral("dB/GHz");
    case UnitType::Ohm: return QStringLiteral("\u03a9");
    case UnitType::Henry: return QStringLiteral("H");
    case UnitType::Farad: return QStringLiteral("F");
    }
    return {};
}

std::expected<double, UnitFormatter::ParseError> UnitFormatter::parse(QStringView text)
{
    // Longer than any value a person types: refuse before scanning.
    constexpr qsizetype maxLength = 128;
    text = text.trimmed();
    // Also guarantees that the sign test below has a character to look at.
    if (text.isEmpty())
        return std::unexpected(ParseError::Empty);
    if (text.size() > maxLength)
        return std::unexpected(ParseError::NotANumber);

    // The number: [sign] digits [. digits] [e [sign] digits], ASCII only.
    std::string number;
    qsizetype pos = 0;
    auto isDigit = [&](qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
    if (text[pos] == u'+' || text[pos] == u'-') {
        // from_chars accepts no leading '+', so only the minus is copied.
        if (text[pos] == u'-')
            number += '-';
        ++pos;
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone is refused.
    int digits = 0;
    while (isDigit(pos)) {
        number += static_cast<char>(text[pos++].unicode());
        ++digits;
    }
    if (pos < text.size() && text[pos] == u'.') {
        number += '.';
        ++pos;
        while (isDigit(pos)) {
            number += static_cast<char>(text[pos++].unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return std::unexpected(ParseError::NotANumber);
    // No prefix or unit starts with 'e' or 'E', so the letter always opens an exponent and "1e" is
    // a malformed number, not an unknown unit.
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        qsizetype e = pos + 1;
        std::string exponent = "e";
        if (e < text.size() && (text[e] == u'+' || text[e] == u'-'))
            exponent += static_cast<char>(text[e++].unicode());
        if (isDigit(e)) {
            while (isDigit(e))
                exponent += static_cast<char>(text[e++].unicode());
            number += exponent;
            pos = e;
        } else {
            return std::unexpected(ParseError::NotANumber);
        }
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec == std::errc::result_out_of_range)
        return std::unexpected(ParseError::OutOfRange);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::unexpected(ParseError::NotANumber);

    // The rest: nothing, a unit, or a prefix optionally followed by a unit. A prefix
    // character wins over a unit of the same letter ("1 m" is one milli).
    const QStringView rest = text.sliced(pos).trimmed();
    int exponent = 0;
    if (!rest.isEmpty()) {
        // "GHz" splits into G and the unit "Hz", giving exponent 9. "ft" also starts with a prefix
        // letter, but "t" is no unit, so the whole text is tried next and the exponent stays 0.
        const auto prefix = prefixExponent(rest.front());
        const QStringView afterPrefix = rest.sliced(1).trimmed();
        if (prefix && (afterPrefix.isEmpty() || isUnitText(afterPrefix)))
            exponent = *prefix;
        else if (!isUnitText(rest))
            return std::unexpected(ParseError::UnknownUnit);
    }
    const double result = exponent < 0 ? value / powerOfTen(-exponent) : value * powerOfTen(exponent);
    // A readable number can still overflow through its prefix, as "1e308T" does.
    if (!std::isfinite(result))
        return std::unexpected(ParseError::OutOfRange);
    return result;
}

double UnitFormatter::valueFromString(const QString& text, int precision)
{
    const auto parsed = parse(text);
    if (!parsed)
        return std::nan("");
    // Zero has no logarithm, so it must leave before the exponent is computed.
    if (precision <= 0 || *parsed == 0.0)
        return *parsed;
    // Round in the scale of the typed prefix, the way normalize counts digits.
    const double magnitude = std::abs(*parsed);
    // The exponent comes from the parsed value, so "1500M" is rounded as 1.5 with exponent 9.
    // "1.23456789G" with precision 4 has mantissa 1.23456789, gets three decimals and returns
    // 1.235e9.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude) / 3.0)) * 3;
    exponent = std::clamp(exponent, minExponent, maxExponent);
    const double mantissa = scaled(*parsed, exponent);
    const double rounded = readBack(fixed(mantissa, significantDecimals(std::abs(mantissa), precision)));
    const double result = exponent < 0 ? rounded / powerOfTen(-exponent) : rounded * powerOfTen(exponent);
    // If scaling back overflows, the unrounded value is returned, so text that parses never yields
    // infinity.
    return std::isfinite(result) ? result : *parsed;
}

// Describes syntax only: "1e999" matches although parse() answers OutOfRange. Prefix and unit are
// separate optional groups; for "ft" the matcher first takes 'f' as a prefix, finds no unit "t",
// and backtracks to the whole unit.
QString UnitFormatter::unitRegex()
{
    QStringList units;
    for (int code = 1; isKnownUnitType(code); ++code)
        units.append(QRegularExpression::escape(unitToString(static_cast<UnitType>(code))));
    // Longer texts first, so that "dBm" is tried before "dB".
    std::sort(units.begin(), units.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // Plain syntax that both QRegularExpression and JavaScript's RegExp read the same way.
    return QStringLiteral("^\\s*[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?\\s*(?:[fpnu\u00b5\u03bcmkMGT]\\s*)?(?:%1)?\\s*$")
        .arg(units.join(QLatin1Char('|')));
}

} // namespace dud::units
