// Touchstone writer: option line, header, number spelling, data order and layout for every
// port count, progress steps, and exact read-back through our reader.
#include <netcalc/touchstone/touchstone.h>

#include <dud/utils/progress.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <random>

namespace {

using dud::NetworkData;
using dud::Touchstone;
using dud::touchstone::Format;
using dud::touchstone::ParameterType;
using dud::touchstone::Separator;
using dud::touchstone::WriteOptions;
using C = std::complex<double>;

// Keeps the latest step and total, so that a test can check where progress ended. The start value
// -1 tells a reporter that was not called from one that was given 0.
class CountingReporter : public dud::utils::IProgressReporter
{
public:
    void report(int value, int total) override
    {
        lastValue = value;
        lastTotal = total;
        ++calls;
    }
    int lastValue = -1;
    int lastTotal = -1;
    int calls = 0;
};

// Runs the stream overload of the writer on a string in memory, so tests compare text without a
// file. FileAndStreamAgree ties this route to the one that takes a path.
QString writeToString(const NetworkData& data, const WriteOptions& options, dud::utils::IProgressReporter* reporter = nullptr)
{
    QString text;
    QTextStream stream(&text);
    Touchstone::write(stream, data, options, reporter);
    stream.flush();
    return text;
}

// Sets only format and separator. Parameter type, reference impedance and header keep their
// defaults, and tests rely on these: S, 50 and no header.
WriteOptions options(Format format, Separator separator)
{
    WriteOptions o;
    o.format = format;
    o.separator = separator;
    return o;
}

NetworkData onePort(double frequency, C value)
{
    NetworkData data(1);
    data.addLine(frequency, {value});
    return data;
}

// Pins the whole output, down to the line feed after the last line. With tabs a positive number
// gets no blank in place of its sign.
TEST(TouchstoneWrite, OnePortWithTabs)
{
    const QString text = writeToString(onePort(1e9, C(0.5, -0.25)), options(Format::Real_Imaginary, Separator::Tab));
    EXPECT_EQ(text, "# Hz S RI R 50\n1.00000000000E+09\t5.00000000000E-01\t-2.50000000000E-01\n");
}

// With blanks as separator a number without a minus gets one more blank where the sign would
// stand, so columns line up: two blanks before 1.0, one before -2.0. The frequency at the start of
// the line gets none.
TEST(TouchstoneWrite, NumberSpellingWithSpaces)
{
    struct Case
    {
        const char* name;
        C value;
        Format format;
        const char* line;
    };
    // Zero has no logarithm and is written as -200 dB. The value 1e-13 - 1e-13j would have an
    // angle of -45 degrees, but so close to zero the angle is written as 0. For -0.5 the level is
    // 20·log10(0.5) = -6.0206 dB at 180 degrees. An exponent of three digits makes its field one
    // character wider.
    const Case cases[] = {
        {"zero in decibels", C(0, 0), Format::Decibel_Angle,
         "1.00000000000E+09 -2.00000000000E+02  0.00000000000E+00\n"},
        {"j as magnitude and angle", C(0, 1), Format::Magnitude_Angle,
         "1.00000000000E+09  1.00000000000E+00  9.00000000000E+01\n"},
        {"near zero has angle 0", C(1e-13, -1e-13), Format::Magnitude_Angle,
         "1.00000000000E+09  1.41421356237E-13  0.00000000000E+00\n"},
        {"negative zero loses its sign", C(-0.0, 0.25), Format::Real_Imaginary,
         "1.00000000000E+09  0.00000000000E+00  2.50000000000E-01\n"},
        {"large exponents", C(1e100, -1e-300), Format::Real_Imaginary,
         "1.00000000000E+09  1.00000000000E+100 -1.00000000000E-300\n"},
        {"decibels of a half", C(-0.5, 0), Format::Decibel_Angle,
         "1.00000000000E+09 -6.02059991328E+00  1.80000000000E+02\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = writeToString(onePort(1e9, c.value), options(c.format, Separator::Space));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Option line, data line and the empty piece after the last line feed make three. The
        // assertion stops the test before lines[1] could be read out of range.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[1] + QLatin1Char('\n'), QString::fromLatin1(c.line));
    }
}

// The reference impedance is printed with at most six significant digits and no trailing zeros, so
// 1234567 is rounded to 1.23457e+06 while 75.5 stays as it is.
TEST(TouchstoneWrite, OptionLine)
{
    struct Case
    {
        ParameterType parameter;
        Format format;
        double reference;
        const char* line;
    };
    const Case cases[] = {
        {ParameterType::S, Format::Real_Imaginary, 50, "# Hz S RI R 50"},
        {ParameterType::Y, Format::Magnitude_Angle, 75.5, "# Hz Y MA R 75.5"},
        {ParameterType::Z, Format::Decibel_Angle, 1e-5, "# Hz Z DB R 1e-05"},
        {ParameterType::H, Format::Real_Imaginary, 1234567, "# Hz H RI R 1.23457e+06"},
        {ParameterType::G, Format::Real_Imaginary, 0.1, "# Hz G RI R 0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteOptions o = options(c.format, Separator::Space);
        o.parameterType = c.parameter;
        o.referenceImpedance = c.reference;
        EXPECT_EQ(writeToString(onePort(1, C(1, 0)), o).split(QLatin1Char('\n')).first(), QString::fromLatin1(c.line));
    }
}

// Builds values that tell their own place: the real part is 10·(row + 1) + column + 1, the
// imaginary part is the point's index. Row 1, column 0 at point 2 holds 21 + 2j, so swapped rows
// and columns show in the text.
NetworkData numbered(int ports, int points)
{
    NetworkData data(ports);
    for (int p = 0; p < points; ++p) {
        QList<C> values;
        for (int r = 0; r < ports; ++r)
            for (int c = 0; c < ports; ++c)
                values.append(C(10 * (r + 1) + c + 1, p));
        data.addLine(1e9 * (p + 1), std::move(values));
    }
    return data;
}

// Two-port data goes column by column, 11 21 12 22, where the larger networks tested here go row
// by row. Field 0 is the frequency and each value takes two fields, so there are 1 + 4·2 = 9 and
// the real parts sit at 1, 3, 5 and 7.
TEST(TouchstoneWrite, TwoPortColumnOrder)
{
    const QString text = writeToString(numbered(2, 1), options(Format::Real_Imaginary, Separator::Tab));
    const QStringList fields = text.split(QLatin1Char('\n'))[1].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 9);
    EXPECT_EQ(fields[1], "1.10000000000E+01");
    EXPECT_EQ(fields[3], "2.10000000000E+01");
    EXPECT_EQ(fields[5], "1.20000000000E+01");
    EXPECT_EQ(fields[7], "2.20000000000E+01");
}

// A point takes one line per matrix row, and only the first of them carries the frequency. Two
// points of four rows, the option line and the empty last piece make ten lines.
TEST(TouchstoneWrite, FourPortRowsOnTheirOwnLines)
{
    const QString text = writeToString(numbered(4, 2), options(Format::Real_Imaginary, Separator::Space));
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1 + 2 * 4 + 1);
    for (int point = 0; point < 2; ++point) {
        EXPECT_TRUE(lines[1 + 4 * point].startsWith(point == 0 ? "1.00000000000E+09  1.10000000000E+01" : "2.0"));
        for (int row = 1; row < 4; ++row) {
            const QString& line = lines[1 + 4 * point + row];
            SCOPED_TRACE(line.toStdString());
            // The 17 blanks replace a frequency such as 1.00000000000E+09; the next two are the
            // separator and the place of the sign. The digit after them is the row's number: row 1
            // begins with 21, hence "2".
            EXPECT_TRUE(line.startsWith(QString(17, QLatin1Char(' ')) + "  " + QString::number(10 * (row + 1) + 1) .left(1)));
            EXPECT_EQ(line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 8);
        }
    }
    EXPECT_TRUE(lines.last().isEmpty());

    const QString tabs = writeToString(numbered(3, 1), options(Format::Real_Imaginary, Separator::Tab));
    // With tabs the later rows are indented by three tabs instead of blanks. Index 2 is the second
    // row of the only point.
    EXPECT_EQ(tabs.split(QLatin1Char('\n'))[2].left(3), "\t\t\t");
}

TEST(TouchstoneWrite, HeaderLabelsAndProgress)
{
    WriteOptions o = options(Format::Real_Imaginary, Separator::Space);
    o.writeHeader = true;
    o.parameterName = [](int row, int col) { return QStringLiteral("S%1%2").arg(row + 1).arg(col + 1); };
    CountingReporter reporter;
    const QString text = writeToString(numbered(2, 3), o, &reporter);
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 4);
    // Only the beginning is compared, because the date differs from run to run.
    EXPECT_TRUE(lines[1].startsWith("! Date: "));
    // A label takes 17 + 3 + 18 = 38 characters, as wide as the two numbers below it, each with
    // separator, sign place and 17 characters. The labels follow the data's order, so S21 comes
    // before S12.
    const QString label = QString(17, QLatin1Char(' ')) + "%1" + QString(18, QLatin1Char(' '));
    EXPECT_EQ(lines[2], "! Freq" + QString(12, QLatin1Char(' ')) + label.arg("S11") + label.arg("S21") +
                            label.arg("S12") + label.arg("S22"));
    // P·N² value steps, N² label steps, the option and the date line.
    EXPECT_EQ(reporter.lastTotal, 3 * 4 + 4 + 2);
    EXPECT_EQ(reporter.lastValue, reporter.lastTotal);

