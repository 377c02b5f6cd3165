// Segment controller, table model, view, segment stimulus and the legacy segment-table file.
#include "stimulus_fixture.h"

#include <dud/core/stimulus/powerselector.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentslegacyio.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/stimulus/segmentstimulusview.h>
#include <dud/core/stimulus/segmenttablemodel.h>

#include <sdk/stimulus.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

using Change = IStimulus::ConfigurationChange;
using Rows = std::vector<SegmentData>;

// The braces fill SegmentData by position, so the arguments have to stay in the order of its
// members. The three defaults are also what a new controller's row holds and what a legacy file
// without those keys is read as, so a test that leaves them out expects 1000, -10 and 0.
SegmentData row(double start, double stop, int points, double ifbw = 1000, double power = -10,
                double delay = 0)
{
    return {start, stop, points, ifbw, power, delay};
}

// Runs the controller with a ceiling of 30 points for the whole table, small enough that the tests
// reach it with a few short rows. Requests go to the queue of the base fixture and take effect
// when it runs, so a test has to wait for a request or drain the queue before it looks at the
// rows.
class SegmentControllerTest : public test::QueueFixture
{
protected:
    SegmentControllerTest() { constraints.setPointsRange({2, 30}); }

    void assign(const Rows& rows) { wait(controller->requestAssignSegments(rows)); }
    Rows rows() const { return {controller->segments().begin(), controller->segments().end()}; }
    // Adds up the rows independently of totalPointsCount(), so that a count the controller failed
    // to keep in step with its rows shows up as a difference.
    int sum() const
    {
        int total = 0;
        for (const auto& r : controller->segments())
            total += r.points;
        return total;
    }

    // Has to stay declared above the controller: members are initialised in the order of
    // declaration, and the controller's initialiser reads and changes this one.
    dud::devices::DeviceConstraints constraints = makeConstraints();
    // The range is set inside the initialiser because the body of the fixture's constructor runs
    // after the members are built, which is too late for the controller's own construction.
    std::unique_ptr<SegmentController> controller = [this] {
        constraints.setPointsRange({2, 30});
        return std::make_unique<SegmentController>(constraints, queue);
    }();
};

// With nothing assigned there is still one row, running from 1e5 to 6e9 with 2 points, the fewest
// the range {2, 30} lets a table have. Both shared values read below have a value although no
// sharing is on.
TEST_F(SegmentControllerTest, NewControllerHasTheDefaultRow)
{
    EXPECT_EQ(rows(), (Rows{row(1e5, 6e9, 2, 1000, -10, 0)}));
    EXPECT_EQ(controller->totalPointsCount(), 2);
    EXPECT_FALSE(controller->isPowerSharingEnabled());
    EXPECT_EQ(controller->sharedIfbw(), 1000);
    EXPECT_EQ(controller->sharedDelay().count(), 0);
}

// The table can't become empty: with every index given, row 0 stays with its 10 points and the
// total falls from 12 to 10. The second half covers the lower limit of the total, which a removal
// can also break.
TEST_F(SegmentControllerTest, RemovingEveryRowKeepsTheFirst)
{
    assign({row(1e9, 2e9, 10), row(3e9, 4e9, 1), row(4e9, 5e9, 1)});
    QStringList order;
    QObject::connect(controller.get(), &SegmentController::segmentUpdated,
                     [&](int r) { order << QString("updated %1").arg(r); });
    QObject::connect(controller.get(), &SegmentController::configurationChanged,
                     [&](Change) { order << "config"; });
    wait(controller->requestRemoveSegments({0, 1, 2}));
    ASSERT_EQ(controller->segmentsCount(), 1u);
    EXPECT_EQ(controller->segment(0)->start, 1e9);
    EXPECT_EQ(controller->totalPointsCount(), 10);

    // Removing row 1 leaves a single point, under the minimum of 2, so the remaining row is raised
    // from 1 to 2 points. That is a change to a row, and it has to be announced before the change
    // of configuration, so that a listener to the latter finds the row already reported.
    assign({row(1e9, 2e9, 1), row(3e9, 4e9, 3)});
    // The handlers have been recording since the first half, so the list is emptied after the
    // assignment and before the removal whose order is compared.
    order.clear();
    wait(controller->requestRemoveSegments({1}));
    EXPECT_EQ(controller->segment(0)->points, 2);
    EXPECT_EQ(controller->totalPointsCount(), 2);
    EXPECT_EQ(order, (QStringList{"updated 0", "config"}));
}

// Indices are taken one after another against the table as it then stands. The first 1 removes the
// row at 3e9, the row at 4e9 moves into its place and the second 1 removes that too; 9 is past the
// end and is ignored.
TEST_F(SegmentControllerTest, DuplicateIndicesRemoveTwice)
{
    assign({row(1e9, 2e9, 2), row(3e9, 4e9, 2), row(4e9, 5e9, 2)});
    wait(controller->requestRemoveSegments({1, 1, 9}));
    EXPECT_EQ(rows(), (Rows{row(1e9, 2e9, 2)}));
}

