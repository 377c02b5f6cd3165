#pragma once
// Locale-independent formatting and parsing of values with SI prefixes ("1.5 GHz").

#include <dud/units/unittype.h>

#include <QObject>
#include <QString>
#include <QStringView>

#include <expected>

namespace dud::units {

class UnitFormatter : public QObject
{
    Q_OBJECT

public:
    enum FormatType {
        // precision counts digits after the decimal point instead of significant digits.
        FixedPrecision = 1,
        // One space between the number and prefix plus unit.
        WithSpace = 2,
        // Plain decimal number, no SI prefix.
        WithoutPrefix = 4,
        // Keep trailing zeros of the significant digits.
        IncludeTrailingZeros = 8,
    };
    Q_ENUM(FormatType)
    Q_DECLARE_FLAGS(FormatTypes, FormatType)
    Q_FLAG(FormatTypes)

    enum class ParseError {
        Empty,
        NotANumber,
        UnknownUnit,
        OutOfRange,
    };
    Q_ENUM(ParseError)

    explicit UnitFormatter(QObject* parent = nullptr);

    // Engineering notation with an SI prefix (f … T); precision significant digits (trailing
    // zeros removed) unless FixedPrecision. dB units, angles, temperatures and imperial
    // lengths take no prefix. NaN gives "NaN", infinities "∞" and "-∞".
    static QString normalize(double value, UnitType unit, int precision = 4, FormatTypes flags = WithSpace);
    static QString unitToString(UnitType unit);

    // Parses a number with an optional SI prefix and unit ("1.5G", "1.5 GHz", "-20dBm").
    // Malformed text gives an error, never an exception.
    static std::expected<double, ParseError> parse(QStringView text);
    // parse() rounded to precision significant digits in engineering notation, as normalize
    // counts them (integer digits are kept; precision <= 0 keeps every digit); NaN when the
    // text cannot be parsed.
    static double valueFromString(const QString& text, int precision);
    // The pattern of what parse() accepts, for input validators.
    static QString unitRegex();
};

Q_DECLARE_OPERATORS_FOR_FLAGS(UnitFormatter::FormatTypes)

} // namespace dud::units