    o.separator = Separator::Tab;
    // For three ports the labels break into lines like the data rows, and each line starts with an
    // exclamation mark so that it stays a comment in the file.
    const QStringList threePort = writeToString(numbered(3, 1), o).split(QLatin1Char('\n'));
    EXPECT_EQ(threePort[2], "! Freq\tS11\tS12\tS13");
    EXPECT_EQ(threePort[3], "!\t\t\tS21\tS22\tS23");
    EXPECT_EQ(threePort[4], "!\t\t\tS31\tS32\tS33");
}

// Calling an empty std::function throws, and the writer lets the exception out to its caller.
// Whoever turns on writeHeader has to set parameterName too.
TEST(TouchstoneWrite, HeaderWithoutLabelFunctionIsMisuse)
{
    WriteOptions o = options(Format::Real_Imaginary, Separator::Space);
    o.writeHeader = true;
    EXPECT_THROW(writeToString(numbered(1, 1), o), std::bad_function_call);
}

// A file that cannot be opened is reported by the return value, not by an exception.
TEST(TouchstoneWrite, UnwritablePathFailsAndKeepsNothing)
{
    EXPECT_FALSE(Touchstone::write(QStringLiteral("/nonexistent/folder/a.s1p"), numbered(1, 1),
                                   options(Format::Real_Imaginary, Separator::Space), nullptr));
}