// Updates the middle of three rows, so that both neighbours limit it. They hold 5 points each,
// which leaves 30 - 10 = 20 for the row under test.
TEST_F(SegmentControllerTest, UpdateClampsToNeighboursPointsAndLimits)
{
    assign({row(1e9, 2e9, 5), row(3e9, 4e9, 5), row(5e9, 6e9, 5)});
    struct Case
    {
        const char* name;
        SegmentData in;
        SegmentData out;
    };
    // The start may go down to 2e9, the stop of the row before, and the stop up to 5e9, the start
    // of the row after. A stop below its start is lifted to the start, which gives a row of zero
    // width. A row may have a single point, since the minimum of 2 applies to the total.
    // Not-a-number input has to end as ordinary values, here the low ends: 2e9 for both
    // frequencies, 10, -50 and 0.
    const Case cases[] = {
        {"start below previous stop", row(1e9, 3.5e9, 5), row(2e9, 3.5e9, 5)},
        {"stop above next start", row(3e9, 5.5e9, 5), row(3e9, 5e9, 5)},
        {"stop below start", row(3e9, 1e9, 5), row(3e9, 3e9, 5)},
        {"too many points", row(3e9, 4e9, 100), row(3e9, 4e9, 20)},
        {"too few points", row(3e9, 4e9, -3), row(3e9, 4e9, 1)},
        {"values snapped", row(3e9, 4e9, 5, 55, 99, 0.00126), row(3e9, 4e9, 5, 100, 10, 0.001)},
        {"not a number", row(std::nan(""), std::nan(""), 5, std::nan(""), std::nan(""), std::nan("")),
         row(2e9, 2e9, 5, 10, -50, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wait(controller->requestUpdateSegment(1, c.in));
        EXPECT_EQ(*controller->segment(1), c.out);
        EXPECT_EQ(controller->totalPointsCount(), sum());
        // Puts the middle row back, so that no case starts from what the one before it left.
        wait(controller->requestUpdateSegment(1, row(3e9, 4e9, 5)));
    }
}

// A listener chooses how much to rebuild by the kind of change: the same points with other
// settings come as Parameters, a different set of points as Abscissa.
TEST_F(SegmentControllerTest, UpdateReportsItsKindOfChange)
{
    QSignalSpy updated(controller.get(), &SegmentController::segmentUpdated);
    QSignalSpy config(controller.get(), &SegmentController::configurationChanged);
    auto r = *controller->segment(0);
    r.ifbw = 100;
    wait(controller->requestUpdateSegment(0, r));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(config.at(0).at(0).value<Change>(), IStimulus::Parameters);
    // The same row again changes nothing, so segmentUpdated stays at one, yet configurationChanged
    // is still emitted a second time. Code listening to the latter can't take it as proof that a
    // value differs.
    wait(controller->requestUpdateSegment(0, r));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(config.count(), 2);
    r.points = 7;
    wait(controller->requestUpdateSegment(0, r));
    EXPECT_EQ(config.at(2).at(0).value<Change>(), IStimulus::Abscissa);
    // There is no row 5: the request completes without touching a row or emitting a signal, and
    // the count stays at 3.
    wait(controller->requestUpdateSegment(5, r));
    EXPECT_EQ(config.count(), 3);
}

TEST_F(SegmentControllerTest, SplitAndAdd)
{
    assign({row(1e9, 2e9, 11), row(2e9, 3e9, 14)});
    // The row is cut at its middle, 1.5e9. The lower half keeps its 11 points and the upper half
    // would get as many, but 11 + 14 = 25 leaves 5 of the 30, so it gets 5.
    wait(controller->requestSplitSegments({0}));
    EXPECT_EQ(rows(), (Rows{row(1e9, 1.5e9, 11), row(1.5e9, 2e9, 5), row(2e9, 3e9, 14)}));
    EXPECT_EQ(controller->availablePointsCount(), 0);

    QSignalSpy config(controller.get(), &SegmentController::configurationChanged);
    // No points are left for another row, so the table keeps its three rows, though
    // configurationChanged is still emitted once.
    wait(controller->requestSplitSegment(0, 1.2e9));
    EXPECT_EQ(controller->segmentsCount(), 3u);
    EXPECT_EQ(config.count(), 1);
    // An empty list gives a cancelled future at once, so a caller can tell that there was nothing
    // to do without waiting for the queue.
    EXPECT_TRUE(controller->requestSplitSegments({}).isCanceled());
    EXPECT_TRUE(controller->requestAddSegmentsAfter({}).isCanceled());

    assign({row(1e9, 2e9, 3), row(2e9, 3e9, 3)});
    // A new row fills the gap behind the row it follows and takes over its point count. Rows 0 and
    // 1 touch at 2e9, so the first new row has zero width there; behind the last row the gap
    // reaches to the end of the analyzer's range, 6e9. The total is 4 x 3 = 12.
    wait(controller->requestAddSegmentsAfter({0, 1}));
    EXPECT_EQ(rows(), (Rows{row(1e9, 2e9, 3), row(2e9, 2e9, 3), row(2e9, 3e9, 3), row(3e9, 6e9, 3)}));
    EXPECT_EQ(controller->totalPointsCount(), 12);
}

TEST_F(SegmentControllerTest, SnapshotsThatDoNotFitChangeNothing)
{
    assign({row(1e9, 2e9, 5)});
    const Rows before = rows();
    SegmentController::Snapshot tooMany;
    // The switch is set to differ from the controller's, so the test sees whether a snapshot with
    // refused rows still gets its other settings through. It must not: 20 rows of 2 points make
    // 40, over the 30, and the snapshot is dropped as a whole.
    tooMany.powerSharingEnabled = true;
    tooMany.segments = Rows(20, row(1e9, 1e9, 2));
    QSignalSpy any(controller.get(), &SegmentController::configurationChanged);
    wait(controller->requestLoadSnapshot(tooMany));
    EXPECT_EQ(rows(), before);
    EXPECT_FALSE(controller->isPowerSharingEnabled());
    EXPECT_EQ(any.count(), 0);
    // A snapshot without rows is no table to load and comes back cancelled, unlike one that is too
    // large.
    EXPECT_TRUE(controller->requestLoadSnapshot({}).isCanceled());
    // More rows than points the analyzer allows: refused before anything is clamped.
    tooMany.segments = Rows(1000, row(1e9, 1e9, 1));
    wait(controller->requestLoadSnapshot(tooMany));
    EXPECT_EQ(rows(), before);
}

// The refusal a change's future failed with; none when it did not fail so.
std::optional<SegmentTableRefusal> refusalOf(QFuture<void> future)
{
    // waitForFinished() rethrows an exception stored in the future, which is how a refusal reaches
    // the caller. Just SegmentTableRefusal is caught, so a future that failed in some other way
    // makes the test fail instead of passing for one that was not refused.
    try {
        future.waitForFinished();
    } catch (const SegmentTableRefusal& refusal) {
        return refusal;
    }
    return std::nullopt;
}

// A table loaded whole is weighed when it is asked for, and what was admitted stays held until the
// task has taken it, so that a table weighed meanwhile counts it; a refused one fails its future
// with the reason at once and changes nothing. An edit of rows is weighed in its task and refused
// the same way; rows of one edit that fit are still added.
TEST_F(SegmentControllerTest, TablesAreWeighedWhenAskedForAndHeldUntilTaken)
{
    // A weak pointer watches the admission without keeping it alive; a shared one here would make
    // the hold look permanent.
    std::weak_ptr<const void> hold;
    std::vector<qint64> weighed;
    // Stands in for the budget with fixed answers by the total of points: 19 is refused for
    // memory, more than 20 for the budget with 3 MiB needed against 2 MiB allowed, and the rest is
    // admitted. A growth that gives no point count is recorded as -1.
    controller->setGrowthCheck([&](const SweepGrowth& growth) -> SweepAdmission {
        const qint64 points = growth.points.value_or(-1);
        weighed.push_back(points);
        if (points == 19)
            return false; // inside the budget, but the memory is not there now
        if (points > 20)
            return SweepAdmission::refused(3 << 20, 2 << 20);
        // The local pointer goes away when the check returns, so the admission is left with the
        // sole strong reference. The weak pointer therefore expires at the moment the controller
        // lets go of the admission.
        auto held = std::make_shared<int>(0);
        hold = held;
        return SweepAdmission(std::shared_ptr<const void>(held));
    });
    SegmentController::Snapshot table;
    table.segments = {row(1e9, 2e9, 8), row(3e9, 4e9, 7)};
    // Not waited for yet: the check has to have seen 8 + 7 = 15 points before the queue runs the
    // task.
    QFuture<void> loaded = controller->requestLoadSnapshot(table);
    EXPECT_EQ(weighed, std::vector<qint64>{15});
    EXPECT_FALSE(hold.expired()) << "the points are held while the task waits";
    wait(loaded);
    EXPECT_TRUE(hold.expired());
    EXPECT_FALSE(loaded.isCanceled());
    EXPECT_EQ(sum(), 15);

    using Reason = SegmentTableRefusal::Reason;
    // The totals 24, 19 and 40 lead to one reason each. 40 would also be over the check's 20, so
    // its TooManyPoints shows that the analyzer's own limit is tested before the budget. The texts
    // are compared in full because the user gets to read them.
    const struct
    {
        Rows rows;
        Reason reason;
        const char* says;
    } refused[] = {
        {{row(1e9, 2e9, 12), row(3e9, 4e9, 12)},
         Reason::OverBudget,
         "the table's 24 points would take the sweeps of all channels to 3 MiB together, more than the 2 MiB "
         "they may take; fewer channels, traces or points need less"},
        {{row(1e9, 2e9, 10), row(3e9, 4e9, 9)}, Reason::NoMemory,
         "the table's 19 points need memory the program has not got now"},
        {{row(1e9, 2e9, 20), row(3e9, 4e9, 20)}, Reason::TooManyPoints,
         "the table has 40 points, more than the 30 the analyzer sweeps"},
    };
    QSignalSpy any(controller.get(), &SegmentController::configurationChanged);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.says);
        table.segments = c.rows;
        // Differs from the controller's state, so a refused table that still passed on its
        // switches would be noticed.
        table.powerSharingEnabled = true;
        const QFuture<void> future = controller->requestLoadSnapshot(table);
        // Nothing has run the queue yet, so a finished future means the refusal came from the
        // request itself and not from a task.
        ASSERT_TRUE(future.isFinished()) << "refused when asked for";
        const auto refusal = refusalOf(future);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->reason(), c.reason);
        EXPECT_STREQ(refusal->what(), c.says);
        // Runs whatever a refused request might have queued after all, before the rows and the
        // switch are checked.
        drain();
        EXPECT_EQ(sum(), 15);
        EXPECT_FALSE(controller->isPowerSharingEnabled());
    }
    EXPECT_EQ(any.count(), 0);

    // Edits: one row made larger, rows added after both rows (neither fits), a split that fits.
    QFuture<void> update = controller->requestUpdateSegment(0, row(1e9, 2e9, 14));
    wait(update);
    ASSERT_TRUE(refusalOf(update));
    EXPECT_EQ(refusalOf(update)->reason(), Reason::OverBudget);
    EXPECT_EQ(controller->segment(0)->points, 8);
    // Row 0 would bring 8 more points and row 1 would bring 7, so from 15 the total would become
    // 23 or 22, both above 20.
    QFuture<void> added = controller->requestAddSegmentsAfter({0, 1});
    wait(added);
    ASSERT_TRUE(refusalOf(added));
    EXPECT_EQ(controller->segmentsCount(), 2u);
    // Row 1 has to shrink first. With its 7 points still there, raising row 0 to 12 would make 19,
    // the very total the check refuses for memory; after the cut it is 12 + 1 = 13.
    wait(controller->requestUpdateSegment(1, row(3e9, 4e9, 1)));
    wait(controller->requestUpdateSegment(0, row(1e9, 2e9, 12)));
    ASSERT_EQ(sum(), 13);
    any.clear();
    // Row 1's split (one point more) fits, row 0's (twelve more) does not: the one is made and
    // announced, the other told.
    QFuture<void> split = controller->requestSplitSegments({0, 1});
    wait(split);
    ASSERT_TRUE(refusalOf(split));
    EXPECT_EQ(refusalOf(split)->reason(), Reason::OverBudget);
    EXPECT_EQ(controller->segmentsCount(), 3u);
    EXPECT_EQ(sum(), 14);
    EXPECT_EQ(any.count(), 1);
}

