// Limit-line and ripple-line files: the golden files byte for byte, the reader's edge cases,
// hostile files, and the tests' save and load, where a failed load keeps the table and says why.
#include "tracetests_support.h"

#include <dud/core/tracetests/linefiles.h>
#include <dud/core/tracetests/tracelimitlinecontroller.h>
#include <dud/core/tracetests/traceripplelinecontroller.h>

#include <gtest/gtest.h>

#include <file_size_limit.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dud::core;
using dud::test::GHz;
using dud::test::gridPoints;
using dud::test::settle;
using dud::test::TestOutput;
using Type = TraceLimitLine::Type;

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file, so a save that
// wrote nothing fails a comparison with non-empty text instead of stopping the test.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString golden(const char* name)
{
    return QStringLiteral(TRACETESTS_DATA_DIR) + "/" + name;
}

// Each test gets a fresh fixture, and so an empty folder, a flat -20 dB trace and two empty
// tables. The member order matters: both controllers take the address of output, so output must be
// declared before them to be built first and destroyed last.
class LineFiles : public ::testing::Test
{
protected:
    LineFiles()
        // 1 .. 3 GHz in 0.1 GHz steps.
        : output(gridPoints(21, 1 * GHz, 0.1 * GHz), std::vector<double>(21, -20.0)), limits(&output),
          ripples(&output)
    {}

    // Opening with WriteOnly truncates, so a second write to the same name replaces the first
    // content. The QFile closes when the function returns, so a caller that opens the path sees
    // everything written. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // The lines a limit file gives on this test's abscissa (none when it is rejected).
    std::vector<std::unique_ptr<TraceLimitLine>> readLimits(const QByteArray& content)
    {
        // The local keeps the abscissa at hand while the factory below builds the rows. That
        // factory sets the starting values of each row: type Off, the full stimulus span 1 to 3
        // GHz and both responses 0. A row keeps these wherever the file gives no usable value.
        const auto abscissa = output.abscissa();
        auto read = readLimitLineFile(write("read.lim", content), [&abscissa] {
            return std::make_unique<TraceLimitLine>(
                Type::Off, *abscissa, dud::utils::Range<double>{abscissa->min(), abscissa->max()},
                dud::utils::Range<double>{0, 0});
        });
        // A rejected file becomes an empty list. A count of 0 is itself a rejection, so a size of
        // 0 always means rejected here.
        if (!read)
            return {};
        return std::move(*read);
    }

    QTemporaryDir dir;
    TestOutput output;
    TraceLimitLineController limits;
    TraceRippleLineController ripples;
};

