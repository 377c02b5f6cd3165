// User power correctors: the free functions over tables and stimuli, the corrector file, and the
// manager's records, exclusion, axis rule, assembly, overrides, collection, files and state.
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/objkit/undomanager.h>
#include <dud/runners/scheduler.h>
#include <sdk/stimulus.h>

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <pipeline_support.h>

namespace {

using namespace dud;
using namespace dud::core;
using Points = QList<PowerCorrectionPoint>;
using Tables = QMap<int, Points>;
using Axis = CorrectionAxisType;
using Applicability = PowerCorrectionApplicability;
using dud::test::waitFinished;

// The checks go from the bottom up: the free functions get literal tables, the file reader gets
// byte streams built by hand, and the manager is driven through its public calls. StimulusCases
// supplies a running scheduler and stimuli of the wanted kind, and PowerCorrectionManagerTest puts
// a manager on top of a linear sweep made there. Stimulus changes are requests that run through
// the queue, so each one is waited for before the stimulus is read again. Signal spies and a model
// tester watch the notifications, while temporary directories take the files.
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PowerCorrectionTables, ValueValidityRangeAndVariants)
{
    const Points two{{1, 10}, {3, 30}};
    // Outside the table the nearest end value holds: 0 gives 10 and 5 gives 30. Inside it the
    // value is linear: 2 lies halfway between 1 and 3, so the result is 10 + 0.5 * (30 - 10) = 20.
    // An empty table corrects by 0.
    EXPECT_EQ(correctionValueAt(two, 0), 10);
    EXPECT_EQ(correctionValueAt(two, 2), 20);
    EXPECT_EQ(correctionValueAt(two, 5), 30);
    EXPECT_EQ(correctionValueAt({}, 2), 0);
    EXPECT_EQ(correctionValueAt({{1, 10}, {2, 20}, {4, 0}}, 3), 10);

    // Valid means finite numbers with strictly rising x. Two points at the same x would leave a
    // step of zero width, over which no value can be interpolated. The empty table passes here;
    // the manager refuses it separately when a record is appended.
    EXPECT_TRUE(isValidPowerCorrectionData({}));
    EXPECT_TRUE(isValidPowerCorrectionData(two));
    EXPECT_FALSE(isValidPowerCorrectionData({{1, 10}, {1, 20}}));
    EXPECT_FALSE(isValidPowerCorrectionData({{2, 10}, {1, 20}}));
    EXPECT_FALSE(isValidPowerCorrectionData({{1, nan}}));
    EXPECT_FALSE(isValidPowerCorrectionData({{std::numeric_limits<double>::infinity(), 1}}));

    EXPECT_EQ(powerCorrectionRangeStatus(two, {1, 2, 3}), PowerCorrectionInterpolated);
    // The flags add up over all stimulus points: 0 lies below the first x and 4 above the last,
    // while the hits on 1 and 3 contribute nothing.
    EXPECT_EQ(powerCorrectionRangeStatus(two, {0, 1, 3, 4}),
              PowerCorrectionExtrapolatedBelow | PowerCorrectionExtrapolatedAbove);
    EXPECT_EQ(powerCorrectionRangeStatus(two, {1, 3}), PowerCorrectionExact);
    EXPECT_EQ(powerCorrectionRangeStatus(two, {1 + 1e-14, 3}), PowerCorrectionExact) << "fuzzily on a point";
    // With no table points or no stimulus points there is nothing to compare, which is reported
    // apart from an exact match.
    EXPECT_EQ(powerCorrectionRangeStatus({}, {1}), PowerCorrectionNotApplicable);
    EXPECT_EQ(powerCorrectionRangeStatus(two, {}), PowerCorrectionNotApplicable);

    // The flat list holds the number of points, then x and value in turn. A count that does not
    // fit the elements, a negative count, falling x or text in place of a number all give an empty
    // table, so an empty result can also mean refused input.
    EXPECT_EQ(powerCorrectionDataFromVariant({2, 1.0, 10.0, 3.0, 30.0}), two);
    EXPECT_TRUE(powerCorrectionDataFromVariant({2, 1.0, 10.0}).isEmpty());
    EXPECT_TRUE(powerCorrectionDataFromVariant({-1}).isEmpty());
    EXPECT_TRUE(powerCorrectionDataFromVariant({2, 3.0, 10.0, 1.0, 30.0}).isEmpty()) << "descending";
    EXPECT_TRUE(powerCorrectionDataFromVariant({1, QString("x"), 10.0}).isEmpty());
    EXPECT_TRUE(powerCorrectionDataFromVariant({}).isEmpty());
    // An empty table still carries its count, so it becomes a list with the single element 0 and
    // not an empty list.
    EXPECT_EQ(powerCorrectionDataToVariant({}), QVariantList{QVariant::fromValue<qint64>(0)});
    EXPECT_EQ(powerCorrectionDataFromVariant(powerCorrectionDataToVariant(two)), two);

    PowerCorrectorRecord record;
    record.tables = {{2, two}};
    // Only the values are returned, without their x. A port that has no table in the record gives
    // an empty list.
    EXPECT_EQ(rawScpiDataForPowerCorrectorPort(record, 2), (QList<double>{10, 30}));
    EXPECT_TRUE(rawScpiDataForPowerCorrectorPort(record, 0).isEmpty());
}