// Values that arrive in a snapshot go through the same limits as those set one by one: the shared
// 150 is not offered and becomes 100. The load changes switches, shared values and rows but is
// announced as a single change of kind Abscissa, which spares listeners a rebuild for every part.
TEST_F(SegmentControllerTest, SnapshotLoadsSwitchesSharedValuesAndPower)
{
    SegmentController::Snapshot s;
    s.powerSharingEnabled = true;
    s.ifbwSharingEnabled = true;
    s.sharedPower = -20;
    s.sharedIfbw = 150;
    s.segments = {row(1e9, 2e9, 5)};
    QSignalSpy sharedPower(controller.get(), &SegmentController::sharedPowerChanged);
    QSignalSpy config(controller.get(), &SegmentController::configurationChanged);
    wait(controller->requestLoadSnapshot(s));
    EXPECT_TRUE(controller->isPowerSharingEnabled());
    EXPECT_EQ(controller->sharedPower(), -20);
    EXPECT_EQ(controller->sharedIfbw(), 100);
    EXPECT_EQ(sharedPower.count(), 1);
    ASSERT_EQ(config.count(), 1);
    EXPECT_EQ(config.at(0).at(0).value<Change>(), IStimulus::Abscissa);
    const auto snapshot = controller->createSnapshot();
    EXPECT_EQ(snapshot.sharedPower, -20);
    // Delay sharing is off, so the snapshot leaves its shared delay unset; power sharing is on, so
    // the shared power is given.
    EXPECT_FALSE(snapshot.sharedDelay);
}

TEST_F(SegmentControllerTest, SweepTimeAndPowerSignals)
{
    assign({row(1e9, 2e9, 10, 1180), row(3e9, 4e9, 10, 1180, -10, 0.001)});
    // The rows differ in their delay alone. Ten points take 0.0118 s without it, and 10 x 0.001 s
    // of delay brings the second row to 0.0218 s.
    EXPECT_NEAR(controller->approximateSweepTime().count(), 0.0118 + 0.0218, 1e-12);
    QSignalSpy config(controller.get(), &SegmentController::configurationChanged);
    QSignalSpy shared(controller.get(), &SegmentController::sharedPowerChanged);
    // While sharing is off a shared power has no effect on the sweep, so its own signal is emitted
    // and the change of configuration is not. Switching sharing on and then changing the value
    // each count as one change, hence the 2 at the end.
    wait(controller->requestSetSharedPower(-3));
    EXPECT_EQ(shared.count(), 1);
    EXPECT_EQ(config.count(), 0);
    wait(controller->requestSetPowerSharingEnabled(true));
    wait(controller->requestSetSharedPower(-4));
    EXPECT_EQ(config.count(), 2);
}

