// CSV files: column layout, titles, field widths and unit scaling against golden files, the
// progress steps, and the refusals.
#include <netcalc/csv/csv.h>
#include <netcalc/csv/csvgenerator.h>

#include <test_env.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace dud::vna;
using dud::files::constants::AbscissasFrequencyUnit;

// Keeps just the latest report, so a test reads the final state of a run after write() returns.
// Each report overwrites the one before, which lets one reporter serve several runs in a row.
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

// The outer index is the column and the first column is the abscissa in Hz, so this is three rows
// of one frequency and two values. Small, large, negative and signed-zero values exercise the
// number format.
const std::vector<std::vector<double>> columns = {{1e9, 2.5e9, 3e9}, {0.5, -1e-3, 0.0}, {-0.25, 12345.678, -0.0}};

// Returns an empty array both for a file that can't be opened and for an empty one, so callers
// that compare two reads have to rule out the empty case themselves.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a fresh generator into a string, without a file. The outcome of write() is dropped unless
// result is given, so a test that expects a refusal must pass it.
QString generate(const csv::WriteOptions& options, dud::utils::IProgressReporter* reporter = nullptr,
                 bool* result = nullptr)
{
    QString text;
    QTextStream stream(&text);
    csv::CsvGenerator generator;
    generator.setProgressReporter(reporter);
    const bool written = generator.write(stream, options);
    if (result)
        *result = written;
    stream.flush();
    return text;
}

// The golden name serves twice: as the expected file in the source tree and as the output name in
// the temporary folder.
struct GoldenCase
{
    const char* golden;
    std::function<void(csv::WriteOptions&)> setup;
};

TEST(CsvWrite, MatchesGoldenFiles)
{
    const GoldenCase cases[] = {
        {"stimulus_header.csv",
         [](csv::WriteOptions& o) {
             o.header = csv::Header{QDateTime(QDate(2024, 1, 2), QTime(13, 4, 5)),
                                    {"Freq(Hz)", "S11 LogMag(dB)", "S21 Phase(deg)"}};
         }},
        {"values_only_semicolon.csv",
         [](csv::WriteOptions& o) {
             o.separator = ";";
             o.showStimulus = false;
             // Without the stimulus the data must hold value columns only, so the abscissa goes
             // and two columns remain for the two titles.
             o.data.erase(o.data.begin());
             o.frequencyUnit = AbscissasFrequencyUnit::GHz; // no abscissa: nothing is scaled
             o.header = csv::Header{QDateTime(), {"S11 Real", "S11 Imag"}};
         }},
        {"ghz_two_char_separator.csv",
         [](csv::WriteOptions& o) {
             o.separator = ", ";
             o.frequencyUnit = AbscissasFrequencyUnit::GHz;
             // One title for three columns: the number of titles need not match the number of
             // columns.
             o.header = csv::Header{QDateTime(), {"Frequency"}};
         }},
        {"no_header.csv",
         [](csv::WriteOptions& o) {
             o.separator = "\t";
             o.frequencyUnit = AbscissasFrequencyUnit::MHz;
             o.header = csv::Header{QDateTime(QDate(2024, 1, 2), QTime(13, 4, 5)), {"a", "b", "c"}};
             o.showHeader = false;
         }},
    };
    QTemporaryDir dir;
    const QString goldenDir = dud::test::sourceDir() + QStringLiteral("/netcalc/tests/data/golden/");
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.golden);
        csv::WriteOptions options;
        // The data has to be set before setup runs, because one case erases the first column.
        // Options are new for each case, so no setting carries over to the next.
        options.data = columns;
        c.setup(options);
        const QString path = dir.filePath(QString::fromLatin1(c.golden));
        ASSERT_TRUE(CSV::write(path, options, nullptr));
        const QByteArray expected = readFile(goldenDir + QString::fromLatin1(c.golden));
        // Without this check a missing golden file would read as empty and match an empty output.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(readFile(path).toStdString(), expected.toStdString());
    }
}

TEST(CsvWrite, DefaultFormatterAndExampleRow)
{
    EXPECT_EQ(csv::defaultValueFormatter(0.5, 11, true), "+5.00000000000E-01");
    EXPECT_EQ(csv::defaultValueFormatter(-0.25, 11, true), "-2.50000000000E-01");
    EXPECT_EQ(csv::defaultValueFormatter(2.5, 3, false), "2.500E+00");
    csv::WriteOptions options;
    options.data = {{1e9}, {0.5}, {-0.25}};
    // By default there is no header, the separator is a comma and the abscissa is unscaled. Only
    // value cells carry a plus sign.
    EXPECT_EQ(generate(options), "1.00000000000E+09,+5.00000000000E-01,-2.50000000000E-01\n");
    options.frequencyUnit = AbscissasFrequencyUnit::GHz;
    options.data = {{2.5e9}, {1}};
    // The unit divides the abscissa alone: 2.5e9 / 1e9 gives 2.5, and with kHz below 2.5e9 / 1e3
    // gives 2.5e6, while the value 1 stays as it is.
    EXPECT_EQ(generate(options), "2.50000000000E+00,+1.00000000000E+00\n");
    options.frequencyUnit = AbscissasFrequencyUnit::kHz;
    EXPECT_EQ(generate(options), "2.50000000000E+06,+1.00000000000E+00\n");
}