// A keeper of each kind of stimulus over a two-port analyzer whose sources are ports 0 and 1.
class StimulusCases : public ::testing::Test
{
protected:
    StimulusCases()
    {
        queue = scheduler.addQueue("configuration", 3);
        scheduler.start();
        constraints.setPortsCount(2);
    }
    // This body runs before the members are destroyed. The undo manager goes before the scheduler
    // does, so the scheduler has to be stopped first.
    ~StimulusCases() override { scheduler.stop(); }

    std::unique_ptr<StimulusKeeper> keeper(IStimulus::Type type, const devices::DeviceConstraints& c)
    {
        auto k = std::make_unique<StimulusKeeper>(c, queue, &undo);
        // The change of type runs through the queue; before it has finished, currentStimulus() may
        // still be the previous one.
        waitFinished(k->requestSetType(type));
        IStimulus* stimulus = k->currentStimulus();
        // Each kind keeps its port selection in a different place. All of them get the list {0},
        // which makes port 1 the port that exists on the analyzer but is not listed. A kind that
        // matches none of the casts keeps its own selection.
        if (auto* frequency = qobject_cast<BaseFrequencyStimulus*>(stimulus))
            frequency->power()->updatePorts({0});
        else if (auto* segments = qobject_cast<SegmentStimulus*>(stimulus))
            segments->controller()->power()->updatePorts({0});
        else if (auto* power = qobject_cast<PowerStimulus*>(stimulus))
            power->controller()->updatePorts({0});
        return k;
    }

    runners::Scheduler scheduler;
    // Keepers get raw pointers to this queue and to the undo manager, so a keeper must not outlive
    // the fixture.
    runners::TaskQueue* queue = nullptr;
    objkit::UndoManager undo;
    devices::DeviceConstraints constraints;
};