// Where the rows can be fitted to the new limit they are cut, here from 20 points to 10, and the
// test then goes on to a table where that is not possible.
TEST_F(SegmentControllerTest, NarrowerAnalyzerThatCannotFitKeepsTheRows)
{
    assign({row(1e9, 2e9, 20)});
    auto c = constraints;
    c.setPointsRange({2, 10});
    QSignalSpy changed(controller.get(), &SegmentController::constraintsChanged);
    controller->updateConstraints(c);
    EXPECT_EQ(controller->segment(0)->points, 10);
    EXPECT_EQ(changed.count(), 1);
    // Rows that cannot be re-applied stay, and no edit may add points then.
    assign({row(1e9, 2e9, 5), row(3e9, 4e9, 5)});
    c.setPointsRange({2, 4});
    controller->updateConstraints(c);
    EXPECT_EQ(controller->totalPointsCount(), 10);
    // The rows have 6 points more than the new limit of 4. The number available stops at 0 and
    // does not go negative, so code that adds it to a row's own points can't shrink the row by
    // accident.
    EXPECT_EQ(controller->availablePointsCount(), 0);
    // The wish for 50 points is cut to the 5 the row already has, since none are available on top
    // of them.
    wait(controller->requestUpdateSegment(0, row(1e9, 2e9, 50)));
    EXPECT_EQ(controller->segment(0)->points, 5);
    // An edit that adds no points is made, though the rows have more than this analyzer sweeps.
    const QFuture<void> edited = controller->requestUpdateSegment(0, row(1e9, 2e9, 5, 100));
    wait(edited);
    EXPECT_FALSE(refusalOf(edited));
    EXPECT_EQ(controller->segment(0)->ifbw, 100);
}

TEST_F(SegmentControllerTest, NewAnalyzerClampsSharedIfbwAndDelay)
{
    // Shared values of the old analyzer that the new one does not offer are replaced by the nearest
    // offered ones, whether sharing is on (sent with the next sweep) or off (sent once switched on).
    for (const bool sharing : {true, false}) {
        SCOPED_TRACE(sharing);
        // The second round needs a controller that has not been through the narrowing, or its
        // values would already be 300 and 0.2 before anything is checked.
        controller = std::make_unique<SegmentController>(constraints, queue);
        assign({row(1e9, 2e9, 5, 10000, -10, 0.5)});
        wait(controller->requestSetSharedIfbw(10000));
        wait(controller->requestSetSharedDelay(Seconds{0.9}));
        wait(controller->requestSetIfbwSharingEnabled(sharing));
        wait(controller->requestSetDelaySharingEnabled(sharing));
        ASSERT_EQ(controller->sharedIfbw(), 10000);
        ASSERT_EQ(controller->sharedDelay().count(), 0.9);

        // A copy is narrowed, so that the fixture's constraints still offer 10000 and 0.9 s in the
        // next round. Every value set above lies over the new range: 10000 goes to 300, and both
        // the shared 0.9 s and the row's 0.5 s go to 0.2 s.
        auto narrower = constraints;
        narrower.setIfbwValues({1, 10, 300});
        narrower.setDelayRange({0.0, 0.2});
        narrower.setDelayResolution(0.01);
        QSignalSpy ifbw(controller.get(), &SegmentController::sharedIfbwChanged);
        QSignalSpy delay(controller.get(), &SegmentController::sharedDelayChanged);
        QSignalSpy config(controller.get(), &SegmentController::configurationChanged);
        controller->updateConstraints(narrower);
        EXPECT_EQ(controller->sharedIfbw(), 300);
        EXPECT_DOUBLE_EQ(controller->sharedDelay().count(), 0.2);
        EXPECT_EQ(ifbw.count(), 1);
        EXPECT_EQ(delay.count(), 1);
        EXPECT_GT(config.count(), 0);
        EXPECT_EQ(controller->segment(0)->ifbw, 300);
        EXPECT_DOUBLE_EQ(controller->segment(0)->delay, 0.2);

        // What reaches the instrument is what the analyzer offers.
        wait(controller->requestSetIfbwSharingEnabled(true));
        // Has to be on before the snapshot is taken: a shared delay is left unset while its
        // sharing is off, and the check below dereferences it.
        wait(controller->requestSetDelaySharingEnabled(true));
        const auto snapshot = controller->createSnapshot();
        EXPECT_EQ(snapshot.sharedIfbw, 300);
        EXPECT_DOUBLE_EQ(snapshot.sharedDelay->count(), 0.2);
    }
}

// Shared values have to be adapted separately from the rows. The 20 points can't be brought down
// to 4 and the rows stay as they are, but the shared 10000 would be sent with the next sweep and
// so still has to become 100.
TEST_F(SegmentControllerTest, SharedValuesAreClampedEvenWhenTheRowsCannotFit)
{
    assign({row(1e9, 2e9, 10), row(3e9, 4e9, 10)});
    wait(controller->requestSetIfbwSharingEnabled(true));
    wait(controller->requestSetSharedIfbw(10000));
    auto c = constraints;
    c.setPointsRange({2, 4});
    c.setIfbwValues({10, 100});
    controller->updateConstraints(c);
    EXPECT_EQ(controller->totalPointsCount(), 20); // the rows could not be re-applied
    EXPECT_EQ(controller->sharedIfbw(), 100);
}