TEST_F(LineFiles, LimitFileMatchesTheGoldenFile)
{
    // The values are chosen to exercise the number format: -0.00001 is written as -1e-05, and
    // 1.23456789 GHz does not fit in six digits and is rounded to 1.23457e+09.
    limits.addLimit(Type::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    limits.addLimit(Type::Single, {2.5 * GHz, 2.5 * GHz}, {-20.5, -0.00001});
    limits.addLimit(Type::Min, {1.23456789 * GHz, 3 * GHz}, {-40, 0.5});
    ASSERT_TRUE(limits.saveToFile(dir.filePath("table")));
    EXPECT_EQ(contentOf(dir.filePath("table.lim")), contentOf(golden("three_lines.lim")))
        << "the suffix is added and six significant digits are written";

    // The second controller starts with no rows, so the three rows checked below can come from the
    // golden file alone.
    TraceLimitLineController other(&output);
    ASSERT_TRUE(other.loadFromFile(golden("three_lines.lim")));
    ASSERT_EQ(other.limitLineCollection()->size(), 3);
    const TraceLimitLine* single = (*other.limitLineCollection())[1];
    EXPECT_EQ(single->type(), Type::Single);
    EXPECT_EQ(single->stimulusStart(), 2.5 * GHz);
    EXPECT_EQ(single->responseStart(), -20.5);
    EXPECT_EQ(single->responseStop(), -1e-05);
    // Saving loses digits: the line added at 1.23456789 GHz comes back at 1.23457 GHz, so a saved
    // and reloaded table need not equal the one in memory.
    EXPECT_EQ((*other.limitLineCollection())[2]->stimulusStart(), 1.23457 * GHz);
}

TEST_F(LineFiles, RippleFileMatchesTheGoldenFile)
{
    ripples.addRipple(TraceRippleLine::Type::On, {1.5 * GHz, 2 * GHz}, 0.5);
    ripples.addRipple(TraceRippleLine::Type::Off, {1 * GHz, 3 * GHz}, 3);
    // The name already ends in the suffix and is used as it stands, while the limit test above
    // passes a bare name and gets the suffix added.
    ASSERT_TRUE(ripples.saveToFile(dir.filePath("bands.rlm")));
    EXPECT_EQ(contentOf(dir.filePath("bands.rlm")), contentOf(golden("two_bands.rlm")));

    TraceRippleLineController other(&output);
    ASSERT_TRUE(other.loadFromFile(golden("two_bands.rlm")));
    ASSERT_EQ(other.rippleLineCollection()->size(), 2);
    const TraceRippleLine* band = (*other.rippleLineCollection())[0];
    EXPECT_EQ(band->type(), TraceRippleLine::Type::On);
    EXPECT_EQ(band->stimulusStart(), 1.5 * GHz);
    EXPECT_EQ(band->rippleLimit(), 0.5);
}

TEST_F(LineFiles, EmptyTableSavesTwoLinesThatDoNotLoad)
{
    // Saving and loading are not symmetric here: an empty table saves successfully, but the file
    // it gives is refused with NoLines.
    ASSERT_TRUE(limits.saveToFile(dir.filePath("empty.lim")));
    EXPECT_EQ(contentOf(dir.filePath("empty.lim")), QByteArray("[limit_line_data]\nlimit_count=0\n"));
    limits.addLimit(Type::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    // The spy is set up after the row is added, so it counts model resets from the load alone.
    // Zero resets means the views are not disturbed by a rejected file.
    QSignalSpy reset(limits.limitLineCollection(), &QAbstractItemModel::modelReset);
    EXPECT_FALSE(limits.loadFromFile(dir.filePath("empty.lim")));
    EXPECT_EQ(limits.limitLineCollection()->size(), 1) << "a rejected file leaves the table as it was";
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(limits.fileError(), lineFileErrorText(LineFileError::NoLines));
}

TEST_F(LineFiles, ReaderEdgeCases)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        // The number of rows created, where 0 stands for a rejected file.
        int lines;
    };
    // The body names row 0 only, so with a larger count the other rows are still created and keep
    // the factory's values.
    const QByteArray body = "limit_type[0]=1\nlimit_stimulus_start[0]=1e+09\n";
    // The two oversized counts take different paths. 99999999999999999999 is beyond even a 64-bit
    // integer, so it cannot be converted and the file is rejected. 2000000000 still fits in a
    // 32-bit int, so it is a valid count and is cut to 100 rows.
    const Case cases[] = {
        {"brackets may be missing", "limit_line_data\nlimit_count=1\n" + body, 1},
        {"or doubled", "[[limit_line_data]]\nlimit_count=1\n" + body, 1},
        {"a leading blank rejects", " [limit_line_data]\nlimit_count=1\n" + body, 0},
        {"another section rejects", "[ripple_line_data]\nripple_count=1\n" + body, 0},
        {"a blank before = rejects the count", "[limit_line_data]\nlimit_count =1\n" + body, 0},
        {"a blank after = rejects the count", "[limit_line_data]\nlimit_count= 1\n" + body, 0},
        {"text around the count is accepted", "[limit_line_data]\nxx limit_count=2 lines\n" + body, 2},
        {"a missing count line rejects", "[limit_line_data]\n", 0},
        {"carriage returns are accepted", "[limit_line_data]\r\nlimit_count=1\r\nlimit_type[0]=2\r\n", 1},
        {"a count too large for a number rejects",
         "[limit_line_data]\nlimit_count=99999999999999999999\n" + body, 0},
        {"a huge count is capped at 100", "[limit_line_data]\nlimit_count=2000000000\n" + body, 100},
        {"an empty file rejects", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(readLimits(c.content).size()), c.lines);
    }
}

