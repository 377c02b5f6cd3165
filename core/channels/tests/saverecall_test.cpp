/*
 * Tests two behaviours of the measurement classes: saving and recalling receiver correction
 * records, and the delayed report that a measurement has stopped. The record tests put a fake
 * store behind a real RatioMeasurement, let it write to a temporary directory, and then check the
 * files, the store and the logged messages. The running test uses a stub measurement and real
 * time, so it depends on the 200 ms delay of the base class.
 */
#include <dud/core/channels/ratiomeasurement.h>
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

struct FakeRecord
{
    QUuid id;
    QString payload;
    bool enabled = false;
    bool transient = false;
};

// An in-memory store whose stream format is the tag "rcor" followed by the payload. Rows index the
// vector directly, so callers must stay below recordCount().
class FakeStore : public IReceiverCorrectorStore
{
public:
    int recordCount() const override { return static_cast<int>(records.size()); }
    bool isTransient(int row) const override { return records[static_cast<std::size_t>(row)].transient; }
    bool isEnabled(int row) const override { return records[static_cast<std::size_t>(row)].enabled; }
    void serialize(int row, QDataStream& out) const override
    {
        out << QString("rcor") << records[static_cast<std::size_t>(row)].payload;
    }
    void reset() override { records.clear(); }
    std::optional<QUuid> appendFrom(QDataStream& in) override
    {
        QString magic, payload;
        in >> magic >> payload;
        // No value means the data could not be read. A null id, as returned below, means it was
        // readable but added no record.
        if (in.status() != QDataStream::Ok || magic != "rcor")
            return std::nullopt;
        if (payload == "no tables")
            return QUuid();
        // New records start disabled; whoever recalls them has to restore the flag through
        // setEnabled with the returned id.
        records.push_back({QUuid::createUuid(), payload, false, false});
        return records.back().id;
    }
    void setEnabled(const QUuid& id, bool enabled) override
    {
        for (auto& r : records)
            if (r.id == id)
                r.enabled = enabled;
    }
    std::vector<FakeRecord> records;
};

struct MessageLog
{
    // Static because Qt takes a plain function pointer as handler, which can't carry an object.
    // Two logs alive at once would therefore share this list.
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
    // Puts the former handler back, so messages after the scope go where they went before.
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

// Saves three records, one of them transient, and recalls them into another store. The two that
// remain must come back in order with their enabled flags.
TEST(ReceiverCorrectorRecords, SavedWithoutTransientOnesAndRecalledWithWarnings)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    RatioMeasurement measurement(devices::nullMeasurePlanFactory(), twoPorts(), QThread::currentThread(),
                                 nullptr);
    FakeStore store;
    // The last two fields are enabled and transient, so only "run time" must be left out of the
    // save.
    store.records = {{QUuid::createUuid(), "first", true, false},
                     {QUuid::createUuid(), "run time", true, true},
                     {QUuid::createUuid(), "third", false, false}};
    measurement.setReceiverCorrectorStore(&store);
    {
        // The inner scope matters: destroying QSettings writes the pending values to the file
        // before it is opened again.
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.save(settings, dir);
    }
    EXPECT_TRUE(dir.exists("record_0.rcor"));
    // Files are numbered by saved record, not by row: "third" sits in row 2 but is written as
    // record_1, because the transient row takes no number.
    EXPECT_TRUE(dir.exists("record_1.rcor"));
    EXPECT_FALSE(dir.exists("record_2.rcor"));
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        EXPECT_EQ(settings.beginReadArray("receiver_correction"), 2);
        settings.endArray();
    }

    FakeStore recalled;
    // A record already in the store shows that recall replaces the contents; if it added to them,
    // the count below would be 3.
    recalled.records = {{QUuid::createUuid(), "stale", true, false}};
    measurement.setReceiverCorrectorStore(&recalled);
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtCriticalMsg, "Receiver correction recall"), 0);
    }
    ASSERT_EQ(recalled.records.size(), 2u);
    EXPECT_EQ(recalled.records[0].payload, "first");
    EXPECT_TRUE(recalled.records[0].enabled);
    EXPECT_EQ(recalled.records[1].payload, "third");
    EXPECT_FALSE(recalled.records[1].enabled);
}

