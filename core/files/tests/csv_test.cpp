// The CSV manager on the simulated analyzer's traces: formats, scopes, titles, the decimal
// separator, the abscissa check, a failed write, and the notifier's notifications.
#include <dud/core/files/csvexportnotifier.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/filewriteerror.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/stages/timedomainstage.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "files_support.h"

namespace {

using namespace dud;
using namespace dud::core;
using dud::test::waitFinished;
using dud::test::waitFor;
using vna::csv::Format;
using vna::csv::Scope;

// Blank lines are dropped, so a line count covers only lines with content. A file that cannot be
// opened gives an empty list, which the callers' size or content checks then report. Reading as
// UTF-8 matters for the titles that hold "Ω" and "°".
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Every test gets its own connected channel with one finished sweep of 21 points from 1 MHz to 3
// GHz, S11 in row 0 and S21 in row 1. Members are destroyed in reverse order, so the manager goes
// before the channel whose parts it was given.
class CsvExport : public ::testing::Test
{
protected:
    // The traces are added before the run because runOnce() waits until each of them shows all 21
    // points. A fatal failure here makes googletest skip the test body, so the tests can rely on
    // both rows being filled.
    void SetUp() override
    {
        ASSERT_TRUE(channel.open());
        ASSERT_TRUE(channel.sweep(21, 1e6, 3e9));
        channel.traces->addTrace({constants::scatteringTrace(), vna::ScanPorts{0, 0}});
        channel.traces->addTrace({constants::scatteringTrace(), vna::ScanPorts{1, 0}});
        // Row 1 is made active so that an export of the active trace can be told from one that
        // just takes the first row.
        channel.traces->activateAt(1);
        ASSERT_TRUE(channel.runOnce());
    }

    TraceView* trace(int row) const { return (*channel.traces->traces())[row]; }

    // Saves and waits; the path written.
    QString save(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The future is kept so that the wait and the cancel check look at the same save; a
        // refused save would come back canceled.
        const QFuture<void> future = manager.requestSaveDataToCSV(path, channel.parts());
        EXPECT_TRUE(waitFinished(future));
        EXPECT_FALSE(future.isCanceled());
        // Follows the manager's naming rule: "active" is written as "active.csv", while
        // "active.csv" stays as it is.
        return path.endsWith(".csv") ? path : path + ".csv";
    }

