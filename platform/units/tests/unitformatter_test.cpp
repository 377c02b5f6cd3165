/*
 * Pins down the stored unit codes, the value type and both directions of the formatter. Tables of
 * inputs drive most tests, with SCOPED_TRACE naming the failing row. Formatting and parsing are
 * first checked apart against literal results, then joined in a round trip. The parse table also
 * drives the validator pattern, so that pattern and parser cannot drift apart unnoticed on these
 * inputs.
 */
#include <dud/units/unit.h>
#include <dud/units/unitformatter.h>

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using dud::units::Unit;
using dud::units::UnitFormatter;
using dud::units::UnitType;
using Flags = UnitFormatter::FormatTypes;

namespace {

TEST(UnitType, StoredCodesAreFixed)
{
    // The codes are repeated as literal numbers so that renumbering one of these enumerators fails
    // here.
    const std::pair<UnitType, int> codes[] = {
        {UnitType::Plain, 0},   {UnitType::Hertz, 1},       {UnitType::Decibel, 2},   {UnitType::DecibelMilliwatt, 3},
        {UnitType::Second, 5},  {UnitType::Watt, 6},        {UnitType::Kelvin, 7},    {UnitType::Meter, 9},
        {UnitType::RawVolt, 10}, {UnitType::Celsius, 11},   {UnitType::Fahrenheit, 13}, {UnitType::Feet, 14},
        {UnitType::Inch, 15},   {UnitType::DbPerGigahertz, 16},
    };
    for (auto [type, code] : codes)
        EXPECT_EQ(static_cast<int>(type), code);
    // -1 and 20 are the direct neighbours of the valid range 0 to 19.
    EXPECT_FALSE(dud::units::isKnownUnitType(-1));
    EXPECT_FALSE(dud::units::isKnownUnitType(20));
}

TEST(Unit, EqualityAndDifference)
{
    EXPECT_EQ(Unit(3.0, UnitType::Hertz), Unit(3.0, UnitType::Hertz));
    // Equality compares the unit as well as the value.
    EXPECT_NE(Unit(3.0, UnitType::Hertz), Unit(3.0, UnitType::Second));
    // Subtraction neither converts nor compares units; the Plain on the right is simply dropped.
    EXPECT_EQ(Unit(5.0, UnitType::Decibel) - Unit(2.0, UnitType::Plain), Unit(3.0, UnitType::Decibel));
}

// The expected text is UTF-8, since several rows contain the micro, degree, ohm or infinity sign.
struct FormatCase
{
    double value;
    UnitType unit;
    int precision;
    Flags flags;
    const char* expected;
};

TEST(UnitFormatter, Normalize)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Flags space = UnitFormatter::WithSpace;
    const Flags fixedSpace = UnitFormatter::FixedPrecision | UnitFormatter::WithSpace;
    // The rows near a power of ten exercise the corrections after rounding. 999.96 at precision 4
    // is first written as "1000.0", moves to the k prefix as 0.99996, becomes "1.0000", loses one
    // decimal to give "1.000", and ends as "1" once zeros are stripped. The row for 999.96e3 keeps
    // those zeros.
    const FormatCase cases[] = {
        {1.5e9, UnitType::Hertz, 4, space, "1.5 GHz"},
        {1.5e9, UnitType::Hertz, 4, {}, "1.5GHz"},
        {1.5e9, UnitType::Hertz, 3, fixedSpace, "1.500 GHz"},
        {1234567, UnitType::Hertz, 4, space, "1.235 MHz"},
        {999.96, UnitType::Hertz, 4, space, "1 kHz"},
        {999.96e3, UnitType::Hertz, 4, space | UnitFormatter::IncludeTrailingZeros, "1.000 MHz"},
        {9.9996, UnitType::Second, 4, UnitFormatter::IncludeTrailingZeros, "10.00s"},
        {1e9, UnitType::Hertz, 0, space, "1 GHz"},
        {123456, UnitType::Plain, 0, space, "123 k"},
        {1e-3, UnitType::Plain, 4, space, "1 m"},
        {1500, UnitType::Plain, 4, UnitFormatter::WithoutPrefix, "1500"},
        {0.000123, UnitType::Meter, 3, space, "123 \u00b5m"},
        {-2.5e-9, UnitType::Second, 4, space, "-2.5 ns"},
        {1e-18, UnitType::Second, 4, space, "0.001 fs"},
        {5e15, UnitType::Hertz, 4, space, "5000 THz"},
        {0.0, UnitType::Hertz, 4, space, "0 Hz"},
        {-20, UnitType::DecibelMilliwatt, 4, space, "-20 dBm"},
        {-1500, UnitType::Decibel, 4, space, "-1500 dB"},
        {-0.0001, UnitType::Decibel, 2, fixedSpace, "0.00 dB"},
        {12.3456, UnitType::Degree, 2, fixedSpace, "12.35 \u00b0"},
        {25.5, UnitType::Celsius, 4, space, "25.5 \u00b0C"},
        {0.02, UnitType::DbPerGigahertz, 4, space, "0.02 dB/GHz"},
        {50, UnitType::Ohm, 4, space, "50 \u03a9"},
        {std::nan(""), UnitType::Hertz, 4, space, "NaN"},
        {inf, UnitType::Hertz, 4, space, "\u221e"},
        {-inf, UnitType::Hertz, 4, space, "-\u221e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(UnitFormatter::normalize(c.value, c.unit, c.precision, c.flags), QString::fromUtf8(c.expected));
    }
}

TEST(UnitFormatter, IgnoresTheUserLocale)
{
    // The default locale is shared by the whole process, so it is put back at the end. The checks
    // between are EXPECT, not ASSERT, which would return before the restore.
    const QLocale saved;
    // German swaps the roles of point and comma, so a locale-aware conversion would write 1.25 as
    // "1,25".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(UnitFormatter::normalize(1.25e3, UnitType::Plain, 4, UnitFormatter::WithoutPrefix), "1250");
    EXPECT_EQ(UnitFormatter::normalize(1.25, UnitType::Hertz), "1.25 Hz");
    EXPECT_DOUBLE_EQ(UnitFormatter::valueFromString("1.25k", 12), 1250.0);
    QLocale::setDefault(saved);
}

// Exactly one of value and error is set in a row; the loop reads error without a check whenever
// value is empty.
struct ParseCase
{
    const char* text;
    std::optional<double> value;
    std::optional<UnitFormatter::ParseError> error;
};

TEST(UnitFormatter, ParseAndPattern)
{
    using E = UnitFormatter::ParseError;
    // "1.e3k" combines an exponent and a prefix: 1000 * 1000 = 1e6. In "1,5" and "1 2" the number
    // ends after the first digit, so the remainder is reported as an unknown unit and not as a bad
    // number.
    const ParseCase cases[] = {
        {"1.5G", 1.5e9, {}},
        {"1.5 GHz", 1.5e9, {}},
        {"-20dBm", -20.0, {}},
        {"  +3 ms ", 0.003, {}},
        {"1 m", 0.001, {}}, // a prefix letter wins over the same unit letter
        {"1 mm", 0.001, {}},
        {"5 ft", 5.0, {}},
        {"1e3", 1000.0, {}},
        {"1.e3k", 1e6, {}},
        {".5u", 5e-7, {}},
        {"2\u00b5s", 2e-6, {}},
        {"300 K", 300.0, {}},
        {"1 kK", 1000.0, {}},
        {"7 \u00b0C", 7.0, {}},
        {"", {}, E::Empty},
        {"   ", {}, E::Empty},
        {"abc", {}, E::NotANumber},
        {"--1", {}, E::NotANumber},
        {"1e", {}, E::NotANumber},
        {".", {}, E::NotANumber},
        {"inf", {}, E::NotANumber},
        {"nan", {}, E::NotANumber},
        {"1.5 X", {}, E::UnknownUnit},
        {"1.5 GHzz", {}, E::UnknownUnit},
        {"1,5", {}, E::UnknownUnit},
        {"1 2", {}, E::UnknownUnit},
        {"1e999", {}, E::OutOfRange},
        {"1e308T", {}, E::OutOfRange},
    };
    const QRegularExpression pattern(UnitFormatter::unitRegex());
    ASSERT_TRUE(pattern.isValid()) << pattern.errorString().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const auto parsed = UnitFormatter::parse(text);
        if (c.value) {
            // ASSERT leaves the test here, because the next line dereferences the result.
            ASSERT_TRUE(parsed.has_value());
            EXPECT_DOUBLE_EQ(*parsed, *c.value);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), *c.error);
            // valueFromString() has no error channel, so every kind of failure has to arrive as
            // NaN.
            EXPECT_TRUE(std::isnan(UnitFormatter::valueFromString(text, 4)));
        }
        // The validator pattern accepts what parses (out-of-range numbers are syntax-valid).
        if (!c.error || *c.error != E::OutOfRange) {
            EXPECT_EQ(pattern.match(text).hasMatch(), parsed.has_value());
        }
    }
    // A thousand digits exceed the length limit, so the text is refused before any digit is read.
    EXPECT_FALSE(UnitFormatter::parse(QString(1000, u'1')).has_value());
}

