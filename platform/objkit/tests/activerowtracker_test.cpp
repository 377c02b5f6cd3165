/*
 * Checks that a row tracker stays on the same item while its model gains, moves or loses rows, and
 * that a change of item and a change of row number are signalled separately. The fixture connects
 * both signals to one pair of counters, which the tests compare after their edits, mostly after
 * zeroing it first. Later tests hold the signals back with a keeper object, read the item through
 * a typed tracker, and destroy the model before the tracker.
 */
#include <dud/objkit/activerowtracker.h>
#include <dud/objkit/collections.h>

#include <QSignalSpy>
#include <QStringListModel>

#include <gtest/gtest.h>

using dud::objkit::ActiveItemChangeKeeper;
using dud::objkit::ActiveRowTracker;

namespace {

// The two counters are compared as a pair, so a surplus signal of one kind also fails a check
// aimed at the other.
struct Counts
{
    int one = 0;
    int index = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Counts.
void PrintTo(const Counts& c, std::ostream* os)
{
    *os << "{one " << c.one << ", index " << c.index << "}";
}

class TrackerTest : public ::testing::Test
{
protected:
    void SetUp() override { model.setStringList({"a", "b", "c", "d"}); }

    // Does not zero the counters, so a test that activates a row as setup must reset them before
    // it starts counting.
    std::unique_ptr<ActiveRowTracker> make(bool keepActive)
    {
        auto tracker = std::make_unique<ActiveRowTracker>(&model, keepActive);
        QObject::connect(tracker.get(), &ActiveRowTracker::activeOneChanged, [this] { ++counts.one; });
        QObject::connect(tracker.get(), &ActiveRowTracker::activeIndexChanged, [this] { ++counts.index; });
        return tracker;
    }
    QString activeText(const ActiveRowTracker& tracker) const
    {
        auto row = tracker.activeIndex();
        // An empty result can mean no active row or a blank item, since insertRows adds empty
        // strings.
        return row ? model.stringList().at(*row) : QString();
    }