TEST_F(SegmentControllerTest, TableModelFollowsTheController)
{
    SegmentTableModel model(controller.get(), constraints);
    // Listens to the model's signals and stops the test on an inconsistent one, such as a row
    // count that changes without being announced. It is made before the first assignment, so that
    // the changes of rows and columns below all pass through it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    assign({row(1e9, 3e9, 5), row(3e9, 4e9, 5)});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 7);
    const int value = static_cast<int>(SegmentTableModel::Roles::ValueRole);
    // Column 0 numbers the rows from 1, so the row at index 1 shows 2.
    EXPECT_EQ(model.data(model.index(1, 0), value).toInt(), 2);
    EXPECT_EQ(model.data(model.index(0, 1), value).toDouble(), 1e9);

    wait(controller->requestSetPowerSharingEnabled(true));
    // A shared setting has no column, as it is no longer a matter of the single row. The steps
    // below hide the other two as well and then bring power back by itself, so a column has to
    // return to its proper place while others are hidden.
    EXPECT_EQ(model.columnCount(), 6);
    wait(controller->requestSetIfbwSharingEnabled(true));
    wait(controller->requestSetDelaySharingEnabled(true));
    using C = SegmentTableModel::Columns;
    wait(controller->requestSetPowerSharingEnabled(false));
    EXPECT_EQ(model.visibleColumns(),
              (QList<C>{C::Id, C::StartOrCenter, C::StopOrSpan, C::PointsCount, C::Power}));
    wait(controller->requestSetIfbwSharingEnabled(false));
    wait(controller->requestSetDelaySharingEnabled(false));
    EXPECT_EQ(model.visibleColumns().size(), 7);

    const int min = static_cast<int>(SegmentTableModel::Roles::MinRole);
    // The points column offers no minimum, while column 5, power, offers the analyzer's -50.
    EXPECT_FALSE(model.data(model.index(0, 3), min).isValid());
    EXPECT_EQ(model.data(model.index(0, 5), min).toDouble(), -50);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).isValid());
    // The row number is read-only, and edits are accepted under the value role alone. A rejected
    // edit must return false and queue nothing, which is checked before the queue is run.
    EXPECT_FALSE(model.setData(model.index(0, 0), 5, value));
    EXPECT_FALSE(model.setData(model.index(0, 3), 5, Qt::EditRole));
    EXPECT_FALSE(queue->hasTasks());

    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
    model.setRangeType(SegmentTableModel::RangeType::CenterSpan);
    // Setting the same type again must not emit a second headerDataChanged.
    model.setRangeType(SegmentTableModel::RangeType::CenterSpan);
    EXPECT_EQ(headers.count(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Center");
    EXPECT_FALSE(model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
    // The row from 1e9 to 3e9 has its centre at 2e9 and a span of 2e9, so both columns show the
    // same number.
    EXPECT_EQ(model.data(model.index(0, 1), value).toDouble(), 2e9);
    EXPECT_EQ(model.data(model.index(0, 2), value).toDouble(), 2e9);

    // An accepted edit is merely queued, so true does not yet mean that the row has changed; the
    // queue has to be drained first.
    ASSERT_TRUE(model.setData(model.index(0, 3), 9, value));
    drain();
    EXPECT_EQ(controller->segment(0)->points, 9);
    wait(controller->requestAddSegmentsAfter({1}));
    EXPECT_EQ(model.rowCount(), 3);
    wait(controller->requestRemoveSegments({0}));
    EXPECT_EQ(model.rowCount(), 2);
}

// The row from 1e9 to 3e9 has its centre at 2e9, so a span of 4e9 asks for 0 to 4e9. The analyzer
// starts at 1e9 and just that end is clipped: the row becomes 1e9 to 4e9 and its centre moves to
// 2.5e9, instead of the span shrinking around the old centre.
TEST_F(SegmentControllerTest, TableModelSpanOnANarrowAnalyzer)
{
    auto c = constraints;
    c.setFrequencyRange({1e9, 4e9});
    SegmentController narrow(c, queue);
    SegmentTableModel model(&narrow, c);
    wait(narrow.requestAssignSegments({row(1e9, 3e9, 5)}));
    model.setRangeType(SegmentTableModel::RangeType::CenterSpan);
    const int value = static_cast<int>(SegmentTableModel::Roles::ValueRole);
    ASSERT_TRUE(model.setData(model.index(0, 2), 4e9, value));
    drain();
    EXPECT_EQ(narrow.segment(0)->start, 1e9);
    EXPECT_EQ(narrow.segment(0)->stop, 4e9);
}

// Adds a temporary directory, removed with the fixture, to the controller tests, so that files can
// be read under the same limit of 30 points.
class LegacyFileTest : public SegmentControllerTest
{
protected:
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    std::string write(const char* name, const std::string& text) const
    {
        // Binary mode keeps line ends and the byte-order mark exactly as given. The stream is a
        // temporary that is flushed and closed at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    QTemporaryDir dir;
};

// The List keys have the opposite sense of the sharing switches: shared power is written as
// ListPower=0, unshared settings as 1. Numbers carry up to 17 significant digits, which is why
// 1e-5 appears as 1.0000000000000001e-05; fewer could change a double on its way through the file,
// and the rows are compared exactly.
TEST_F(LegacyFileTest, WritesKeysInOrderAndReadsBack)
{
    SegmentController::Snapshot s;
    s.powerSharingEnabled = true;
    s.segments = {row(1e9, 2e9, 11, 1000, -10, 1e-5), row(2e9, 3.3e9, 7, 100, 0.1, 0.001)};
    ASSERT_TRUE(SegmentsLegacyIO::writeToFile(path("t.seg"), s));
    std::ifstream in(path("t.seg"));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[Segment Sweep Data]\nListPower=0\nListIFBW=1\nListDelay=1\nSegmentCount=2\n"
                          "SegmentPoints[0]=11\nSegmentStart[0]=1000000000\nSegmentStop[0]=2000000000\n"
                          "SegmentPower[0]=-10\nSegmentIFBW[0]=1000\nSegmentDelay[0]=1.0000000000000001e-05\n"
                          "SegmentPoints[1]=7\nSegmentStart[1]=2000000000\nSegmentStop[1]=3300000000\n"
                          "SegmentPower[1]=0.10000000000000001\nSegmentIFBW[1]=100\nSegmentDelay[1]=0.001\n");
    const auto read = SegmentsLegacyIO::readFromFile(path("t.seg"), constraints);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->segments, s.segments);
    EXPECT_TRUE(read->powerSharingEnabled);
    EXPECT_FALSE(read->ifbwSharingEnabled);
    EXPECT_FALSE(read->sharedPower);
}

TEST_F(LegacyFileTest, ReadingRules)
{
    // A valid beginning that lacks the start and stop of its row. The cases append to it, so each
    // text differs from a good file in one respect.
    const std::string head = "[Segment Sweep Data]\nSegmentCount=1\nSegmentPoints[0]=5\n";
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::function<void(const SegmentController::Snapshot&)> check;
    };
    // Start, stop and points are required, and a file is refused if one is missing, fractional or
    // too large for a double; 201.5 points are not cut to 201. Optional values fall back to their
    // defaults instead, so a power of "loud" reads as -10. ListPower=1 turns sharing off, while a
    // missing ListPower or a ListIFBW of 2 means shared. A count of 2000000000 without rows has to
    // fail rather than be believed.
    const Case cases[] = {
        {"minimal file", head + "SegmentStart[0]=1e9\nSegmentStop[0] = 2e9 \n", true,
         [](const auto& s) {
             EXPECT_TRUE(s.powerSharingEnabled);
             EXPECT_EQ(s.segments[0], row(1e9, 2e9, 5, 1000, -10, 0));
         }},
        {"byte-order mark", "\xEF\xBB\xBF" + head + "SegmentStart[0]=1e9\nSegmentStop[0]=2e9\n", true, {}},
        {"list power 1 and 2", head + "ListPower=1\nListIFBW=2\nSegmentStart[0]=1\nSegmentStop[0]=2\n", true,
         [](const auto& s) {
             EXPECT_FALSE(s.powerSharingEnabled);
             EXPECT_TRUE(s.ifbwSharingEnabled);
         }},
        {"extra segments ignored",
         head + "SegmentStart[0]=1\nSegmentStop[0]=2\nSegmentPoints[1]=3\n; comment\n[Other]\nx=1\n", true,
         [](const auto& s) { EXPECT_EQ(s.segments.size(), 1u); }},
        {"no section", "[Other]\nSegmentCount=1\n", false, {}},
        {"count zero", "[Segment Sweep Data]\nSegmentCount=0\n", false, {}},
        {"count not a number", "[Segment Sweep Data]\nSegmentCount=two\n", false, {}},
        {"huge count", "[Segment Sweep Data]\nSegmentCount=2000000000\n", false, {}},
        {"count beyond the keys", head + "SegmentStart[0]=1\nSegmentStop[0]=2\n" + "x=1\n", true, {}},
        {"missing stop", head + "SegmentStart[0]=1\n", false, {}},
        {"fractional points",
         "[Segment Sweep Data]\nSegmentCount=1\nSegmentPoints[0]=201.5\nSegmentStart[0]=1\n"
         "SegmentStop[0]=2\n",
         false,
         {}},
        {"huge number", head + "SegmentStart[0]=1e999\nSegmentStop[0]=2\n", false, {}},
        {"bad optional value", head + "SegmentStart[0]=1\nSegmentStop[0]=2\nSegmentPower[0]=loud\n", true,
         [](const auto& s) { EXPECT_EQ(s.segments[0].power, -10); }},
        {"syntax error", "[Segment Sweep Data\n", false, {}},
        {"duplicate key", head + "SegmentCount=2\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = SegmentsLegacyIO::readFromFile(write("c.seg", c.text), constraints);
        EXPECT_EQ(read.has_value(), c.ok);
        // The check is empty for cases where success or failure is all that matters, and calling
        // an empty std::function would throw.
        if (read && c.check)
            c.check(*read);
    }
    EXPECT_FALSE(SegmentsLegacyIO::readFromFile(path("missing.seg"), constraints));
}

TEST_F(LegacyFileTest, ReadErrorsAreLogged)
{
    // The pattern has to be registered before the call that logs, as it applies to messages still
    // to come.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("^Failed to read INI file: unmatched '\\[' at line 1 in file .*"));
    EXPECT_FALSE(SegmentsLegacyIO::readFromFile(write("e.seg", "[Segment Sweep Data\n"), constraints));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to open INI file:.*"));
    EXPECT_FALSE(SegmentsLegacyIO::readFromFile(path("none.seg"), constraints));
}

TEST_F(LegacyFileTest, FailedWriteKeepsTheOldFile)
{
    SegmentController::Snapshot s;
    s.segments = {row(1, 2, 3)};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write INI file:.*"));
    EXPECT_FALSE(SegmentsLegacyIO::writeToFile(path("no/such/dir/t.seg"), s));
    const std::string target = write("keep.seg", "old");
    // The file itself stays writable; what is taken away is the right to create or rename entries
    // in its directory. A writer that opened the old file and truncated it would succeed here and
    // lose its content, so the expected failure holds for one that prepares a new file beside the
    // old and then replaces it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write INI file:.*"));
    const bool written = SegmentsLegacyIO::writeToFile(target, s);
    // Restored before anything below can leave the test, since the temporary directory could not
    // be removed without write access.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (written)
        GTEST_SKIP() << "the directory stayed writable (running as root)";
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "old");
}