TEST(CsvWrite, CustomFormatterSpellsEveryCell)
{
    csv::WriteOptions options;
    options.data = {{1, 2}, {3, 4}};
    // Echoes its arguments, so the output shows what each cell was given: precision 11 throughout,
    // and the plus flag for value cells but not for the abscissa.
    options.valueFormatter = [](double value, int precision, bool plus) {
        return QStringLiteral("%1|%2|%3").arg(value).arg(precision).arg(plus ? "p" : "n");
    };
    // The width includes the separator or line feed: "1|11|n," has 7 characters and gets 11 spaces
    // to reach 18, "3|11|p" with its line feed has 7 and gets 12 to reach 19. Those 12 spaces
    // therefore open the next line. Default cells fill their width exactly, so they show no
    // padding.
    const QString text = generate(options);
    // Abscissa cells are 18 wide, value cells 19, the fill of a last cell follows its line feed.
    EXPECT_EQ(text.toStdString(), "1|11|n," + std::string(11, ' ') + "3|11|p\n" + std::string(12, ' ') +
                                      "2|11|n," + std::string(11, ' ') + "4|11|p\n" + std::string(12, ' '));
}

TEST(CsvWrite, ProgressStepsAndHeaderEdges)
{
    CountingReporter reporter;
    csv::WriteOptions options;
    options.data = columns;
    options.header = csv::Header{QDateTime(), {"f", "a", "b"}};
    const QString text = generate(options, &reporter);
    // One step for the (null) date, one per title, one per cell.
    EXPECT_EQ(reporter.lastTotal, 1 + 3 + 3 * 3);
    EXPECT_EQ(reporter.lastValue, reporter.lastTotal);
    // A null date still counts as a step but writes no text, so the output opens with the titles.
    EXPECT_TRUE(text.startsWith("! f,"));

    // Zero rows: only the header.
    options.data = {{}, {}};
    options.header = csv::Header{QDateTime(), {"only"}};
    EXPECT_EQ(generate(options, &reporter), "! only\n");
    // One step for the date and one for the single title; empty columns add no cells.
    EXPECT_EQ(reporter.lastTotal, 2);

    // No header given or not shown: no header steps.
    options.header.reset();
    options.data = columns;
    generate(options, &reporter);
    EXPECT_EQ(reporter.lastTotal, 9);
}

TEST(CsvWrite, AbscissaOnlyEndsTheRow)
{
    csv::WriteOptions options;
    options.data = {{1e9, 2e9}};
    // A lone abscissa cell is also the last of its row, so it ends in a line feed with no
    // separator.
    EXPECT_EQ(generate(options).toStdString(), "1.00000000000E+09\n2.00000000000E+09\n");
}

TEST(CsvWrite, UnequalColumnsFailAndKeepTheOldFile)
{
    csv::WriteOptions options;
    options.data = {{1, 2, 3}, {1, 2}};
    options.header = csv::Header{QDateTime(), {"f", "a"}};
    // Starts as true so that the false checked below can only come from write().
    bool written = true;
    const QString text = generate(options, nullptr, &written);
    EXPECT_FALSE(written);
    EXPECT_TRUE(text.startsWith("! f,")); // the header is still written to a stream
    // Every cell here would contain "E+", as 1 does in 1.00000000000E+00, so not even the two
    // complete rows are written before the mismatch is refused.
    EXPECT_FALSE(text.contains("E+"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.csv"));
    {
        // The inner scope closes the file, which puts its bytes on disk before CSV::write works on
        // the same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("good data\n");
    }
    EXPECT_FALSE(CSV::write(path, options, nullptr));
    EXPECT_EQ(readFile(path), "good data\n");
}

TEST(CsvWrite, Refusals)
{
    csv::WriteOptions options;
    options.data = columns;
    EXPECT_FALSE(CSV::write(QStringLiteral("/nonexistent/folder/a.csv"), options, nullptr));
    options.valueFormatter = nullptr;
    // Calling an empty std::function throws, and the exception passes through write() to the
    // caller instead of becoming a false result like the bad path above.
    EXPECT_THROW(generate(options), std::bad_function_call);
}

} // namespace