TEST(UnitFormatter, FormattedTextReadsBack)
{
    // The values reach both ends of the prefix range. Units without prefixes write 7.5e-15 as a
    // plain decimal, which at precision 12 takes 26 decimals and so stays within the limit of 30.
    const double values[] = {0.0, 1.0, -1.0, 1.5e9, 123.456789e6, 9.87654321e-12, -42.125, 1e12, 7.5e-15, 3.3e3};
    // Meter is left out on purpose: its bare "m" reads as the milli prefix, which is what the
    // plain edit texts need ("500 m" of a Plain value is 0.5).
    const UnitType units[] = {UnitType::Plain, UnitType::Hertz, UnitType::Second, UnitType::DecibelMilliwatt,
                              UnitType::Celsius, UnitType::Inch, UnitType::Ohm};
    for (UnitType unit : units) {
        for (double value : values) {
            // Without the space the number runs straight into prefix or unit, as in "1.5GHz", and
            // must still be split correctly.
            for (Flags flags : {Flags(UnitFormatter::WithSpace), Flags()}) {
                const QString text = UnitFormatter::normalize(value, unit, 12, flags);
                SCOPED_TRACE(text.toStdString());
                const double back = UnitFormatter::valueFromString(text, 12);
                // The tolerance is relative, so for 0.0 it is zero and the value must come back
                // exactly.
                EXPECT_NEAR(back, value, std::abs(value) * 1e-11);
            }
        }
    }
    // Precision rounds in the scale normalize shows.
    EXPECT_DOUBLE_EQ(UnitFormatter::valueFromString("1.23456789G", 4), 1.235e9);
    // Precision 0 returns the parsed value before any rounding takes place.
    EXPECT_DOUBLE_EQ(UnitFormatter::valueFromString("1.23456789G", 0), 1.23456789e9);
}

} // namespace
