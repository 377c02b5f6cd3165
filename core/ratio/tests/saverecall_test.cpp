/*
 * Tests that receiver correction records survive a save and recall, and that a measurement delays
 * reporting a stop. The first two tests fill the manager owned by a `RatioMeasurement`, save to an
 * INI file plus `.rcor` files in a temporary directory, then recall and compare the resulting list
 * as strings. `MessageLog` captures Qt messages during a recall, so warnings can be counted. The
 * last test drives `notifyRunningChanged` directly through a stub measurement and counts the
 * emitted signals.
 */
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/devices/measureplan.h>

#include <QDataStream>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;

// A record named after its payload, with a one-point reference table on port 0.
ReceiverCorrectorRecord record(const QString& name, bool transient = false)
{
    ReceiverCorrectorRecord r;
    r.name = name;
    r.transient = transient;
    r.tablesR.insert(0, ReceiverCorrectionTable{{1e9}, {{1.0, 0.0}}});
    return r;
}

// Flattens the list in manager order, marking enabled records with "+", so one comparison checks
// order, presence and enabled state: an enabled "a" followed by a disabled "b" gives {"a+", "b"}.
QStringList names(const ReceiverCorrectionManager& manager)
{
    QStringList result;
    for (const ReceiverCorrectorRecord& r : manager.receiverCorrectors())
        result.append(r.name + (r.enabled ? "+" : ""));
    return result;
}

struct MessageLog
{
    // Static because a Qt message handler is a plain function pointer and cannot carry an object.
    // All instances therefore share this list, and constructing one empties it.
    static inline std::vector<std::pair<QtMsgType, QString>> messages;
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        messages.emplace_back(type, text);
    }
    MessageLog()
    {
        messages.clear();
        previous = qInstallMessageHandler(&MessageLog::handler);
    }
    // Puts the earlier handler back at scope end. Until then messages are only stored, not passed
    // on to that handler.
    ~MessageLog() { qInstallMessageHandler(previous); }
    int count(QtMsgType type, const QString& part) const
    {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const auto& m) {
            return m.first == type && m.second.contains(part);
        }));
    }
    QtMessageHandler previous;
};

devices::DeviceConstraints twoPorts()
{
    devices::DeviceConstraints constraints;
    constraints.setPortsCount(2);
    return constraints;
}

TEST(ReceiverCorrectorRecords, SavedWithoutTransientOnesAndRecalledWithWarnings)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    RatioMeasurement measurement(devices::nullMeasurePlanFactory(), twoPorts(), QThread::currentThread(),
                                 nullptr);
    ReceiverCorrectionManager& manager = *measurement.receiverCorrectionManager();
    const QUuid first = manager.appendReceiverCorrector(record("first"));
    manager.appendReceiverCorrector(record("run time", true));
    manager.appendReceiverCorrector(record("third"));
    manager.setReceiverCorrectorEnabled(first, true);
    {
        // The inner scope destroys the QSettings, which writes pending changes to the file before
        // the checks below read it.
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.save(settings, dir);
    }
    // Files are numbered by saved position, not by position in the manager: "third" is at index 2
    // but lands in record_1 because the transient record before it is left out.
    EXPECT_TRUE(dir.exists("record_0.rcor"));
    EXPECT_TRUE(dir.exists("record_1.rcor"));
    EXPECT_FALSE(dir.exists("record_2.rcor"));
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        EXPECT_EQ(settings.beginReadArray("receiver_correction"), 2);
        settings.endArray();
    }

    manager.reset();
    // This record is not in the saved state, so its absence after the recall shows that recalling
    // replaces the list instead of adding to it.
    manager.appendReceiverCorrector(record("stale"));
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtCriticalMsg, "Receiver correction recall"), 0);
    }
    EXPECT_EQ(names(manager), (QStringList{"first+", "third"}));
}