// Takes the path a user takes: the view reads a file into a snapshot and hands it to the
// controller, whose queue applies it. A missing file ends before anything is queued, and a table
// that is read but too large is refused by the controller.
TEST_F(LegacyFileTest, ViewImportsAndExportsThroughTheController)
{
    SegmentStimulusView view(controller.get());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^File does not exist:.*"));
    view.importTableFromFile(dir.filePath("none.seg"));
    EXPECT_FALSE(queue->hasTasks());

    const Rows before = rows();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to read segments from file:.*"));
    view.importTableFromFile(
        QString::fromStdString(write("bad.seg", "[Segment Sweep Data]\nSegmentCount=0\n")));
    drain();
    EXPECT_EQ(rows(), before);

    // Wider than the analyzer allows: read, then refused whole by the controller, saying why.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^The segment table of .*big.seg was not taken: the table has 50 "
                                            "points, more than the 30 the analyzer sweeps$"));
    view.importTableFromFile(QString::fromStdString(write(
        "big.seg", "[Segment Sweep Data]\nSegmentCount=2\nSegmentPoints[0]=25\nSegmentStart[0]=1e9\n"
                   "SegmentStop[0]=2e9\nSegmentPoints[1]=25\nSegmentStart[1]=3e9\nSegmentStop[1]=4e9\n")));
    drain();
    EXPECT_EQ(rows(), before);

    view.importTableFromFile(QString::fromStdString(
        write("ok.seg",
              "[Segment Sweep Data]\nListIFBW=1\nSegmentCount=1\nSegmentPoints[0]=25\nSegmentStart[0]=1e9\n"
              "SegmentStop[0]=9e9\n")));
    drain();
    // The stop of 9e9 is brought down to the analyzer's 6e9, and 25 points fit under 30. Power is
    // shared because the file has no ListPower, while ListIFBW=1 keeps the other setting per row.
    EXPECT_EQ(rows(), (Rows{row(1e9, 6e9, 25)}));
    EXPECT_TRUE(controller->isPowerSharingEnabled());
    EXPECT_FALSE(controller->isIfbwSharingEnabled());

    view.exportTableToFile(dir.filePath("out.seg"));
    // The file is read back without draining the queue, because the export writes it before
    // returning.
    const auto back = SegmentsLegacyIO::readFromFile(path("out.seg"), constraints);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->segments, rows());

    // One failure logs twice, first from the file writer and then from the view, so both patterns
    // are needed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write INI file:.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to write segments to file:.*"));
    view.exportTableToFile(dir.filePath("no/dir/out.seg"));

    view.addSegmentsAfter({});
    view.splitSegments({});
    view.removeSegments({});
    EXPECT_FALSE(queue->hasTasks());
}

// The members depend on each other in the order of declaration: the stimulus is built from the
// constraints, and the reference is bound to the controller that the stimulus owns. The limit of
// 30 points of the controller fixture is not set here.
class SegmentStimulusTest : public test::QueueFixture
{
protected:
    dud::devices::DeviceConstraints constraints = makeConstraints();
    SegmentStimulus stimulus{constraints, queue, nullptr};
    SegmentController& controller = *stimulus.controller();
};

TEST_F(SegmentStimulusTest, AbscissaPointsPowerAndInstrumentStimulus)
{
    wait(controller.requestAssignSegments(
        {row(1e9, 2e9, 11, 1000, -1), row(3e9, 4e9, 11, 100, -2), row(4e9, 5e9, 2, 10, -3)}));
    const auto abscissa = stimulus.makeAbscissa();
    // The abscissa covers the analyzer's whole range and not the 1e9 to 5e9 of the rows, while its
    // size is the rows' sum, 11 + 11 + 2 = 24.
    EXPECT_EQ(abscissa->min(), 1e5);
    EXPECT_EQ(abscissa->max(), 6e9);
    EXPECT_EQ(abscissa->size(), 24);
    const auto points = stimulus.makeFrequencyPoints();
    EXPECT_EQ(points->size(), 24);
    // Rows follow each other without merging: indices 0 to 10 belong to the first row, so 11 is
    // the start of the second.
    EXPECT_EQ(points->at(11), 3e9);

    const auto config = stimulus.powerConfiguration();
    ASSERT_TRUE(config);
    // Holds one power per row and not per port, in the order of the rows.
    EXPECT_EQ(config->portPowers, (QList<double>{-1, -2, -3}));
    EXPECT_FALSE(config->portCoupled);
    EXPECT_TRUE(stimulus.portPowers().isEmpty());

    wait(controller.requestSetIfbwSharingEnabled(true));
    wait(controller.requestSetSharedIfbw(10000));
    const auto sdkStimulus = stimulus.toSdkStimulus();
    const auto* segments = dynamic_cast<const sdk::SegmentStimulus*>(sdkStimulus.get());
    // The cast gives null for any other kind of stimulus, and the lines below dereference it, so
    // the test has to stop here in that case.
    ASSERT_TRUE(segments);
    ASSERT_EQ(segments->segments().size(), 3u);
    for (const auto& s : segments->segments())
        EXPECT_EQ(s.ifbw, 10000);
    // The shared value replaces the rows' own on the way to the instrument and leaves the table
    // alone, so the 100 is there again once sharing is switched off.
    EXPECT_EQ(controller.segment(1)->ifbw, 100);
    EXPECT_EQ(sdkStimulus->pointCount(), 24);
    EXPECT_EQ(sdkStimulus->frequency(23), 5e9);
}

