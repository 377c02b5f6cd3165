// User receiver correctors: the ".rcor" record file with its limits, and the manager's records,
// exclusion rule, assembly, adaptation to the abscissa and snapshot.
#include <dud/core/powercorrection/receivercorrectionmanager.h>

#include <QBuffer>
#include <QDataStream>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dud;
using namespace dud::core;
using Complex = std::complex<double>;
using Status = ReceiverCorrectionRangeStatus;
using Flags = ReceiverCorrectionRangeStatusFlags;

ReceiverCorrectionTable table(QList<double> x, QList<Complex> v)
{
    return ReceiverCorrectionTable{std::move(x), std::move(v)};
}

// Each listed port gets its own copy of the same R table; the other fields keep their defaults, so
// a test sets only those it checks.
ReceiverCorrectorRecord recordR(QList<int> ports, ReceiverCorrectionTable t = table({1, 2}, {{1, 0}, {2, 0}}))
{
    ReceiverCorrectorRecord r;
    for (int port : ports)
        r.tablesR.insert(port, t);
    return r;
}

QByteArray receiverRecordBytes(const ReceiverCorrectorRecord& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    ReceiverCorrectorIO::serialize(out, record);
    return bytes;
}

std::optional<ReceiverCorrectorRecord> readReceiverRecord(const QByteArray& bytes)
{
    QDataStream in(bytes);
    return ReceiverCorrectorIO::deserialize(in);
}

// The stream up to the first table count of a record with the given texts.
QByteArray header(qint8 version = 1, qint8 axis = 0)
{
    // The fields are positional: a type text, the version, three texts, a date, the axis byte and
    // a flag. Version and axis are qint8, one byte each, and a wider type here would shift all
    // that follows.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << QStringLiteral("UserReceiverCorrectionData") << version << QString("n") << QString("v")
        << QString("s") << QDateTime(QDate(2024, 5, 1), QTime(12, 0)) << axis << true;
    return bytes;
}

// The count is written as given, whatever blocks writes after it, so a case can declare 65 tables
// and supply one. The closing zero is the count of a second, empty table set. The bytes come by
// value, so the caller's header stays as it was.
QByteArray withTables(QByteArray bytes, qint32 count, const std::function<void(QDataStream&)>& blocks)
{
    // Append continues after the header; with WriteOnly the stream would begin at position 0 and
    // write over it.
    QDataStream out(&bytes, QIODevice::Append);
    out << count;
    blocks(out);
    out << qint32(0);
    return bytes;
}

TEST(ReceiverCorrectorFile, RoundTripsAndKeepsTheTablesInPortOrder)
{
    ReceiverCorrectorRecord record;
    record.name = "cal";
    record.vnaInfo = "hb6382 #1";
    record.sensorInfo = "00000101";
    record.date = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    record.axis = CorrectionAxisType::PowerAxis;
    record.enabled = true;
    // Set so that the check below can show that the transient mark does not travel with the file,
    // while the enabled flag does.
    record.transient = true;
    // Port 2 goes in before port 0 and the tables differ in length, so mixed-up ports or lengths
    // would fail the comparison of tablesR.
    record.tablesR.insert(2, table({-10, 0}, {{1, 2}, {3, 4}}));
    record.tablesR.insert(0, table({-5}, {{0.5, -0.5}}));
    const QByteArray bytes = receiverRecordBytes(record);
    const auto back = readReceiverRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, record.name);
    EXPECT_EQ(back->vnaInfo, record.vnaInfo);
    EXPECT_EQ(back->sensorInfo, record.sensorInfo);
    EXPECT_EQ(back->date, record.date);
    EXPECT_EQ(back->axis, record.axis);
    EXPECT_TRUE(back->enabled);
    EXPECT_FALSE(back->transient);
    EXPECT_EQ(back->tablesR, record.tablesR);
    EXPECT_TRUE(back->tablesT.isEmpty());
    // The file gives no identity: two reads of the same bytes must yield records that one manager
    // can hold together, as it refuses an id it already has.
    EXPECT_FALSE(back->id.isNull());
    EXPECT_NE(readReceiverRecord(bytes)->id, back->id) << "every read gives a new id";

    // An empty record is written and read back; the manager refuses it.
    const auto empty = readReceiverRecord(receiverRecordBytes(ReceiverCorrectorRecord{}));
    ASSERT_TRUE(empty);
    ReceiverCorrectionManager manager(2);
    EXPECT_TRUE(manager.appendReceiverCorrector(*empty).isNull());
}