TEST_F(StimulusCases, ApplicabilityFollowsTheKindAxisDistributionAndPorts)
{
    // A copy, so that the fixture's own constraints stay without a list of fixed levels for the
    // other cases.
    devices::DeviceConstraints discrete = constraints;
    discrete.setPowerValues({-10, 0});
    struct Case
    {
        const char* name;
        IStimulus::Type type;
        bool discretePowers;
        int port;
        Axis axis;
        Applicability expected;
    };
    // Each refusal changes one thing about a case that applies: the axis, the port or the power
    // levels. The continuous wave case has a frequency axis and a listed port and is refused all
    // the same, so the kind of stimulus alone decides there.
    const std::vector<Case> cases{
        {"linear", IStimulus::Type::Linear, false, 0, Axis::FrequencyAxis, Applicability::Applicable},
        {"linear, power axis", IStimulus::Type::Linear, false, 0, Axis::PowerAxis,
         Applicability::AxisMismatch},
        {"linear, port not listed", IStimulus::Type::Linear, false, 1, Axis::FrequencyAxis,
         Applicability::PortNotCovered},
        {"linear, discrete powers", IStimulus::Type::Linear, true, 0, Axis::FrequencyAxis,
         Applicability::PowerDistributionMismatch},
        {"logarithmic", IStimulus::Type::Logarithmic, false, 0, Axis::FrequencyAxis,
         Applicability::Applicable},
        {"segments", IStimulus::Type::Segment, false, 0, Axis::FrequencyAxis, Applicability::Applicable},
        {"segments, power axis", IStimulus::Type::Segment, false, 0, Axis::PowerAxis,
         Applicability::AxisMismatch},
        {"power sweep", IStimulus::Type::Power, false, 0, Axis::PowerAxis, Applicability::Applicable},
        {"power sweep, frequency axis", IStimulus::Type::Power, false, 0, Axis::FrequencyAxis,
         Applicability::AxisMismatch},
        {"power sweep, port not listed", IStimulus::Type::Power, false, 1, Axis::PowerAxis,
         Applicability::PortNotCovered},
        {"continuous wave", IStimulus::Type::ContinuousWave, false, 0, Axis::FrequencyAxis,
         Applicability::UnsupportedStimulus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both branches name objects of the same type, so the keeper is handed a reference to one
        // that lives through the whole test and not to a temporary.
        const auto k = keeper(c.type, c.discretePowers ? discrete : constraints);
        // If the type change had been refused, the checks below would judge another kind of
        // stimulus under this case's name.
        ASSERT_EQ(k->type(), c.type);
        EXPECT_EQ(powerCorrectionApplicability(k->currentStimulus(), c.port, c.axis), c.expected);
        EXPECT_EQ(canApplyPowerCorrection(k->currentStimulus(), c.port, c.axis),
                  c.expected == Applicability::Applicable);
        // The axis is answered even for a stimulus that supports no correction: continuous wave
        // gives the frequency axis, as does a null stimulus below.
        EXPECT_EQ(powerCorrectionAxisForStimulus(k->currentStimulus()),
                  c.type == IStimulus::Type::Power ? Axis::PowerAxis : Axis::FrequencyAxis);
    }
    EXPECT_EQ(powerCorrectionApplicability(nullptr, 0, Axis::FrequencyAxis),
              Applicability::UnsupportedStimulus);
    EXPECT_EQ(powerCorrectionAxisForStimulus(nullptr), Axis::FrequencyAxis);
}

TEST_F(StimulusCases, AdaptationOntoTheSweepPoints)
{
    const auto linear = keeper(IStimulus::Type::Linear, constraints);
    auto* sweep = qobject_cast<BaseFrequencyStimulus*>(linear->currentStimulus());
    waitFinished(sweep->requestSetStartStopFrequency(1e9, 3e9));
    // Three points from 1 to 3 GHz fall on 1, 2 and 3 GHz. The record has no point at 2 GHz, so
    // the middle value is interpolated: 1 + 0.5 * (3 - 1) = 2.
    waitFinished(sweep->requestSetPointCount(3));
    PowerCorrectorRecord record;
    record.tables = {{0, {{1e9, 1}, {3e9, 3}}}};
    const AdaptedPowerCorrectionData adapted = adaptPowerCorrectorData(record, 0, sweep);
    EXPECT_EQ(adapted.axis, Axis::FrequencyAxis);
    EXPECT_EQ(adapted.points, (Points{{1e9, 1}, {2e9, 2}, {3e9, 3}}));
    // The record has no table for port 1, which gives default-constructed data, the same result as
    // a null stimulus below.
    EXPECT_EQ(adaptPowerCorrectorData(record, 1, sweep), AdaptedPowerCorrectionData{});

    // A frequency record on a power sweep: every point takes the correction at the sweep's
    // frequency, and equal powers collapse into their first point.
    const auto power = keeper(IStimulus::Type::Power, constraints);
    const AdaptedPowerCorrectionData onPower = adaptPowerCorrectorData(record, 0, power->currentStimulus());
    EXPECT_EQ(onPower.axis, Axis::PowerAxis);
    const auto sdkStimulus = power->currentStimulus()->toSdkStimulus();
    ASSERT_GT(sdkStimulus->pointCount(), 1);
    // Equal sizes mean that no two levels of this sweep collapsed, so index k stands for the same
    // sweep point on both sides of the loop.
    ASSERT_EQ(onPower.points.size(), sdkStimulus->pointCount());
    for (int k = 0; k < onPower.points.size(); ++k) {
        // The level must be taken over bit for bit, while the interpolated value may differ by
        // rounding.
        EXPECT_EQ(onPower.points[k].x, sdkStimulus->power(k, 0));
        EXPECT_DOUBLE_EQ(onPower.points[k].value,
                         correctionValueAt(record.tables[0], sdkStimulus->frequency(k)));
    }
    EXPECT_EQ(adaptPowerCorrectorData(record, 0, nullptr), AdaptedPowerCorrectionData{});
}

// A power sweep's levels as the analyzer is asked for them (what a calibration over the sweep records) and as
// the channel lays them out (what the correction is weighed against) differ in their last bits, most where they
// cross 0 dBm: a power or receiver correction made over the sweep meets it at its own points, neither
// interpolated nor beyond its range, whatever the sweep. Off its levels, it is still marked.
TEST_F(StimulusCases, ACorrectionOverAPowerSweepMeetsTheSweepAtItsOwnLevels)
{
    devices::DeviceConstraints wide = constraints;
    // The range has to cover every sweep listed below; the widest runs from -60 to 20 dBm.
    wide.setPowerRange({-60.0, 20.0});
    const auto power = keeper(IStimulus::Type::Power, wide);
    auto* stimulus = qobject_cast<PowerStimulus*>(power->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    struct Sweep
    {
        double start;
        double stop;
        int points;
    };
    // Most steps have no exact binary form: -20 to 0 in 101 points steps by 0.2 dB, and -10 to 10
    // in 155 points by 20/154 dB. Different ways of computing such a level can round differently.
    // Apart from the two-point sweep, each has a point at 0 dBm, either inside or at its end.
    const Sweep sweeps[] = {{-20, 0, 11}, {-20, 0, 101}, {-20, 0, 201}, {-10, 10, 155},
                            {-10, 10, 309}, {-40, 10, 386}, {-60, 20, 2}, {-3, 3, 61}};
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(std::to_string(sweep.start) + " to " + std::to_string(sweep.stop) + " dBm, " +
                     std::to_string(sweep.points) + " points");
        // Starting from the current snapshot changes only range, point count and frequency and
        // leaves the other settings, among them the port list, as they were.
        PowerStimulusController::Snapshot snapshot = stimulus->controller()->snapshot();
        snapshot.powerRange = {sweep.start, sweep.stop};
        snapshot.pointCount = sweep.points;
        snapshot.frequency = 1e9;
        waitFinished(stimulus->controller()->requestLoadSnapshot(snapshot));
        const std::unique_ptr<sdk::IStimulus> asked = stimulus->toSdkStimulus();
        const std::unique_ptr<vna::IAbscissa> laidOut = stimulus->makeAbscissa();
        // Both sizes are checked first because the loop below indexes the two with the same i.
        ASSERT_EQ(asked->pointCount(), sweep.points);
        ASSERT_EQ(laidOut->size(), sweep.points);
        // The tables are filled from the levels asked of the analyzer, and the abscissa from the
        // channel's layout, so the two roundings meet in the comparison. The correction values are
        // constant, since the test is about where the points fall.
        Points recorded;
        ReceiverCorrectionTable receiver;
        QList<double> abscissa;
        for (int i = 0; i < sweep.points; ++i) {
            recorded.append({asked->power(i, 0), 0.5});
            receiver.abscissa.append(asked->power(i, 0));
            receiver.values.append(std::complex<double>(2.0, 0.0));
            abscissa.append(laidOut->at(i));
        }
        // A purely relative comparison cannot pass at 0 dBm: a remainder of 1e-15 against 0 is a
        // relative difference of 1, however small it is in dB.
        EXPECT_EQ(powerCorrectionRangeStatus(recorded, abscissa), PowerCorrectionExact);
        const auto adapted = ReceiverCorrectionManager::adaptTable(receiver, Axis::PowerAxis, abscissa,
                                                                   Axis::PowerAxis, {});
        EXPECT_EQ(adapted.status, ReceiverCorrectionRangeStatusFlags{});
        EXPECT_EQ(adapted.values, receiver.values);

        // A millionth of a dB off the recorded levels is off them: interpolated, and beyond the top.
        QList<double> shifted;
        // The shift moves the top level past the last recorded point and puts the others between
        // two points. The lowest level moves inwards, so the flag for extrapolation below must not
        // appear. For -60 to 20 dBm in two points, the first becomes interpolated and the second
        // lies above.
        for (const double level : abscissa)
            shifted.append(level + 1e-6);
        EXPECT_EQ(powerCorrectionRangeStatus(recorded, shifted),
                  PowerCorrectionInterpolated | PowerCorrectionExtrapolatedAbove);
        EXPECT_EQ(ReceiverCorrectionManager::adaptTable(receiver, Axis::PowerAxis, shifted, Axis::PowerAxis, {})
                      .status,
                  ReceiverCorrectionRangeStatusFlags(ReceiverCorrectionRangeStatus::Interpolated) |
                      ReceiverCorrectionRangeStatus::ExtrapolatedAbove);
    }
}

// --- File --------------------------------------------------------------------------------------

QByteArray powerRecordBytes(const PowerCorrectorRecord& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    PowerCorrectorIO::serialize(out, record);
    return bytes;
}

// Refused content comes back as an empty optional and not as a partly filled record.
std::optional<PowerCorrectorRecord> readPowerRecord(const QByteArray& bytes)
{
    QDataStream in(bytes);
    return PowerCorrectorIO::deserialize(in);
}

// Writes a corrector file by hand, so that header fields can take values the writer would not
// produce. The table count is independent of what the callback writes, which lets a file announce
// more tables than it holds.
QByteArray file(qint8 version, qint8 axis, qint32 count, const std::function<void(QDataStream&)>& tables)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the encoding of strings and numbers, so the bytes do not depend on the Qt version the
    // test is built with.
    out.setVersion(QDataStream::Qt_6_4);
    // The stream picks the width from the C++ type, so the fixed-width types are part of the
    // layout: version and axis take one byte each, the date eight and the count four.
    out << QStringLiteral("UserPowerCorrectionData") << version << QString("n") << QString("v")
        << QString("s") << qint64(1700000000000) << axis << count;
    tables(out);
    return bytes;
}