// Gives the double that remains of x once it is written with eleven decimals and parsed again: 1/3
// becomes 0.333333333333. A printed double needs at most 19 characters here, so the buffer is
// large enough.
double printed(double x)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 11).ptr;
    double value = 0;
    std::from_chars(buffer, end, value);
    return value;
}

// Our reader gets back exactly the numbers the writer printed, for every layout.
TEST(TouchstoneWrite, ReadBackExactly)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    QTemporaryDir dir;
    for (int ports : {1, 2, 3, 4, 6}) {
        NetworkData data(ports);
        for (int p = 0; p < 5; ++p) {
            QList<C> values;
            for (int i = 0; i < ports * ports; ++i)
                values.append(C(part(random), part(random)));
            data.addLine(1e6 + 12345.678 * p, std::move(values));
        }
        for (Format format : {Format::Real_Imaginary, Format::Magnitude_Angle, Format::Decibel_Angle}) {
            for (Separator separator : {Separator::Space, Separator::Tab}) {
                SCOPED_TRACE(testing::Message() << ports << " ports, format " << int(format) << ", separator "
                                                << int(separator));
                const QString path = dir.filePath(QStringLiteral("w.s%1p").arg(ports));
                WriteOptions o = options(format, separator);
                o.writeHeader = true;
                o.parameterName = [](int r, int c) { return QStringLiteral("S%1%2").arg(r + 1).arg(c + 1); };
                ASSERT_TRUE(Touchstone::write(path, data, o, nullptr));
                const auto back = Touchstone::readWithReason(path, format);
                ASSERT_TRUE(back.has_value()) << dud::touchstone::describe(back.error());
                ASSERT_EQ(back->network.portCount(), ports);
                ASSERT_EQ(back->network.pointsCount(), 5);
                EXPECT_EQ(back->options.format(), format);
                for (int p = 0; p < 5; ++p) {
                    // Frequencies pass through no conversion, so the rounded input must match to
                    // the last bit.
                    EXPECT_EQ(back->network.frequency(p), printed(data.frequency(p)));
                    for (int r = 0; r < ports; ++r) {
                        for (int c = 0; c < ports; ++c) {
                            const C z = data(r, c, p);
                            C expected = z;
                            // Read in the file's own format, the pairs come back as they stand
                            // there: magnitude or decibels in the real part, degrees in the
                            // imaginary part. So 0.5j is expected as (0.5, 90) or (-6.02, 90).
                            if (format == Format::Magnitude_Angle)
                                expected = C(std::abs(z), std::arg(z) * 180 / M_PI);
                            else if (format == Format::Decibel_Angle)
                                expected = C(10 * std::log10(std::norm(z)), std::arg(z) * 180 / M_PI);
                            const C actual = back->network(r, c, p);
                            // A number that printed() leaves unchanged is one the writer can
                            // spell, so reading added no error. Whether it is the right number is
                            // checked below with a tolerance, since the test's own conversion may
                            // differ in the last digits. The tolerance is relative above 1 and
                            // absolute below: 1.8e-8 for 180 degrees, 1e-10 for 0.5.
                            EXPECT_EQ(actual.real(), printed(actual.real()));
                            EXPECT_EQ(actual.imag(), printed(actual.imag()));
                            EXPECT_NEAR(actual.real(), expected.real(), 1e-10 * std::max(1.0, std::abs(expected.real())));
                            EXPECT_NEAR(actual.imag(), expected.imag(), 1e-10 * std::max(1.0, std::abs(expected.imag())));
                        }
                    }
                }
            }
        }
    }
}

// Three frequencies meet values for only two points. The writer has to stop after the second
// point, which leaves the option line, two data lines and the empty last piece.
TEST(TouchstoneWrite, FrequenciesOutOfStepWithValuesAreNotReadPast)
{
    NetworkData data = numbered(1, 2);
    data.resetAbscissa({1e9, 2e9, 3e9});
    const QStringList lines = writeToString(data, options(Format::Real_Imaginary, Separator::Tab)).split('\n');
    ASSERT_EQ(lines.size(), 1 + 2 + 1);
    EXPECT_TRUE(lines[2].startsWith("2.00000000000E+09"));
}

TEST(TouchstoneWrite, FileAndStreamAgree)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.s3p"));
    const NetworkData data = numbered(3, 4);
    const WriteOptions o = options(Format::Magnitude_Angle, Separator::Space);
    ASSERT_TRUE(Touchstone::write(path, data, o, nullptr));
    QFile file(path);
    // Opened without the text flag, so line ends are compared as they stand in the file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), writeToString(data, o));
}

} // namespace