TEST_F(SegmentStimulusTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("seg.ini"), QSettings::IniFormat);
    wait(controller.requestAssignSegments({row(1e9, 2e9, 11), row(3e9, 4e9, 5)}));
    wait(controller.requestSetSharedIfbw(100));
    wait(controller.requestSetSharedDelay(Seconds{0.01}));
    stimulus.view()->setShowTable(true);
    stimulus.segments()->setRangeType(SegmentTableModel::RangeType::CenterSpan);
    // A leftover key that the save has to remove, or a later recall would find it beside the new
    // state.
    settings.setValue("power_correction", 1);
    stimulus.save(settings);
    EXPECT_FALSE(settings.contains("power_correction"));
    EXPECT_FALSE(settings.contains("shared_ifbw"));
    EXPECT_FALSE(settings.contains("shared_power"));

    SegmentStimulus other(constraints, queue, nullptr);
    other.recall(settings);
    drain();
    EXPECT_EQ(other.controller()->segmentsCount(), 2u);
    EXPECT_EQ(other.controller()->segment(1)->points, 5);
    // The 100 set above is not saved, because sharing was off, so the recalled stimulus has its
    // default of 1000.
    EXPECT_EQ(other.controller()->sharedIfbw(), 1000);
    EXPECT_TRUE(other.view()->showTable());
    EXPECT_EQ(other.segments()->rangeType(), SegmentTableModel::RangeType::CenterSpan);

    settings.setValue("shared_power", -5);
    // With both keys present and different, shared_power decides: -5 and not -7.
    settings.setValue("power_value", -7);
    other.recall(settings);
    drain();
    EXPECT_EQ(other.controller()->sharedPower(), -5);
}

// A long table comes back row for row, every value to the last bit, from the state's one-key table
// and from a state that holds a key per row value; a table whose text was damaged is not recalled.
TEST_F(SegmentStimulusTest, LongTablesRecallEveryRowFromBothStoredForms)
{
    // Room for thousands of rows of 2 to 6 points; under a small limit the assignment below would
    // be refused.
    auto wide = constraints;
    wide.setPointsRange({2, 100001});
    SegmentStimulus source(wide, queue, nullptr);
    constexpr int count = int(SegmentStimulus::listedRowsLimit) + 1000;
    Rows table;
    for (int i = 0; i < count; ++i) {
        // Sevenths and thirds have no exact binary or short decimal form, so a stored text that
        // drops digits would give different rows. Starts lie 1e6 apart and a row is about 5e5
        // wide, so neighbours never overlap and are not clamped.
        const double start = 1e6 + i * 1e6 + i / 7.0;
        table.push_back(row(start, start + 5e5 + 1.0 / 3.0, 2 + i % 5, i % 2 ? 100 : 10000, -10 - (i % 40) * 0.5,
                            (i % 100) * 0.001));
    }
    wait(source.controller()->requestAssignSegments(table));
    // Later comparisons use what the controller holds and not the table passed in, because an
    // assignment may snap values to what the analyzer offers.
    const Rows held(source.controller()->segments().begin(), source.controller()->segments().end());
    ASSERT_EQ(held.size(), std::size_t(count));

    QTemporaryDir dir;
    const QString compact = dir.filePath("compact.ini");
    {
        QSettings settings(compact, QSettings::IniFormat);
        // Leaves one row in the other form for the save to clear. QSettings counts array entries
        // from 1 in its keys, so index 0 is stored as segments/1/start, and endArray() adds
        // segments/size.
        settings.beginWriteArray("segments");
        settings.setArrayIndex(0);
        settings.setValue("start", 1.0);
        settings.endArray();
        source.save(settings);
        EXPECT_FALSE(settings.contains("segments/size")) << "the rows of an older save are left beside the table";
        EXPECT_FALSE(settings.contains("segments/1/start"));
    }
    const QString perRow = dir.filePath("rows.ini");
    {
        QSettings settings(perRow, QSettings::IniFormat);
        // Writes the table by hand as an array longer than the save itself would produce, since
        // recall has to accept that form at any length.
        settings.beginWriteArray("segments");
        for (int i = 0; i < count; ++i) {
            const SegmentData& r = held[std::size_t(i)];
            settings.setArrayIndex(i);
            settings.setValue("start", r.start);
            settings.setValue("stop", r.stop);
            settings.setValue("points", r.points);
            settings.setValue("ifbw", r.ifbw);
            settings.setValue("power", r.power);
            settings.setValue("delay", r.delay);
        }
        settings.endArray();
    }
    for (const QString& file : {compact, perRow}) {
        SCOPED_TRACE(file.toStdString());
        QSettings settings(file, QSettings::IniFormat);
        SegmentStimulus other(wide, queue, nullptr);
        other.recall(settings);
        drain();
        EXPECT_EQ(Rows(other.controller()->segments().begin(), other.controller()->segments().end()), held);
    }

    // A table cut short or not of the stored length leaves the rows as they were.
    SegmentStimulus target(wide, queue, nullptr);
    // The first text is valid base64 but far too short, the second is intact but one row short of
    // its stated count, and the third is not base64 at all. The list is built once before the
    // loop, so the second case gets its text before the file is altered.
    for (const auto& [rows, text] : std::vector<std::pair<QVariant, QVariant>>{
             {count, QString("AAAA")},
             {count + 1, QSettings(compact, QSettings::IniFormat).value("segment_table")},
             {count, QString("not a table")}}) {
        QSettings settings(compact, QSettings::IniFormat);
        const QVariant stored = settings.value("segment_table");
        settings.setValue("segment_rows", rows);
        settings.setValue("segment_table", text);
        QTest::ignoreMessage(QtWarningMsg, "The segment table of the state is damaged; it is not recalled");
        target.recall(settings);
        drain();
        EXPECT_EQ(target.controller()->segmentsCount(), 1u);
        // Puts the good values back, so that the next case starts from an undamaged file.
        settings.setValue("segment_rows", count);
        settings.setValue("segment_table", stored);
    }
}