TEST(PowerCorrectorFile, RoundTripAndHostileContent)
{
    PowerCorrectorRecord record;
    record.name = "cal";
    record.vnaInfo = "hb6382";
    record.sensorInfo = "00000101";
    record.date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    record.axis = Axis::PowerAxis;
    record.tables = {{3, {{-10, 0.5}, {0, 1.5}}}, {0, {{-5, 2}}}};
    record.enabled = true;
    const auto back = readPowerRecord(powerRecordBytes(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tables, record.tables);
    EXPECT_EQ(back->name, record.name);
    EXPECT_EQ(back->vnaInfo, record.vnaInfo);
    EXPECT_EQ(back->sensorInfo, record.sensorInfo);
    // Comparing milliseconds since the epoch checks the instant, including its 123 ms part,
    // without depending on the time zone the reader attaches.
    EXPECT_EQ(back->date.toMSecsSinceEpoch(), record.date.toMSecsSinceEpoch());
    EXPECT_EQ(back->axis, record.axis);
    EXPECT_FALSE(back->enabled) << "not carried by the file";
    EXPECT_FALSE(back->id.isNull());

    // Returns a writer for one table with points at 0, 1, 2 and so on, each with value 1. The
    // inner lambda captures by copy because it runs after port and n of the outer call are gone.
    const auto table = [](qint32 port, qint32 n) {
        return [=](QDataStream& out) {
            out << port << n;
            for (qint32 i = 0; i < n; ++i)
                out << double(i) << 1.0;
        };
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    const QByteArray good = file(2, 0, 1, table(0, 3));
    // The count limits are probed at their edges: 256 tables pass and 257 do not. For 65537 points
    // only the count is written, so nothing backs the announced size. Cutting 4 bytes ends the
    // stream in the middle of the last 8-byte double. The garbage case holds the tag as plain
    // bytes, without the length prefix and the UTF-16 text that QDataStream expects for a QString.
    const std::vector<Case> cases{
        {"good", good, true},
        {"version 1", file(1, 0, 1, table(0, 3)), false},
        {"axis 2", file(2, 2, 1, table(0, 3)), false},
        {"256 tables",
         file(2, 0, 256,
              [&](QDataStream& out) {
                  // Each table gets its own port, because tables are keyed by port and a repeated
                  // one could not count twice.
                  for (int p = 0; p < 256; ++p)
                      table(p, 1)(out);
              }),
         true},
        {"257 tables", file(2, 0, 257, table(0, 1)), false},
        {"negative count", file(2, 0, -1, table(0, 1)), false},
        {"port -1", file(2, 0, 1, table(-1, 1)), false},
        {"65537 points", file(2, 0, 1, [](QDataStream& out) { out << qint32(0) << qint32(65537); }), false},
        {"negative points", file(2, 0, 1, [](QDataStream& out) { out << qint32(0) << qint32(-1); }), false},
        {"cut short", good.left(good.size() - 4), false},
        {"garbage", QByteArray("UserPowerCorrectionData"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readPowerRecord(c.bytes).has_value(), c.accepted);
    }
}

// --- Manager ---------------------------------------------------------------------------------

class PowerCorrectionManagerTest : public StimulusCases
{
protected:
    // The base constructor has already started the scheduler at this point, so keeper() can wait
    // for its request inside the initializer.
    PowerCorrectionManagerTest() : stimulus(keeper(IStimulus::Type::Linear, constraints)) {}

    // Returns a copy that does not follow the manager, so tests call it again after each change.
    PowerCorrectorRecord at(int row) const
    {
        return manager.powerCorrectors().at(static_cast<std::size_t>(row));
    }
    QList<bool> flags() const
    {
        QList<bool> result;
        for (const PowerCorrectorRecord& r : manager.powerCorrectors())
            result.append(r.enabled);
        return result;
    }

    std::unique_ptr<StimulusKeeper> stimulus;
    // Declared after the keeper because its initializer reads that pointer; for the same reason it
    // is destroyed before the keeper.
    PowerCorrectionManager manager{4, stimulus.get(), nullptr};
    const Points table{{1e9, 1}, {2e9, 2}};
};

TEST_F(PowerCorrectionManagerTest, RecordsIdentityTransientsAndRefusals)
{
    QSignalSpy added(&manager, &PowerCorrectionManager::newPowerCorrectorAdded);
    const QUuid a = manager.appendPowerCorrector({{0, table}}, Axis::FrequencyAxis, "v", "s", false);
    EXPECT_FALSE(a.isNull());
    // Appending the same data again returns the existing id and adds no record. A transient record
    // with that data is still added as a record of its own, so three calls give two records and
    // two signals.
    EXPECT_EQ(manager.appendPowerCorrector({{0, table}}, Axis::FrequencyAxis, "v", "s", false), a);
    const QUuid preview = manager.appendPowerCorrector({{0, table}}, Axis::FrequencyAxis, "v", "s", true);
    EXPECT_NE(preview, a);
    EXPECT_EQ(manager.powerCorrectors().size(), 2u);
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(at(0).date.timeSpec(), Qt::UTC);

    // Refused are no tables at all, a repeated x, a NaN value, a negative port and a port without
    // points. Each gives a null id.
    for (const Tables& bad : {Tables{}, Tables{{0, {{1, 1}, {1, 2}}}}, Tables{{0, {{1, nan}}}},
                              Tables{{-1, table}}, Tables{{0, {}}}}) {
        EXPECT_TRUE(manager.appendPowerCorrector(bad, Axis::FrequencyAxis, "", "", false).isNull());
    }

    manager.commitTransientPowerCorrector(preview);
    EXPECT_FALSE(at(1).transient);
    // An update may replace the points but not the ports a record covers: tables for port 1 leave
    // this port 0 record as it was, and the next call, for port 0, goes through.
    manager.updatePowerCorrectorData(a, {{1, table}});
    EXPECT_EQ(at(0).ports(), QList<int>{0}) << "another set of ports is refused";
    manager.updatePowerCorrectorData(a, {{0, {{1e9, 5}}}});
    EXPECT_EQ(at(0).tables[0], (Points{{1e9, 5}}));

    PowerCorrectionManager other(4, stimulus.get(), nullptr);
    // The copy gets an id of its own in the receiving manager, and a null source adds nothing.
    other.duplicatePowerCorrectorFrom(&manager, a);
    other.duplicatePowerCorrectorFrom(nullptr, a);
    ASSERT_EQ(other.powerCorrectors().size(), 1u);
    EXPECT_NE(other.powerCorrectors()[0].id, a);

    // Rows outside the list, here -1 and 5 with two records, are ignored.
    manager.removePowerCorrectorAt(-1);
    manager.removePowerCorrectorAt(5);
    EXPECT_EQ(manager.powerCorrectors().size(), 2u);
    manager.removePowerCorrectorById(preview);
    EXPECT_EQ(manager.powerCorrectors().size(), 1u);
}

TEST_F(PowerCorrectionManagerTest, OneEnabledRecordPerPortAndTheAxisRule)
{
    const QUuid ports01 =
        manager.appendPowerCorrector({{0, table}, {1, table}}, Axis::FrequencyAxis, "", "", false);
    const QUuid port1 = manager.appendPowerCorrector({{1, table}}, Axis::FrequencyAxis, "", "", false);
    const QUuid port2 = manager.appendPowerCorrector({{2, table}}, Axis::FrequencyAxis, "", "", false);
    manager.setPowerCorrectorEnabled(port1, true);
    manager.setPowerCorrectorEnabled(port2, true);
    // Created after the first two switches, so it counts only the signals of the next one.
    QSignalSpy changed(&manager, &PowerCorrectionManager::powerCorrectorsChanged);
    // This record covers ports 0 and 1. It collides with the enabled record on port 1, which is
    // switched off, and shares nothing with the one on port 2, which stays on.
    manager.setPowerCorrectorEnabled(ports01, true);
    EXPECT_EQ(flags(), (QList<bool>{true, false, true}));
    EXPECT_EQ(changed.count(), 1) << "one notification for the switch and its conflicts";
    EXPECT_EQ(manager.activeCorrectorForPort(1)->id, ports01);
    EXPECT_TRUE(manager.powerCorrectionEnabledForPort(2));
    EXPECT_FALSE(manager.powerCorrectionEnabledForPort(3));
    EXPECT_EQ(manager.scpiDataForPort(0), (QList<double>{1, 2}));
    // Counts disabled records too: both records that cover port 1 are found, though only one is
    // on.
    EXPECT_EQ(manager.correctorsForPort(1).size(), 2u);
    EXPECT_EQ(manager.activePowerCorrectors().size(), 2u);
    ASSERT_TRUE(manager.accessForPort(0, Axis::FrequencyAxis));
    EXPECT_FALSE(manager.accessForPort(0, Axis::PowerAxis));

    // A power sweep: the frequency records stay active per port but leave the active set.
    waitFinished(stimulus->requestSetType(IStimulus::Type::Power));
    EXPECT_EQ(manager.activeCorrectorForPort(0)->id, ports01);
    EXPECT_TRUE(manager.activePowerCorrectors().empty());
    EXPECT_FALSE(manager.accessForPort(0, Axis::FrequencyAxis));
}

TEST_F(PowerCorrectionManagerTest, AssemblyAndItsDropOnAnotherAxis)
{
    manager.beginPowerCorrectorAssembly({0, 2}, Axis::FrequencyAxis);
    manager.setPowerCorrectorAssemblyTable(1, table);
    EXPECT_TRUE(manager.powerCorrectorAssemblyTable(1).isEmpty()) << "not a begun port";
    manager.setPowerCorrectorAssemblyTable(0, table);
    // A finish that fails returns a null id and keeps the assembly open with its tables, so the
    // missing one can still be added.
    EXPECT_TRUE(manager.finishPowerCorrectorAssembly("v", "s", "n").isNull()) << "port 2 lacks its table";
    EXPECT_TRUE(manager.isPowerCorrectorAssemblyActive());
    manager.setPowerCorrectorAssemblyTable(2, table);
    const QUuid id = manager.finishPowerCorrectorAssembly("v", "s", "n");
    ASSERT_FALSE(id.isNull());
    EXPECT_EQ(manager.powerCorrectorById(id)->name, "n");
    EXPECT_FALSE(manager.powerCorrectorById(id)->enabled);
    EXPECT_FALSE(manager.isPowerCorrectorAssemblyActive());

    EXPECT_EQ(manager.powerCorrectorById(id)->sweepFrequency, std::nullopt) << "along frequency";

    manager.beginPowerCorrectorAssembly({0}, Axis::FrequencyAxis);
    // The new sweep runs along power, which does not fit an assembly begun along frequency, so the
    // assembly is dropped.
    waitFinished(stimulus->requestSetType(IStimulus::Type::Power));
    EXPECT_FALSE(manager.isPowerCorrectorAssemblyActive()) << "discarded with the warning";

    // Along the level on a power sweep: the record holds at the sweep's frequency, as one collected there.
    const std::optional<double> frequency = powerSweepFrequency(stimulus->currentStimulus());
    ASSERT_TRUE(frequency);
    manager.beginPowerCorrectorAssembly({0}, Axis::PowerAxis);
    // The x values now count as levels; any finite, strictly rising numbers will do here.
    manager.setPowerCorrectorAssemblyTable(0, table);
    const QUuid level = manager.finishPowerCorrectorAssembly("v", "s", "");
    ASSERT_FALSE(level.isNull());
    EXPECT_EQ(manager.powerCorrectorById(level)->sweepFrequency, frequency);
}

TEST_F(PowerCorrectionManagerTest, RuntimeOverrideAndAccess)
{
    const QUuid id = manager.appendPowerCorrector({{1, table}}, Axis::FrequencyAxis, "", "", false);
    manager.setPowerCorrectorEnabled(id, true);
    auto access = manager.accessForPort(1, Axis::FrequencyAxis);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->port, 1);
    EXPECT_TRUE(access->isEnabled());
    EXPECT_EQ(access->activeCorrectorId(), id);
    // data() is the runtime override and not the record's own table, so it is empty although the
    // active record has points.
    EXPECT_TRUE(access->data().isEmpty());
    access->setData({{1e9, 7}});
    EXPECT_EQ(access->data(), (Points{{1e9, 7}}));
    access->setData({{2, 1}, {1, 1}});
    EXPECT_EQ(access->data(), (Points{{1e9, 7}})) << "invalid points are not stored";
    // The access object was obtained before this call and still shows the new points, so it reads
    // the manager's current state and holds no snapshot.
    manager.applyScpiRuntimeOverride(id, {{3e9, 3}}, {3});
    EXPECT_EQ(access->data(), (Points{{3e9, 3}}));
    // The returned operation is already finished, so the new state can be checked without waiting.
    EXPECT_TRUE(access->setEnabled(false).isFinished());
    EXPECT_FALSE(access->isEnabled());
}

TEST_F(PowerCorrectionManagerTest, CollectionRolesAndReplacement)
{
    PowerCorrectorsCollection* rows = manager.powerCorrectorsCollection();
    // Attached before the first append so that the row insertion is checked as well; an
    // inconsistent model signal aborts the test.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QUuid id =
        manager.appendPowerCorrector({{2, table}, {0, table}}, Axis::FrequencyAxis, "", "", false);
    EXPECT_EQ(rows->roleNames(),
              (QHash<int, QByteArray>{{256, "calibrationType"}, {257, "ports"}, {258, "date"}}));
    // Ports are stored from 0 and shown from 1 in rising order, so tables for 2 and 0 read "1, 3".
    EXPECT_EQ(rows->index(0).data(257).toString(), QStringLiteral("1, 3"));
    EXPECT_EQ(rows->index(0).data(256).toString(), QStringLiteral("Power"));
    EXPECT_EQ(rows->index(0).data(258).toDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_FALSE(rows->index(0).data(259).isValid());
    QSignalSpy data(rows, &QAbstractItemModel::dataChanged);
    manager.setPowerCorrectorEnabled(id, true);
    ASSERT_EQ(data.count(), 1);
    // Row 4 does not exist, so the call must not announce a change.
    rows->replaceAt(4, {});
    EXPECT_EQ(data.count(), 1);
}

TEST_F(PowerCorrectionManagerTest, StateKeepsSavedRecordsAndTheFirstEnabledPerPort)
{
    QTemporaryDir temp;
    QDir dir(temp.path());
    const QUuid first = manager.appendPowerCorrector({{0, table}}, Axis::FrequencyAxis, "", "", false);
    // A transient record is left out of the state, so the third record moves up to array index 1.
    manager.appendPowerCorrector({{1, table}}, Axis::FrequencyAxis, "", "", true);
    // Along the level, with the frequency of the power sweep it was made on: the state keeps that frequency.
    const QUuid third = manager.appendPowerCorrector({{2, table}}, Axis::PowerAxis, "", "", false, 2.5e9);
    manager.setPowerCorrectorEnabled(first, true);
    {
        // The inner scope matters: destroying QSettings writes the pending values to the file
        // before another instance reads it.
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        manager.save(settings, dir);
        EXPECT_EQ(settings.beginReadArray("power_corrections"), 2);
        settings.setArrayIndex(0);
        EXPECT_EQ(settings.value("id").toString(), first.toString(QUuid::WithoutBraces));
        settings.endArray();
    }
    // Files are named after the array index and not after the record's id, which ties each one to
    // its settings entry.
    EXPECT_EQ(QDir(dir.filePath("power_corrections")).entryList(QDir::Files), (QStringList{"0", "1"}));
    EXPECT_FALSE(dir.exists("power_corrections.tmp"));
    EXPECT_FALSE(dir.exists("power_corrections.bak"));

    PowerCorrectionManager recalled(4, stimulus.get(), nullptr);
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        recalled.recall(settings, dir);
    }
    const auto records = recalled.powerCorrectors();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, first);
    EXPECT_TRUE(records[0].enabled);
    EXPECT_EQ(records[1].id, third);
    EXPECT_FALSE(records[1].enabled);
    EXPECT_EQ(records[0].sweepFrequency, std::nullopt) << "along frequency";
    EXPECT_EQ(records[1].sweepFrequency, std::optional(2.5e9));

    // Two enabled records on port 0 in a state: only the first stays on. A file holding a NaN
    // table is skipped like a file the user loads.
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        settings.beginWriteArray("power_corrections", 3);
        // All three entries claim to be enabled. File "0" is still the one saved above for port 0,
        // file "1" is overwritten with another record for port 0, and file "2" gets the NaN table.
        for (int i = 0; i < 3; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("enabled", true);
            settings.setValue("id", "");
        }
        settings.endArray();
    }
    PowerCorrectorRecord twin;
    twin.tables = {{0, table}};
    PowerCorrectorRecord broken;
    broken.tables = {{3, {{1, nan}}}};
    for (const auto& [name, record] : {std::pair{"1", twin}, std::pair{"2", broken}}) {
        QFile f(QDir(dir.filePath("power_corrections")).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The stream and the file go out of scope with each pass, so the content is flushed and
        // closed before the recall reads it.
        QDataStream out(&f);
        PowerCorrectorIO::serialize(out, record);
    }
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        // This manager already holds two records from the first recall. Two afterwards, not four,
        // shows that a recall replaces the list.
        recalled.recall(settings, dir);
    }
    const auto again = recalled.powerCorrectors();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].enabled);
    EXPECT_FALSE(again[1].enabled);

    // Saving without records removes both the directory and the array.
    PowerCorrectionManager empty(4, stimulus.get(), nullptr);
    {
        QSettings settings(temp.filePath("state.ini"), QSettings::IniFormat);
        empty.save(settings, dir);
        EXPECT_EQ(settings.beginReadArray("power_corrections"), 0);
        settings.endArray();
    }
    EXPECT_FALSE(dir.exists("power_corrections"));
}

TEST_F(PowerCorrectionManagerTest, SingleFilesWrittenThroughATemporaryFile)
{
    QTemporaryDir temp;
    const QUuid id = manager.appendPowerCorrector({{0, table}}, Axis::FrequencyAxis, "", "", false);
    const QString path = temp.filePath("a.pcor");
    manager.savePowerCorrector(path, 0);
    // There is no row 1, so no file may appear. The listing below also shows that the first save
    // left no temporary file behind.
    manager.savePowerCorrector(temp.filePath("b.pcor"), 1);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"a.pcor"});
    // The second argument enables the loaded record. The file carries no id, so the same content
    // comes back as a new record beside the original.
    manager.loadPowerCorrector(path, true);
    const auto records = manager.powerCorrectors();
    ASSERT_EQ(records.size(), 2u) << "appended without an identity check";
    EXPECT_NE(records[1].id, id);
    EXPECT_TRUE(records[1].enabled);
    EXPECT_FALSE(records[0].enabled);
    // A file that cannot be opened leaves the records as they are.
    manager.loadPowerCorrector(temp.filePath("missing.pcor"));
    EXPECT_EQ(manager.powerCorrectors().size(), 2u);
}

} // namespace