TEST(ReceiverCorrectorRecords, MissingAndUnreadableFilesAreSkipped)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    RatioMeasurement measurement(devices::nullMeasurePlanFactory(), twoPorts(), QThread::currentThread(),
                                 nullptr);
    ReceiverCorrectionManager& manager = *measurement.receiverCorrectionManager();
    for (const QString name : {"a", "b", "c"}) {
        ReceiverCorrectorRecord r = record(name);
        // Dropping the port 0 table from `record` leaves each record with a single T table, on
        // port 0 for "a" and on port 1 for "b" and "c", so only "b" and "c" compete for a port.
        r.tablesR.clear();
        r.tablesT.insert(name == "a" ? 0 : 1, ReceiverCorrectionTable{{1e9}, {{1.0, 0.0}}});
        manager.setReceiverCorrectorEnabled(manager.appendReceiverCorrector(r), true);
    }
    EXPECT_EQ(names(manager), (QStringList{"a+", "b", "c+"})) << "c took port 1 from b";
    // Enabling "b" takes port 1 back and turns "c" off, so the state saved next is a+, b+, c.
    manager.setReceiverCorrectorEnabled(manager.receiverCorrectors()[1].id, true);
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.save(settings, dir);
    }
    // The settings still list three records, so the recall finds an entry whose file is gone.
    ASSERT_TRUE(dir.remove("record_1.rcor"));
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtWarningMsg, "Skipping missing receiver correction record"), 1);
        EXPECT_EQ(log.count(QtWarningMsg, "record_1.rcor"), 1);
        EXPECT_EQ(log.count(QtCriticalMsg, "expected 3 records but loaded only 2"), 1);
    }
    EXPECT_EQ(names(manager), (QStringList{"a+", "c"})) << "c was saved off";

    // Cuts the file of "a" down to one byte. The file of "b" is still missing, so of the three
    // listed records only "c" can load.
    QFile damaged(dir.filePath("record_0.rcor"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("x");
    damaged.close();
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtWarningMsg, "Skipping unreadable receiver correction record"), 1);
        EXPECT_EQ(log.count(QtCriticalMsg, "expected 3 records but loaded only 1"), 1);
    }
    EXPECT_EQ(names(manager), (QStringList{"c"}));
}

// The running notification of the measurement base, with a measurement that only reports.
class ReportingMeasurement : public Measurement
{
public:
    ReportingMeasurement() : Measurement(twoPorts(), nullptr) {}
    void start(dud::not_null<devices::VnaBase*>, devices::IDevicePool*) override {}
    void interrupt() override {}
    StimulusKeeper* stimulusKeeper() override { return nullptr; }
    const StimulusKeeper* stimulusKeeper() const override { return nullptr; }
    bool running() const override { return false; }
    const SupportedMeasureParameters& supportedMeasureParams() const override { return m_table; }
    void save(QSettings&, QDir&) override {}
    void recall(QSettings&, QDir&) override {}
    QFuture<void> requestUpdateAbscissa(const std::shared_ptr<vna::IAbscissa>&) override { return {}; }
    units::UnitType unitType(const MeasureParameter&) const override { return units::UnitType::Plain; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return {}; }
    // The guard refers to the members below. The mutex is mutable because this method is const.
    DataGuard data(const MeasureParameter&) const override { return DataGuard(m_list, m_mutex); }
    void lockData() const override {}
    void unlockData() const override {}
    bool canSubscribe(const MeasureParameter&, IPostProcessing*) const override { return false; }
    using Measurement::notifyRunningChanged;

private:
    SupportedMeasureParameters m_table{{}, 2};
    ComplexList m_list;
    mutable std::recursive_mutex m_mutex;
};

TEST(MeasurementRunning, StopIsReportedLateAndRestartsHideIt)
{
    ReportingMeasurement measurement;
    // The spy counts every emission, so the expected numbers below are running totals for the
    // whole test.
    QSignalSpy spy(&measurement, &Measurement::runningChanged);
    measurement.notifyRunningChanged(true);
    EXPECT_EQ(spy.count(), 1);
    measurement.notifyRunningChanged(false);
    measurement.notifyRunningChanged(false); // does not restart the timer
    // Restarting while the stop is still pending emits nothing, since listeners were never told
    // that the measurement stopped.
    measurement.notifyRunningChanged(true);
    EXPECT_EQ(spy.count(), 1);
    // Time itself under test: past the 200 ms after which a stop is reported.
    QThread::msleep(250);
    // The sleep runs no event loop, so a timer that expired meanwhile could only fire here.
    // Without this call the next check would pass even if the stop were still pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1); // the restart within 200 ms hid the stop
    measurement.notifyRunningChanged(false);
    EXPECT_EQ(spy.count(), 1);
    // With no restart this time, the stop is reported after the delay: one signal for the first
    // start and one for this stop make 2.
    EXPECT_TRUE(dud::test::waitFor([&] { return spy.count() == 2; }, 2000));
}

} // namespace