TEST_F(LineFiles, DataLineRules)
{
    const QByteArray head = "[limit_line_data]\nlimit_count=3\n";
    // The header is strict but the data lines are lenient: a line that cannot be used is skipped
    // and the rest of the file still counts. Blanks are treated unevenly too, since one before the
    // equals sign spoils a data line and one after it does not, whereas either spoils the count
    // line.
    const auto lines = readLimits(
        head + "limit_type[0]=1.6\n"                                           // rounds to Min
        + "limit_type[1]=7\n"                                                  // no such type: the factory's
        + "LIMIT_TYPE[2]=1\n"                                                  // keys are case-sensitive
        + "limit_stimulus_start[0]=2e+09\n" + "limit_stimulus_stop[0]=1e+09\n" // reversed ends are ordered
        + "limit_response_start[0] =5\n"                                       // blank before =: skipped
        + "limit_response_stop[0]= -3\n"                                       // blank after =: accepted
        + "limit_response_start[1]=abc\n"                                      // not a number: skipped
        + "limit_response_start[1]=nan\n" + "limit_response_start[1]=inf\n" +
        "limit_stimulus_stop[1]=9e+09\n"                                  // clamped into the abscissa
        + "limit_response_start[2]=-1\n" + "limit_response_start[2]=-2\n" // the later line wins
        + "limit_type[5]=1\n"                                             // past the created rows
        + "limit_type[-1]=1\n" + "limit_type[]=1\n" + "garbage\n");
    // Indexes 5 and -1, the empty index and the garbage line neither add rows nor reject the file,
    // so the size stays at the declared count.
    ASSERT_EQ(lines.size(), 3u);
    // 1.6 is rounded to 2, which is Min; cutting off the fraction would give 1, another type.
    EXPECT_EQ(lines[0]->type(), Type::Min);
    EXPECT_EQ(lines[0]->stimulusStart(), 1 * GHz);
    EXPECT_EQ(lines[0]->stimulusStop(), 2 * GHz);
    EXPECT_EQ(lines[0]->responseStart(), 0.0);
    EXPECT_EQ(lines[0]->responseStop(), -3.0);
    EXPECT_EQ(lines[1]->type(), Type::Off);
    // The texts abc, nan and inf are all refused, although the last two can be parsed as
    // floating-point values, so the response stays at the factory's 0.
    EXPECT_EQ(lines[1]->responseStart(), 0.0);
    EXPECT_EQ(lines[1]->stimulusStop(), 3 * GHz);
    EXPECT_EQ(lines[2]->type(), Type::Off);
    EXPECT_EQ(lines[2]->responseStart(), -2.0);
    // Rows the file never names keep the factory's values.
    EXPECT_EQ(lines[2]->stimulusStart(), 1 * GHz);
    EXPECT_EQ(lines[2]->stimulusStop(), 3 * GHz);
}

TEST_F(LineFiles, RippleReaderCapsAndClamps)
{
    // The file declares 20 rows and gives a limit for each, so the entries past the controller's
    // maximum have no row to go to and must be ignored without failing the load.
    QByteArray content = "[ripple_line_data]\nripple_count=20\n";
    for (int i = 0; i < 20; ++i)
        content += QByteArray("ripple_limit[") + QByteArray::number(i) + "]=" + (i == 0 ? "-4" : "1") + "\n";
    ASSERT_TRUE(ripples.loadFromFile(write("many.rlm", content)));
    ASSERT_EQ(ripples.rippleLineCollection()->size(), TraceRippleLineController::MaxRippleLines);
    EXPECT_EQ((*ripples.rippleLineCollection())[0]->rippleLimit(), 0.0) << "a negative limit is no limit";
    EXPECT_EQ((*ripples.rippleLineCollection())[1]->rippleLimit(), 1.0);
}