    test::SimulatedChannel channel;
    CSVManager manager{QLocale::c(), nullptr};
    QTemporaryDir dir;
};

TEST_F(CsvExport, DisplayedActiveTraceWithTitles)
{
    // The spy has to exist before the save starts, or an early signal would be missed.
    QSignalSpy succeeded(&manager, &CSVManager::saveSucceeded);
    const QString path = save("active");
    EXPECT_TRUE(path.endsWith("active.csv"));
    // The future and the signal are separate reports of one save, so the signal is waited for even
    // though save() has already seen the future finish.
    ASSERT_TRUE(waitFor([&] { return succeeded.count() == 1; }));
    EXPECT_EQ(succeeded.at(0).at(0).toString(), path);

    // The manager still holds the exported columns after the write, so the numbers are compared at
    // full precision instead of being parsed back from text.
    const auto& columns = manager.exportOptions().data;
    ASSERT_EQ(columns.size(), 2u) << "stimulus and one formatted column";
    EXPECT_EQ(columns[0].size(), 21u);
    // Index 20 is the last of 21 points and must be exactly the stop frequency, as the grid
    // includes both ends.
    EXPECT_DOUBLE_EQ(columns[0][20], 3e9);
    // A format with one value per point keeps it in the real part of the trace output, hence the
    // comparison with real() only.
    const QList<std::complex<double>>& shown = trace(1)->output()->data();
    for (int k = 0; k < 21; ++k)
        EXPECT_EQ(columns[1][static_cast<std::size_t>(k)], shown[k].real()) << k;

    const QStringList lines = fileLines(path);
    // 21 data rows plus at least one title line give 22; further header lines are allowed.
    ASSERT_GE(lines.size(), 22);
    const QString name = trace(1)->dataTrace()->traceConfigurationDisplayingName();
    const QString header = lines.join('\n');
    EXPECT_TRUE(header.contains("Freq(Hz)")) << header.left(300).toStdString();
    EXPECT_TRUE(header.contains(name + "(dB)")) << header.left(300).toStdString();
    EXPECT_FALSE(manager.exportOptions().header.has_value()) << "emptied after the write";

    const QString again = save("active.csv");
    EXPECT_TRUE(again.endsWith("active.csv")) << "the ending is not added twice";
    EXPECT_FALSE(QFile::exists(dir.filePath("active.csv.csv")));
}

TEST_F(CsvExport, FormatsAndScopes)
{
    // These are copies of the complex data before display formatting, the reference for formats
    // that do not depend on how the trace is shown.
    const QList<std::complex<double>> s11 = trace(0)->dataTrace()->dataStageOutput()->data();
    const QList<std::complex<double>> s21 = trace(1)->dataTrace()->dataStageOutput()->data();
    // The size is checked first because the code below indexes the list up to point 20.
    ASSERT_EQ(s21.size(), 21);

    manager.setScope(Scope::AllTraces);
    manager.setFormat(Format::RealImag);
    save("realimag");
    const auto& columns = manager.exportOptions().data;
    // One stimulus column plus two traces with two columns each makes 1 + 2 * 2 = 5, in trace
    // order.
    ASSERT_EQ(columns.size(), 5u);
    for (int k = 0; k < 21; ++k) {
        const auto at = static_cast<std::size_t>(k);
        EXPECT_EQ(columns[1][at], s11[k].real());
        EXPECT_EQ(columns[2][at], s11[k].imag());
        EXPECT_EQ(columns[3][at], s21[k].real());
        EXPECT_EQ(columns[4][at], s21[k].imag());
    }

    manager.setFormat(Format::DbAngle);
    // Dropping the stimulus moves every column one place left: the S21 pair sits at 2 and 3 here,
    // not at 3 and 4 as above.
    manager.setShowStimulus(false);
    save("dbangle");
    const auto& db = manager.exportOptions().data;
    ASSERT_EQ(db.size(), 4u) << "no stimulus column";
    // A magnitude of 0.1 would give -20 dB. The tolerance is there because the expected value is
    // computed separately and may round differently.
    EXPECT_NEAR(db[2][7], 20 * std::log10(std::abs(s21[7])), 1e-9);
    EXPECT_NEAR(db[3][7], std::arg(s21[7]) * 180 / M_PI, 1e-9);
    const QStringList lines = fileLines(dir.filePath("dbangle.csv"));
    const QString name = trace(0)->dataTrace()->traceConfigurationDisplayingName();
    EXPECT_TRUE(lines.join('\n').contains(name + "(°)"));
    EXPECT_FALSE(lines.join('\n').contains("Freq(Hz)"));
}

// In the displayed format a polar trace needs two numbers per point, so one active trace yields
// the stimulus and two columns, each titled with its own quantity and unit.
TEST_F(CsvExport, SmithTraceHasTwoTitledColumns)
{
    // The format change completes asynchronously; saving before it has finished could still export
    // the old single column.
    ASSERT_TRUE(waitFinished(trace(1)->requestSetFormat(trace::TraceFormat::SmithRjX)));
    ASSERT_TRUE(trace(1)->isPolar());
    save("smith");
    EXPECT_EQ(manager.exportOptions().data.size(), 3u);
    const QString text = fileLines(dir.filePath("smith.csv")).join('\n');
    EXPECT_TRUE(text.contains("(R : Ω)")) << text.left(300).toStdString();
    EXPECT_TRUE(text.contains("(jX : Ω)"));
}

TEST_F(CsvExport, DifferentAbscissasAreRefusedWithANotification)
{
    notifications::NotificationCenter center(nullptr);
    // The notifier must be in place before the refused save, since it turns the manager's signals
    // into notifications.
    CsvExportNotifier notifier(&center, &manager);
    // The second trace moves to the time domain: its abscissa is no longer the channel's.
    auto* stage = const_cast<TraceDataTimeDomainTransformationStage*>(
        dynamic_cast<const TraceDataTimeDomainTransformationStage*>(
            trace(1)->dataTrace()->stageByType(constants::timeDomain())));
    ASSERT_NE(stage, nullptr);
    ASSERT_TRUE(stage->isStageAvailable());
    stage->requestSetStart(0);
    stage->requestSetStop(20e-9);
    stage->requestSetTimeDomainModeEnabled(true);
    // The transformation takes effect later than the requests above. Only once the unit reads
    // seconds do the two traces really have different abscissas.
    ASSERT_TRUE(waitFor([&] { return trace(1)->abscissaUnitType() == units::UnitType::Second; }));

    // The conflict needs more than one trace in the export, so the scope is widened from the
    // active trace to all.
    manager.setScope(Scope::AllTraces);
    QSignalSpy failed(&manager, &CSVManager::saveFailed);
    QSignalSpy progress(&manager, &CSVManager::progressChanged);
    const QFuture<void> refused = manager.requestSaveDataToCSV(dir.filePath("mixed"), channel.parts());
    // The refusal is immediate: the future is already finished and canceled on return, and the
    // signal and notification are checked without waiting.
    EXPECT_TRUE(refused.isFinished());
    EXPECT_TRUE(refused.isCanceled());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<CSVManager::ExportError>(), CSVManager::ExportError::AbscissaMismatch);
    // The check gives the same verdict on its own, without starting a save.
    EXPECT_EQ(manager.checkExportError(channel.parts()), CSVManager::ExportError::AbscissaMismatch);
    EXPECT_FALSE(QFile::exists(dir.filePath("mixed.csv")));
    EXPECT_EQ(progress.count(), 0);
    ASSERT_EQ(center.count(), 1);
    // The id is built from the channel, the reason and a running number, here the first
    // notification of this notifier.
    const notifications::Notification* posted =
        center.notifications()->find("csv-export-abscissa-mismatch-1");
    ASSERT_NE(posted, nullptr);
    EXPECT_EQ(posted->severity, notifications::Severity::Error);
    EXPECT_EQ(posted->message,
              "Traces have different X-axis abscissas and cannot be saved together. Select a "
              "single trace or align the traces.");