TEST(ReceiverCorrectorFile, HostileOrDamagedContentIsRejected)
{
    // Builds a writer for one table: the port, n, the abscissas x0, x0 + step and so on, then n
    // factors as pairs of real and imaginary part, the latter 0. With n = 3 and the defaults the
    // abscissa is 1, 2, 3 and each factor is 1.
    const auto block = [](qint32 port, qint32 n, double x0 = 1.0, double step = 1.0, double value = 1.0) {
        return [=](QDataStream& out) {
            out << port << n;
            for (qint32 i = 0; i < n; ++i)
                out << x0 + i * step;
            for (qint32 i = 0; i < n; ++i)
                out << value << 0.0;
        };
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    const QByteArray good = withTables(header(), 1, block(0, 3));
    // The limits are probed from both sides: port 63 passes and 64 fails, 65536 points pass and
    // 65537 fail. A step of 0 gives the abscissa 5, 5, which fails like a falling one, so it must
    // ascend strictly. Cutting good by five bytes takes the four of the closing count and one of
    // the last factor.
    const std::vector<Case> cases{
        {"good", good, true},
        {"version 2", withTables(header(2), 1, block(0, 3)), false},
        {"axis 2", withTables(header(1, 2), 1, block(0, 3)), false},
        {"port 63", withTables(header(), 1, block(63, 2)), true},
        {"port 64", withTables(header(), 1, block(64, 2)), false},
        {"negative port", withTables(header(), 1, block(-1, 2)), false},
        {"65536 points", withTables(header(), 1, block(0, 65536, 0.0, 1.0)), true},
        {"65537 points declared",
         withTables(header(), 1, [](QDataStream& out) { out << qint32(0) << qint32(65537); }), false},
        {"negative points", withTables(header(), 1, [](QDataStream& out) { out << qint32(0) << qint32(-2); }),
         false},
        {"65 tables", withTables(header(), 65, block(0, 1)), false},
        {"negative count", withTables(header(), -1, block(0, 1)), false},
        {"NaN abscissa", withTables(header(), 1, block(0, 2, nan)), false},
        {"infinite factor", withTables(header(), 1, block(0, 2, 1.0, 1.0, inf)), false},
        {"descending abscissa", withTables(header(), 1, block(0, 3, 5.0, -1.0)), false},
        {"repeated abscissa", withTables(header(), 1, block(0, 2, 5.0, 0.0)), false},
        {"cut short", good.left(good.size() - 5), false},
        {"not a corrector", QByteArray("garbage"), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readReceiverRecord(c.bytes).has_value(), c.accepted);
    }
}

TEST(ReceiverCorrectorFile, ProgramWritesThroughATemporaryFileAndLoadsWithItsFlag)
{
    QTemporaryDir dir;
    ReceiverCorrectionManager manager(4);
    const QUuid id = manager.appendReceiverCorrector(recordR({1}));
    // Appending leaves a record disabled, so the flag the file is to carry is set afterwards.
    manager.setReceiverCorrectorEnabled(id, true);
    const QString path = dir.filePath("one.rcor");
    manager.saveReceiverCorrector(path, 0);
    // The one record has index 0; an index past the end or below zero must write no file at all.
    manager.saveReceiverCorrector(dir.filePath("none.rcor"), 1);
    manager.saveReceiverCorrector(dir.filePath("none.rcor"), -1);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.rcor")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"one.rcor"}) << "no temporary left";

    ReceiverCorrectionManager other(4);
    // Loading takes over the stored flag, unlike appendReceiverCorrector(), which clears it.
    other.loadReceiverCorrector(path);
    ASSERT_EQ(other.receiverCorrectorsCount(), 1);
    EXPECT_TRUE(other.receiverCorrectors()[0].enabled) << "the file's flag";
    // Neither a missing path nor a file of one stray byte may add a record or remove the one
    // loaded; the count at the end covers both.
    other.loadReceiverCorrector(dir.filePath("missing.rcor"));
    QFile broken(dir.filePath("broken.rcor"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("x");
    broken.close();
    other.loadReceiverCorrector(broken.fileName());
    EXPECT_EQ(other.receiverCorrectorsCount(), 1);
}

TEST(ReceiverCorrectionManager, RecordsAreAddedDisabledAndRefusedWhenEmptyRepeatedOrBroken)
{
    ReceiverCorrectionManager manager(4);
    QSignalSpy changed(&manager, &ReceiverCorrectionManager::receiverCorrectorsChanged);
    ReceiverCorrectorRecord r = recordR({0});
    // Both flags go in set: appending clears enabled and keeps transient, and it leaves a valid
    // date though none was given here.
    r.enabled = true;
    r.transient = true;
    const QUuid id = manager.appendReceiverCorrector(r);
    ASSERT_FALSE(id.isNull());
    EXPECT_FALSE(manager.receiverCorrectors()[0].enabled);
    EXPECT_TRUE(manager.receiverCorrectors()[0].transient);
    EXPECT_TRUE(manager.receiverCorrectors()[0].date.isValid());
    EXPECT_EQ(changed.count(), 1);

    // Another port but the same id: the id alone makes it a repeat, whatever the tables hold.
    ReceiverCorrectorRecord same = recordR({1});
    same.id = id;
    EXPECT_TRUE(manager.appendReceiverCorrector(same).isNull());
    EXPECT_TRUE(manager.appendReceiverCorrector(ReceiverCorrectorRecord{}).isNull());
    // Tables the resampler cannot walk: unequal lengths, an abscissa that does not ascend.
    EXPECT_TRUE(manager.appendReceiverCorrector(recordR({0}, table({1, 2, 3}, {{1, 0}}))).isNull());
    EXPECT_TRUE(manager.appendReceiverCorrector(recordR({0}, table({2, 1}, {{1, 0}, {1, 0}}))).isNull());
    EXPECT_EQ(changed.count(), 1) << "refusals emit nothing";

    manager.commitTransientReceiverCorrector(id);
    EXPECT_FALSE(manager.receiverCorrectors()[0].transient);
    // A duplicate has an id of its own, so removing it leaves the source in place, and removing it
    // again finds nothing and returns false.
    const QUuid copy = manager.duplicateReceiverCorrector(id);
    EXPECT_NE(copy, id);
    EXPECT_EQ(manager.receiverCorrectorsCount(), 2);
    EXPECT_TRUE(manager.removeReceiverCorrector(copy));
    EXPECT_FALSE(manager.removeReceiverCorrector(copy));

    ReceiverCorrectionManager other(4);
    other.duplicateReceiverCorrectorFrom(&manager, id);
    // A null source is passed over; the count of 1 below covers this call and the one before.
    other.duplicateReceiverCorrectorFrom(nullptr, id);
    ASSERT_EQ(other.receiverCorrectorsCount(), 1);
    EXPECT_NE(other.receiverCorrectors()[0].id, id);
}

// r1 and r01 both hold R port 1, so enabling r01 switches r1 off. onlyT holds port 1 too, but on
// the T side, and stays on: records conflict when they share a port of the same receiver.
TEST(ReceiverCorrectionManager, EnablingSwitchesOffConflictsOfTheSameReceiverOnly)
{
    ReceiverCorrectionManager manager(4);
    const QUuid r1 = manager.appendReceiverCorrector(recordR({1}));
    ReceiverCorrectorRecord t1;
    t1.tablesT.insert(1, table({1}, {{1, 0}}));
    const QUuid onlyT = manager.appendReceiverCorrector(t1);
    const QUuid r01 = manager.appendReceiverCorrector(recordR({0, 1}));
    manager.setReceiverCorrectorEnabled(r1, true);
    manager.setReceiverCorrectorEnabled(onlyT, true);
    // The spy starts after the first two enablings, so its two signals are those of the one call
    // below: r1 off, then r01 on.
    QSignalSpy enabled(&manager, &ReceiverCorrectionManager::receiverCorrectorEnabledChanged);
    manager.setReceiverCorrectorEnabled(r01, true);
    EXPECT_FALSE(manager.isReceiverCorrectorEnabled(r1));
    EXPECT_TRUE(manager.isReceiverCorrectorEnabled(onlyT));
    EXPECT_TRUE(manager.isReceiverCorrectorEnabled(r01));
    ASSERT_EQ(enabled.count(), 2);
    EXPECT_EQ(enabled.at(0).at(0).value<QUuid>(), r1);
    EXPECT_FALSE(enabled.at(0).at(1).toBool());
    EXPECT_EQ(enabled.at(1).at(0).value<QUuid>(), r01) << "the switched record last";
    EXPECT_EQ(manager.activeReceiverCorrectorIds(), (QList<QUuid>{onlyT, r01}));
    EXPECT_TRUE(manager.anyEnabled());
    manager.setGloballyEnabled(false);
    EXPECT_FALSE(manager.anyEnabled());
    EXPECT_FALSE(manager.isReceiverCorrectorEnabled(QUuid::createUuid()));
}

TEST(ReceiverCorrectionManager, AssemblyKeepsTheFirstAxisAndNamesTheCapture)
{
    ReceiverCorrectionManager manager(4);
    manager.beginReceiverCorrectorAssemblyR({0}, CorrectionAxisType::FrequencyAxis);
    // Joins the assembly already begun for R instead of starting another; the axis given here
    // differs and is ignored.
    manager.beginReceiverCorrectorAssemblyT({1}, CorrectionAxisType::PowerAxis);
    EXPECT_EQ(manager.receiverCorrectorAssemblyAxis(), CorrectionAxisType::FrequencyAxis);
    // A refused finish keeps the assembly open, so the tables can still be delivered and finish
    // called again.
    EXPECT_TRUE(manager.finishReceiverCorrectorAssembly("v", "s", "").isNull()) << "no tables yet";
    EXPECT_TRUE(manager.isReceiverCorrectorAssemblyActive());
    // Only the T table is delivered; R port 0 was announced but stays without one, and the
    // assembly can be finished all the same.
    manager.setReceiverCorrectorAssemblyTableT(1, table({1, 2}, {{1, 0}, {1, 1}}));
    EXPECT_EQ(manager.receiverCorrectorAssemblyTableT(1).abscissa.size(), 2);
    EXPECT_TRUE(manager.receiverCorrectorAssemblyTableR(3).values.isEmpty());
    const QUuid id = manager.finishReceiverCorrectorAssembly("v", "s", "");
    ASSERT_FALSE(id.isNull());
    const ReceiverCorrectorRecord* record = manager.findById(id);
    // An empty name is replaced by one made from the record's own date.
    EXPECT_EQ(record->name, QStringLiteral("SCPI capture, ") + record->date.toString(Qt::ISODate));
    EXPECT_FALSE(record->enabled);
    EXPECT_FALSE(manager.isReceiverCorrectorAssemblyActive());

    manager.beginReceiverCorrectorAssemblyR({0}, CorrectionAxisType::PowerAxis);
    manager.setReceiverCorrectorAssemblyTableR(0, table({2, 1}, {{1, 0}, {1, 0}}));
    EXPECT_TRUE(manager.finishReceiverCorrectorAssembly("v", "s", "named").isNull()) << "descending abscissa";
    manager.abortReceiverCorrectorAssembly();
    EXPECT_FALSE(manager.isReceiverCorrectorAssemblyActive());
}

TEST(ReceiverCorrectionManager, AdaptationResamplesWithRangeFlags)
{
    // Table on 1, 2, 4 with factors 10, 20, 40 (+ j the same).
    const ReceiverCorrectionTable t = table({1, 2, 4}, {{10, 10}, {20, 20}, {40, 40}});
    struct Case
    {
        const char* name;
        QList<double> abscissa;
        CorrectionAxisType axis;
        Flags status;
        QList<double> expected; // real parts
    };
    const auto I = Flags(Status::Interpolated);
    // 1.5 lies halfway from 1 to 2 and gives 10 + 0.5 * 10 = 15; 5 lies past the end and keeps the
    // last factor, 40. Interpolated is set here even when 2 and 4 both fall on table points, since
    // the abscissa is not the table's own. Another axis or an empty abscissa gives no values.
    const std::vector<Case> cases{
        {"identical", {1, 2, 4}, CorrectionAxisType::FrequencyAxis, Flags(), {10, 20, 40}},
        {"between", {1.5, 3}, CorrectionAxisType::FrequencyAxis, I, {15, 30}},
        {"one beyond the end",
         {1, 2, 4, 5},
         CorrectionAxisType::FrequencyAxis,
         I | Status::ExtrapolatedAbove,
         {10, 20, 40, 40}},
        {"below and above",
         {0, 4.5},
         CorrectionAxisType::FrequencyAxis,
         I | Status::ExtrapolatedBelow | Status::ExtrapolatedAbove,
         {10, 40}},
        {"on the points, fewer", {2, 4}, CorrectionAxisType::FrequencyAxis, I, {20, 40}},
        {"other axis", {1, 2, 4}, CorrectionAxisType::PowerAxis, Flags(Status::NotApplicable), {}},
        {"empty abscissa", {}, CorrectionAxisType::FrequencyAxis, Flags(Status::NotApplicable), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cache = ReceiverCorrectionManager::adaptTable(t, CorrectionAxisType::FrequencyAxis,
                                                                 c.abscissa, c.axis, {});
        EXPECT_EQ(cache.status, c.status);
        ASSERT_EQ(cache.values.size(), c.expected.size());
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(cache.values[i].real(), c.expected[i]);
            EXPECT_DOUBLE_EQ(cache.values[i].imag(), c.expected[i]);
        }
    }
    // A single point leaves no interval to interpolate in, so its factor holds below, at and above
    // it.
    const auto single =
        ReceiverCorrectionManager::adaptTable(table({2}, {{3, 0}}), CorrectionAxisType::FrequencyAxis,
                                              {1, 2, 3}, CorrectionAxisType::FrequencyAxis, {});
    EXPECT_EQ(single.values, (QList<Complex>{{3, 0}, {3, 0}, {3, 0}}));
}

TEST(ReceiverCorrectionManager, SnapshotFollowsEnablingAdaptationAndTheGlobalSwitch)
{
    ReceiverCorrectionManager manager(2);
    QSignalSpy snapshots(&manager, &ReceiverCorrectionManager::activeSnapshotChanged);
    const QUuid id = manager.appendReceiverCorrector(recordR({1}, table({1, 2}, {{2, 0}, {4, 0}})));
    manager.setReceiverCorrectorEnabled(id, true);
    EXPECT_TRUE(manager.makeSnapshot().correctionsR.isEmpty()) << "not adapted yet";
    manager.adapt({1, 1.5, 2}, CorrectionAxisType::FrequencyAxis);
    // adapt() emits the snapshot as the signal's first argument; at 1.5, halfway between 1 and 2,
    // the factor is 3.
    ReceiverCorrectionSnapshot snapshot = snapshots.last().at(0).value<ReceiverCorrectionSnapshot>();
    EXPECT_EQ(snapshot.correctionsR.value(1), (QList<Complex>{{2, 0}, {3, 0}, {4, 0}}));
    EXPECT_TRUE(snapshot.correctionsT.isEmpty());
    EXPECT_EQ(manager.rangeStatusR(1), Flags(Status::Interpolated));
    EXPECT_EQ(manager.rangeStatusR(0), Flags(Status::NotApplicable));
    EXPECT_EQ(manager.rangeStatusT(1), Flags(Status::NotApplicable));
    EXPECT_TRUE(manager.isInterpolationActive());
    EXPECT_FALSE(manager.isExtrapolationActive());

    QList<Complex> data{{1, 1}, {1, 1}, {1, 1}};
    // Points 1 and 2 are multiplied by the factors at their own index in the sweep, 3 and 4, so 1
    // + j becomes 3 + 3j and 4 + 4j; point 0 is outside the segment.
    manager.applyCorrectionR(data, 1, utils::Segment(1, 2));
    EXPECT_EQ(data, (QList<Complex>{{1, 1}, {3, 3}, {4, 4}}));
    QList<Complex> shorter{{1, 0}};
    manager.applyCorrectionR(shorter, 1, utils::Segment(0, 1));
    EXPECT_EQ(shorter, QList<Complex>(1, Complex(1, 0))) << "the length differs: untouched";

    manager.setGloballyEnabled(false);
    EXPECT_TRUE(snapshots.last().at(0).value<ReceiverCorrectionSnapshot>().correctionsR.isEmpty());
    EXPECT_EQ(manager.rangeStatusR(1), Flags(Status::Interpolated)) << "the status stays";
    data = {{1, 0}, {1, 0}, {1, 0}};
    manager.applyCorrectionR(data, 1, utils::Segment(0, 3));
    EXPECT_EQ(data, (QList<Complex>{{1, 0}, {1, 0}, {1, 0}}));
    manager.setGloballyEnabled(true);

    // A power-axis abscissa: the frequency table does not apply.
    manager.adapt({1, 2}, CorrectionAxisType::PowerAxis);
    EXPECT_TRUE(manager.makeSnapshot().correctionsR.isEmpty());

    QSignalSpy ranges(&manager, &ReceiverCorrectionManager::rangeStatusChanged);
    manager.reset();
    EXPECT_EQ(manager.receiverCorrectorsCount(), 0);
    EXPECT_EQ(ranges.count(), 1);
    manager.reset();
    EXPECT_EQ(ranges.count(), 1) << "nothing left to change";
}

// Over a sweep at one frequency (over time, or over power) a table along frequency is taken at the sweep's
// frequency: its value there at every point, held beyond its ends, and marked as a calibration is on such a
// sweep (none at one of its points, interpolated between them, beyond its range outside it). A table along the
// level applies over power only, by the levels, as before; over time it does not apply at all.
TEST(ReceiverCorrectionManager, ASweepAtOneFrequencyTakesTablesAlongFrequencyThere)
{
    ReceiverCorrectionManager manager(1);
    const QUuid alongFrequency = manager.appendReceiverCorrector(recordR({0}, table({1, 2, 3}, {{2, 0}, {4, 0}, {8, 0}})));
    manager.setReceiverCorrectorEnabled(alongFrequency, true);
    struct Case
    {
        double frequency;
        Complex value;
        Flags status;
    };
    // At 2.25 the factor is 4 + 0.25 * (8 - 4) = 5; 0.5 and 4 lie outside the table and take its
    // end values, 2 and 8.
    const Case cases[] = {
        {2, {4, 0}, Flags()},
        {2.25, {5, 0}, Flags(Status::Interpolated)},
        {0.5, {2, 0}, Status::Interpolated | Status::ExtrapolatedBelow},
        {4, {8, 0}, Status::Interpolated | Status::ExtrapolatedAbove},
    };
    // Taken as frequencies, these times and levels lie at or below the table's first point and
    // would give 2, so the cases that expect 4, 5 or 8 show that the sweep's frequency is used.
    const QList<double> times{0, 0.5, 1};
    const QList<double> levels{-20, -10, 0};
    for (const bool overPower : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << (overPower ? "over power at " : "over time at ") << c.frequency);
            // Over time the axis is still FrequencyAxis although the abscissa holds times; the
            // third argument, one frequency per point, tells such a sweep apart.
            manager.adapt(overPower ? levels : times,
                          overPower ? CorrectionAxisType::PowerAxis : CorrectionAxisType::FrequencyAxis,
                          QList<double>(3, c.frequency));
            EXPECT_EQ(manager.makeSnapshot().correctionsR.value(0), QList<Complex>(3, c.value));
            EXPECT_EQ(manager.rangeStatusR(0), c.status);
        }
    ReceiverCorrectorRecord levelRecord = recordR({0}, table({-20, 0}, {{1, 0}, {3, 0}}));
    levelRecord.axis = CorrectionAxisType::PowerAxis;
    const QUuid alongLevel = manager.appendReceiverCorrector(levelRecord);
    // Both records hold R port 0, so this one takes over. The level -10 lies halfway from -20 to 0
    // and gives 2; the frequency table would give 4 at all three points.
    manager.setReceiverCorrectorEnabled(alongLevel, true);
    manager.adapt(levels, CorrectionAxisType::PowerAxis, QList<double>(3, 2.0));
    EXPECT_EQ(manager.makeSnapshot().correctionsR.value(0), (QList<Complex>{{1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(manager.rangeStatusR(0), Flags(Status::Interpolated));
    manager.adapt(times, CorrectionAxisType::FrequencyAxis, QList<double>(3, 2.0));
    EXPECT_EQ(manager.rangeStatusR(0), Flags(Status::NotApplicable));
}

TEST(ReceiverCorrectionManager, SweepsWithTheSameAbscissaResampleNothing)
{
    ReceiverCorrectionManager manager(4);
    for (int port = 0; port < 4; ++port)
        manager.setReceiverCorrectorEnabled(
            manager.appendReceiverCorrector(recordR({port}, table({0, 10}, {{1, 0}, {2, 0}}))), true);
    manager.adapt({1, 2, 3}, CorrectionAxisType::FrequencyAxis);
    const int afterFirst = manager.adaptationCount();
    EXPECT_EQ(afterFirst % 4, 0);
    // Multiplied in place 400 times and not read back: the factors are 1.1, 1.2 and 1.3, so the
    // largest value ends near 1e45, well within a double.
    QList<Complex> data(3, Complex(1, 0));
    for (int sweep = 0; sweep < 100; ++sweep) {
        for (int port = 0; port < 4; ++port)
            manager.applyCorrectionR(data, port, utils::Segment(0, 3));
    }
    // Applying uses the factors that adapt() left, so the counter stands still over 400 calls.
    EXPECT_EQ(manager.adaptationCount(), afterFirst);
}

} // namespace