TEST_F(LineFiles, FailedLoadsKeepTheTableAndSayWhy)
{
    // Both tables start with one row, so a load that cleared the table before it failed would show
    // up as size 0.
    limits.addLimit(Type::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    ripples.addRipple(TraceRippleLine::Type::On, {1 * GHz, 2 * GHz}, 1);
    struct Case
    {
        const char* name;
        QString path;
        LineFileError error;
    };
    const Case cases[] = {
        {"a missing file", dir.filePath("missing.lim"), LineFileError::CannotOpen},
        {"a ripple file in the limit test", golden("two_bands.rlm"), LineFileError::NotALineFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy errorChanged(&limits, &TraceLimitLineController::fileErrorChanged);
        EXPECT_FALSE(limits.loadFromFile(c.path));
        EXPECT_EQ(limits.limitLineCollection()->size(), 1);
        EXPECT_EQ(limits.fileError(), lineFileErrorText(c.error));
    }
    // The check works in both directions: each controller accepts its own section name and refuses
    // the other's as NotALineFile.
    EXPECT_FALSE(ripples.loadFromFile(golden("three_lines.lim")));
    EXPECT_EQ(ripples.rippleLineCollection()->size(), 1) << "a limit file in the ripple test";
    EXPECT_EQ(ripples.fileError(), lineFileErrorText(LineFileError::NotALineFile));

    // A good load clears the reason.
    ASSERT_TRUE(limits.loadFromFile(golden("three_lines.lim")));
    EXPECT_TRUE(limits.fileError().isEmpty());

    // Without an abscissa nothing is read.
    TestOutput empty;
    // The golden file has just loaded into the other controller, so the missing abscissa is the
    // sole reason for this failure.
    TraceLimitLineController blank(&empty);
    EXPECT_FALSE(blank.loadFromFile(golden("three_lines.lim")));
    EXPECT_EQ(blank.fileError(), lineFileErrorText(LineFileError::NoAbscissa));
}

TEST_F(LineFiles, FailedSaveIsReportedAndKeepsTheOldFile)
{
    limits.addLimit(Type::Max, {1 * GHz, 2 * GHz}, {-10, -10});
    // Missing parent folders are not created, so the save fails when it opens the file.
    EXPECT_FALSE(limits.saveToFile(dir.filePath("no/such/folder/table.lim")));
    EXPECT_EQ(limits.fileError(), lineFileErrorText(LineFileError::CannotOpen));
    // An existing file is replaced only by a complete one: on a disk that fills up before the
    // first byte or part-way, the old file stays whole and the failure says why.
    ripples.addRipple(TraceRippleLine::Type::On, {1.5 * GHz, 2 * GHz}, 0.5);
    // This text is 32 bytes long, which makes the limits below 0, 1 and 32 bytes. The section and
    // count lines of a table with one row already fill 32 bytes or more, so even the largest limit
    // cuts the new file before its first data line.
    const QByteArray old = "[limit_line_data]\nlimit_count=0\n";
    // The two controllers are wrapped in callables so that both go through the same steps. The
    // lambdas capture by reference and act on the fixture's own tables.
    struct Table
    {
        const char* name;
        std::function<bool(const QString&)> save;
        std::function<QString()> error;
    };
    const Table tables[] = {
        {"kept.lim", [&](const QString& path) { return limits.saveToFile(path); }, [&] { return limits.fileError(); }},
        {"kept.rlm", [&](const QString& path) { return ripples.saveToFile(path); }, [&] { return ripples.fileError(); }},
    };
    for (const Table& table : tables) {
        const QString path = write(table.name, old);
        for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(old.size())}) {
            SCOPED_TRACE(testing::Message() << table.name << ", limit " << limit);
            {
                // The inner block ends the limit before the file is read back and before the next
                // round sets its own.
                const dud::test::FileSizeLimit full(limit);
                // If the limit could not be set, the save would succeed and the checks below would
                // say nothing about a full disk.
                ASSERT_TRUE(full.isSet());
                EXPECT_FALSE(table.save(path));
            }
            EXPECT_EQ(table.error(), lineFileErrorText(LineFileError::DiskFull));
            EXPECT_EQ(contentOf(path), old);
        }
        // The same save to the same path now works, which shows that the failures above came from
        // the limit and not from the table or the path.
        EXPECT_TRUE(table.save(path));
        EXPECT_NE(contentOf(path), old);
    }
    // Hidden files are listed too, so a temporary file left behind by one of the six failed saves
    // would make this fail.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"kept.lim", "kept.rlm"}));
}

TEST_F(LineFiles, LoadedLinesAreTestedAtOnce)
{
    // With no limit lines there is nothing to fail, which gives a known passing state before the
    // load.
    limits.setIsEnabled(true);
    settle();
    EXPECT_FALSE(limits.isFailed());
    // The golden file's Min line rising from -40 dB to 0.5 dB fails the -20 dB points from about
    // 2.1 GHz on.
    ASSERT_TRUE(limits.loadFromFile(golden("three_lines.lim")));
    // There is no settle() between the load and this check, so the result must be up to date when
    // loadFromFile returns. At 2.2 GHz the Min line stands at about -17.9 dB, above the trace's
    // -20 dB; at 2.1 GHz it is still at about -20.1 dB and the point passes.
    EXPECT_TRUE(limits.isFailed());
}

} // namespace