// Tables up to the listed length are saved as the settings array "segments", an entry a row with
// the keys "start", "stop", "points", "ifbw", "power" and "delay", which a reader that knows nothing
// of the packed form reads whole; one row more goes packed. Each form replaces the other.
TEST_F(SegmentStimulusTest, TablesOfOrdinaryLengthAreSavedAsTheSegmentsArray)
{
    auto wide = constraints;
    wide.setPointsRange({2, 100001});
    QTemporaryDir dir;
    const auto tableOf = [](int count) {
        Rows table;
        for (int i = 0; i < count; ++i) {
            const double start = 1e6 + i * 1e6 + i / 3.0;
            table.push_back(row(start, start + 5e5 + 0.1, 2 + i % 3, i % 2 ? 300 : 70000, -20 + (i % 9) * 0.25,
                                (i % 10) * 0.0015));
        }
        return table;
    };
    const int listed = int(SegmentStimulus::listedRowsLimit);
    // The last two counts sit on either side of the limit, which itself still belongs to the array
    // form.
    for (const int count : {1, 2, 17, listed, listed + 1}) {
        SCOPED_TRACE(count);
        SegmentStimulus source(wide, queue, nullptr);
        wait(source.controller()->requestAssignSegments(tableOf(count)));
        const Rows held(source.controller()->segments().begin(), source.controller()->segments().end());
        ASSERT_EQ(held.size(), std::size_t(count));
        const QString file = dir.filePath(QStringLiteral("table%1.ini").arg(count));
        {
            QSettings settings(file, QSettings::IniFormat);
            // What an earlier save of the other form left.
            settings.setValue("segment_rows", 1);
            // A packed row is 6 doubles of 8 bytes, 48 bytes or 64 base64 characters, so this
            // keeps exactly the first row. Together with the array below, leftovers of both forms
            // are present whichever one the save picks.
            settings.setValue("segment_table", SegmentStimulus::packRows(held).left(64));
            settings.beginWriteArray("segments", 1);
            settings.setArrayIndex(0);
            settings.setValue("start", 1.0);
            settings.endArray();
            source.save(settings);
        }
        QSettings settings(file, QSettings::IniFormat);
        if (count <= listed) {
            EXPECT_FALSE(settings.contains("segment_rows"));
            EXPECT_FALSE(settings.contains("segment_table"));
            // Read as the settings array it is, key by key.
            Rows read;
            const int n = settings.beginReadArray("segments");
            for (int i = 0; i < n; ++i) {
                settings.setArrayIndex(i);
                // A failed conversion returns 0, which is also a real value, such as the delay of
                // the first row. Without the flags a missing key could pass for a stored zero.
                bool ok[6] = {};
                SegmentData r;
                r.start = settings.value("start").toDouble(&ok[0]);
                r.stop = settings.value("stop").toDouble(&ok[1]);
                r.points = settings.value("points").toInt(&ok[2]);
                r.ifbw = settings.value("ifbw").toDouble(&ok[3]);
                r.power = settings.value("power").toDouble(&ok[4]);
                r.delay = settings.value("delay").toDouble(&ok[5]);
                EXPECT_TRUE(std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) << i;
                read.push_back(r);
            }
            settings.endArray();
            EXPECT_EQ(read, held);
        } else {
            EXPECT_FALSE(settings.contains("segments/size"));
            EXPECT_FALSE(settings.contains("segments/1/start"));
            EXPECT_EQ(settings.value("segment_rows").toLongLong(), count);
            EXPECT_EQ(SegmentStimulus::unpackRows(settings.value("segment_table").toString(), count), held);
        }
        SegmentStimulus other(wide, queue, nullptr);
        other.recall(settings);
        drain();
        EXPECT_EQ(Rows(other.controller()->segments().begin(), other.controller()->segments().end()), held);
    }
}

// Recall must not replace the rows with an empty or default table when the settings hold none, and
// without a stored table it queues nothing at all.
TEST_F(SegmentStimulusTest, RecallFromEmptyGroupChangesNothing)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("empty.ini"), QSettings::IniFormat);
    wait(controller.requestAssignSegments({row(1e9, 2e9, 11)}));
    stimulus.recall(settings);
    EXPECT_FALSE(queue->hasTasks());
    EXPECT_EQ(controller.segment(0)->points, 11);

    // With a size given, the array is recorded as having five million entries although none is
    // written. Recall may not take that number as proof of rows.
    settings.beginWriteArray("segments", 5'000'000);
    settings.endArray();
    stimulus.recall(settings);
    drain();
    EXPECT_EQ(controller.segment(0)->points, 11);
}

} // namespace

// The packed table is the base64 text of each row's six little-endian doubles, as earlier versions
// wrote it: their tables read back row for row, the same text is written again, and a text with
// anything outside the base64 alphabet is refused whole.
TEST(SegmentTablePacking, MatchesTheBase64TextOfTheRowBytes)
{
    // These rows are packed without passing a controller, so they may hold values an analyzer
    // would clamp. Negative zero equals zero when rows are compared, so its sign is checked
    // through the packed text and not by the comparison after reading.
    const std::vector<SegmentData> rows{{1e6, 2e6, 11, 1000.0, -10.0, 0.0},
                                        {2e6, 9e9, 500001, 10.0, 5.5, 1e-3},
                                        {-0.0, 1e-300, 1, 1e6, -60.0, 0.25}};
    QByteArray bytes;
    for (const SegmentData& row : rows)
        for (const double value : {row.start, row.stop, double(row.points), row.ifbw, row.power, row.delay})
            bytes.append(reinterpret_cast<const char*>(&value), sizeof(double)); // the test runs little-endian
    const QString written = QString::fromLatin1(bytes.toBase64());
    EXPECT_EQ(SegmentStimulus::packRows(rows), written);
    const auto read = SegmentStimulus::unpackRows(written, qlonglong(rows.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, rows);
    EXPECT_EQ(SegmentStimulus::packRows({}), QString());
    // Zero rows is a valid result, distinct from the empty optional that stands for a refused
    // text.
    EXPECT_TRUE(SegmentStimulus::unpackRows(QString(), 0));

    // Three rows give 144 bytes and so 192 characters without padding, which makes 191 the last
    // position and 64 the start of the second row. '=' is wrong anywhere in such a text. U+0141
    // has the low byte 0x41, the letter 'A', so a reader that cut characters down to 8 bits would
    // accept it.
    for (const auto& [position, replacement] : std::vector<std::pair<qsizetype, QChar>>{
             {0, QLatin1Char('=')}, {70, QLatin1Char('!')}, {191, QLatin1Char(' ')},
             {5, QChar(0x00e9)}, {100, QChar(0x0141)}, {64, QChar(0)}}) {
        QString damaged = written;
        damaged[position] = replacement;
        EXPECT_FALSE(SegmentStimulus::unpackRows(damaged, qlonglong(rows.size()))) << position;
    }
    // The text holds exactly 3 rows, so a count that is negative, zero, too small or too large is
    // refused, rather than fewer rows being returned.
    for (const qlonglong count : {-1LL, 0LL, 2LL, 4LL})
        EXPECT_FALSE(SegmentStimulus::unpackRows(written, count)) << count;
    // Four characters less are still well-formed base64, but they decode to 141 bytes instead of
    // 144, so it has to be the length that gives the damage away.
    EXPECT_FALSE(SegmentStimulus::unpackRows(written.chopped(4), 3));
}