    QStringListModel model;
    Counts counts;
};

TEST_F(TrackerTest, ActivationAndNavigation)
{
    auto tracker = make(false);
    EXPECT_FALSE(tracker->hasActive());
    tracker->activateAt(2);
    EXPECT_TRUE(tracker->isActive(2));
    EXPECT_EQ(counts, (Counts{1, 1}));
    tracker->activateAt(2);
    tracker->activateAt(4);  // outside: ignored
    tracker->activateAt(-7); // outside: ignored
    EXPECT_EQ(counts, (Counts{1, 1}));

    tracker->activateNext();
    tracker->activateNext(); // stops at the end
    EXPECT_EQ(tracker->activeIndex(), 3);
    tracker->activateFirst();
    tracker->activatePrev(); // stops at the start
    EXPECT_EQ(tracker->activeIndex(), 0);
    tracker->activateLast();
    EXPECT_EQ(tracker->activeIndex(), 3);
    // Row -1 clears the active row, whereas -7 above was ignored like a row past the end.
    tracker->activateAt(-1);
    EXPECT_FALSE(tracker->activeIndex().has_value());
    tracker->activateNext(); // nothing active: nothing happens
    EXPECT_FALSE(tracker->hasActive());
}

TEST_F(TrackerTest, FollowsInsertionsMovesAndResets)
{
    auto tracker = make(false);
    tracker->activateAt(1);
    counts = {};
    // Item b goes from row 1 to row 1 + 2 = 3.
    model.insertRows(0, 2);
    EXPECT_EQ(tracker->activeIndex(), 3);
    EXPECT_EQ(activeText(*tracker), "b");
    EXPECT_EQ(counts, (Counts{0, 1})); // same item, new row
    model.insertRows(5, 1);            // after it: no signal
    EXPECT_EQ(counts, (Counts{0, 1}));
    model.moveRows(QModelIndex(), 3, 1, QModelIndex(), 0);
    EXPECT_EQ(tracker->activeIndex(), 0);
    EXPECT_EQ(activeText(*tracker), "b");
    model.setStringList({"x"});
    EXPECT_FALSE(tracker->hasActive());
    // The insertion, the move and the reset each changed the row, but the item itself was lost in
    // the reset alone.
    EXPECT_EQ(counts, (Counts{1, 3}));
}

struct RemovalCase
{
    const char* name;
    bool keepActive;
    int active;
    int first;
    int count;
    QString expected; // the active text afterwards; empty for none
    Counts counts;
};

TEST_F(TrackerTest, RemovalOfRows)
{
    // With row 1 active, removing rows 0 and 1 brings c from row 2 to row 0, so item and row both
    // change. Removing row 1 alone brings c to row 1, so the row signal stays silent.
    const RemovalCase cases[] = {
        {"before the active row", false, 2, 0, 1, "c", {0, 1}},
        {"after the active row", true, 1, 2, 2, "b", {0, 0}},
        {"the active row, not kept", false, 1, 1, 1, "", {1, 1}},
        {"the active row, kept: next row takes its place", true, 1, 1, 1, "c", {1, 0}},
        {"the active block, kept: row after the block", true, 1, 0, 2, "c", {1, 1}},
        {"the active last row, kept: the new last", true, 3, 2, 2, "b", {1, 1}},
        {"everything, kept: none left", true, 0, 0, 4, "", {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setStringList({"a", "b", "c", "d"});
        auto tracker = make(c.keepActive);
        tracker->activateAt(c.active);
        // Drops the signals of the activation and leaves those of the removal to be counted.
        counts = {};
        model.removeRows(c.first, c.count);
        EXPECT_EQ(activeText(*tracker), c.expected);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(TrackerTest, KeeperAnnouncesOnceWhatDiffers)
{
    auto tracker = make(false);
    tracker->activateAt(1);
    counts = {};
    {
        ActiveItemChangeKeeper keeper(tracker.get());
        tracker->activateAt(3);
        model.insertRows(0, 1);
        {
            ActiveItemChangeKeeper nested(tracker.get());
            tracker->activateAt(0);
        }
        // The nested keeper has ended, but the outer one still holds the signals back.
        EXPECT_EQ(counts, (Counts{0, 0}));
    }
    // Compared with the start, b at row 1 has become a blank item at row 0, so one signal of each
    // kind is due, however many steps lay between.
    EXPECT_EQ(counts, (Counts{1, 1}));

    counts = {};
    {
        ActiveItemChangeKeeper keeper(tracker.get());
        tracker->activateAt(2);
        tracker->activateAt(0); // back to the same item
    }
    EXPECT_EQ(counts, (Counts{0, 0}));

    {
        // Removing the active item and activating its successor at the same row: the item differs.
        ActiveItemChangeKeeper keeper(tracker.get());
        // The tracker does not keep a row active, so nothing is active between this line and the
        // next.
        model.removeRows(0, 1);
        tracker->activateAt(0);
    }
    EXPECT_EQ(counts, (Counts{1, 0}));
}

TEST(ActiveItemTracker, TypedModelAndActiveItem)
{
    dud::objkit::ValueCollection<int> numbers;
    numbers.appendRange({10, 20, 30});
    dud::objkit::ActiveItemTracker<dud::objkit::ValueCollection<int>> tracker(&numbers, false);
    EXPECT_EQ(tracker.model(), &numbers);
    EXPECT_FALSE(tracker.activeItem().has_value());
    tracker.activateAt(1);
    numbers.insert(0, 5);
    // The insertion moved 20 from row 1 to row 2, and the tracker went with it.
    EXPECT_EQ(tracker.activeItem(), 20);
    numbers.clear();
    EXPECT_FALSE(tracker.activeItem().has_value());
}

TEST(ActiveRowTracker, SurvivesItsModel)
{
    auto model = std::make_unique<QStringListModel>(QStringList{"a"});
    ActiveRowTracker tracker(model.get(), true);
    tracker.activateAt(0);
    QSignalSpy one(&tracker, &ActiveRowTracker::activeOneChanged);
    // Although the tracker is told to keep a row active, a destroyed model leaves no row to take
    // over, so the loss is announced once.
    model.reset();
    EXPECT_EQ(one.count(), 1);
    EXPECT_FALSE(tracker.hasActive());
    // With the model gone this must do nothing.
    tracker.activateLast();
    EXPECT_EQ(tracker.model(), nullptr);
}

} // namespace