    // Without the stimulus column nothing is checked; the columns then differ in length.
    manager.setShowStimulus(false);
    EXPECT_EQ(manager.checkExportError(channel.parts()), CSVManager::ExportError::None);
}

TEST_F(CsvExport, SavesAndFailuresReachTheNotificationCenter)
{
    notifications::NotificationCenter center(nullptr);
    CsvExportNotifier notifier(&center, &manager);
    save("one");
    save("two");
    ASSERT_TRUE(waitFor([&] { return center.count() == 2; }));
    // The number in the id goes up with each notification, so the second save is found under 2.
    const notifications::Notification* second = center.notifications()->find("csv-export-succeeded-2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->message, "Data saved to " + dir.filePath("two.csv"));
    EXPECT_EQ(second->channelId, "csv-export");
    EXPECT_EQ(second->eventId, "succeeded");

    QSignalSpy failed(&manager, &CSVManager::saveFailed);
    // The folder does not exist, which shows up only when writing. Unlike a refused request, this
    // one is accepted and its future ends with an exception.
    QFuture<void> future = manager.requestSaveDataToCSV(dir.filePath("no/such/folder/x"), channel.parts());
    ASSERT_TRUE(waitFinished(future));
    // waitForFinished() rethrows the exception stored in the future.
    EXPECT_THROW(future.waitForFinished(), FileWriteError);
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1 && center.count() == 3; }));
    // Numbering runs across kinds of event: after two successes the failure gets 3.
    EXPECT_NE(center.notifications()->find("csv-export-write-failed-3"), nullptr);
    EXPECT_TRUE(waitFor([&] { return manager.progress() == 0; }));

    // An empty path or empty channel parts are turned down with a canceled future rather than an
    // exception.
    EXPECT_TRUE(manager.requestSaveDataToCSV({}, channel.parts()).isCanceled());
    EXPECT_TRUE(manager.requestSaveDataToCSV(dir.filePath("x"), {}).isCanceled());
}

TEST(CsvManager, DbAngleCells)
{
    // An amplitude of -0.1 gives 20 * log10(0.1) = -20 dB at 180 degrees. Tiny values stop at -200
    // dB: 1e-11 would be -220 dB, and zero has no logarithm. At that floor the angle is 0, even
    // for (1e-13, -1e-13), whose own angle is -45 degrees.
    const struct
    {
        std::complex<double> value;
        double db;
        double angle;
    } cases[] = {
        {{1, 0}, 0, 0},        {{0, 1}, 0, 90},   {{-0.1, 0}, -20, 180},
        {{1e-11, 0}, -200, 0}, {{0, 0}, -200, 0}, {{1e-13, -1e-13}, -200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.value));
        const auto [db, angle] = CSVManager::dbAngle(c.value);
        EXPECT_NEAR(db, c.db, 1e-12);
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
}

// The cell separator and the decimal sign must change together: a German "1,500" would split into
// two cells if the comma also separated columns, so the semicolon is used there.
TEST(CsvManager, DecimalSeparatorFollowsTheLocale)
{
    const struct
    {
        QLocale locale;
        const char* separator;
        const char* number;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), ",", "+1.500E+00"},
        {QLocale(QLocale::German, QLocale::Germany), ";", "+1,500E+00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        CSVManager manager(c.locale, nullptr);
        EXPECT_EQ(manager.exportOptions().separator, c.separator) << "Local from the start";
        EXPECT_EQ(manager.exportOptions().valueFormatter(1.5, 3, true), c.number);
        QSignalSpy changed(&manager, &CSVManager::decimalSeparatorChanged);
        // Setting the value already in force must stay silent.
        manager.setDecimalSeparator(vna::csv::DecimalSeparator::Local);
        EXPECT_EQ(changed.count(), 0);
        // Point overrides the locale, so both cases now share the comma separator and the decimal
        // point.
        manager.setDecimalSeparator(vna::csv::DecimalSeparator::Point);
        EXPECT_EQ(manager.exportOptions().separator, ",");
        EXPECT_EQ(manager.exportOptions().valueFormatter(1.5, 3, true), "+1.500E+00");
        manager.setDecimalSeparator(vna::csv::DecimalSeparator::Local);
        EXPECT_EQ(manager.exportOptions().separator, c.separator);
        EXPECT_EQ(manager.exportOptions().valueFormatter(1.5, 3, true), c.number);
        EXPECT_EQ(manager.exportOptions().valueFormatter(-1.5, 3, true).left(1), "-");
    }
}

} // namespace