// Recall must go on past a bad record: each skipped file gives a warning, and the shortfall gives
// one critical message with both counts.
TEST(ReceiverCorrectorRecords, MissingAndUnreadableFilesAreSkipped)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    RatioMeasurement measurement(devices::nullMeasurePlanFactory(), twoPorts(), QThread::currentThread(),
                                 nullptr);
    FakeStore store;
    store.records = {{QUuid::createUuid(), "a", true, false},
                     {QUuid::createUuid(), "b", true, false},
                     {QUuid::createUuid(), "c", true, false}};
    measurement.setReceiverCorrectorStore(&store);
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.save(settings, dir);
    }
    // Taking the middle file away shows that the loop doesn't stop at the gap, since "c" comes
    // after it.
    ASSERT_TRUE(dir.remove("record_1.rcor"));
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtWarningMsg, "Skipping missing receiver correction record"), 1);
        EXPECT_EQ(log.count(QtWarningMsg, "record_1.rcor"), 1);
        EXPECT_EQ(log.count(QtCriticalMsg, "expected 3 records but loaded only 2"), 1);
    }
    ASSERT_EQ(store.records.size(), 2u);
    EXPECT_TRUE(store.records[0].enabled);
    EXPECT_TRUE(store.records[1].enabled);
    // "c" moves up to index 1, and its enabled flag must follow the record rather than the old
    // position.
    EXPECT_EQ(store.records[1].payload, "c");

    QFile damaged(dir.filePath("record_0.rcor"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One byte is too short for the length that starts a serialized QString, so the stream fails
    // and appendFrom returns no value.
    damaged.write("x");
    damaged.close();
    {
        MessageLog log;
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        measurement.recall(settings, dir);
        EXPECT_EQ(log.count(QtWarningMsg, "Skipping unreadable receiver correction record"), 1);
        // record_1 is still missing from the step before and record_0 is now damaged, so "c" alone
        // is left of the three.
        EXPECT_EQ(log.count(QtCriticalMsg, "expected 3 records but loaded only 1"), 1);
    }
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
    DataGuard data(const MeasureParameter&) const override { return DataGuard(m_list, m_mutex); }
    void lockData() const override {}
    void unlockData() const override {}
    bool canSubscribe(const MeasureParameter&, IPostProcessing*) const override { return false; }
    using Measurement::notifyRunningChanged;

private:
    // With no receivers the table holds just the static data entry at {0, 0}; the other pairs of
    // the two ports are absent.
    SupportedMeasureParameters m_table{{}, 2};
    ComplexList m_list;
    // Mutable because data() is const but hands the mutex to the guard.
    mutable std::recursive_mutex m_mutex;
};

// A start is reported at once, a stop only after a delay, and a start within that delay cancels
// the report, so listeners see no flicker between quick runs.
TEST(MeasurementRunning, StopIsReportedLateAndRestartsHideIt)
{
    ReportingMeasurement measurement;
    QSignalSpy spy(&measurement, &Measurement::runningChanged);
    measurement.notifyRunningChanged(true);
    EXPECT_EQ(spy.count(), 1);
    measurement.notifyRunningChanged(false);
    measurement.notifyRunningChanged(false); // does not restart the timer
    measurement.notifyRunningChanged(true);
    // Still the one signal from the first start: neither the pending stop nor the restart has
    // added another.
    EXPECT_EQ(spy.count(), 1);
    // Sleeping past the 200 ms makes a timer that was left running due, and processEvents would
    // then deliver its signal. Without both, the next check would pass even if the restart had not
    // cancelled the stop.
    QThread::msleep(250);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1); // the restart within 200 ms hid the stop
    measurement.notifyRunningChanged(false);
    EXPECT_EQ(spy.count(), 1);
    // With no restart this time the stop must get through. The limit of 2000 ms is generous so
    // that a slow machine doesn't fail the test.
    EXPECT_TRUE(dud::test::waitFor([&] { return spy.count() == 2; }, 2000));
}

} // namespace
