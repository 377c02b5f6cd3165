/*
 * Checks an undo manager whose steps add to or subtract from a plain number, so the number shows
 * which steps have run. Pushing a command carries it out at once, whether or not it is recorded.
 * The tests cover grouping into transactions, the conditions that suspend recording, the history
 * limit, and the list model that shows the history and can jump within it. In that model row 0
 * stands for the state before the oldest kept step, so it has one row more than there are steps.
 */
#include <dud/objkit/undocommand.h>
#include <dud/objkit/undomanager.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

using dud::objkit::UndoCommand;
using dud::objkit::UndoEnabledGuard;
using dud::objkit::UndoHistoryModel;
using dud::objkit::UndoManager;

namespace {

class UndoTest : public ::testing::Test
{
protected:
    // A step that adds `amount` to the value.
    QUndoCommand* add(int amount)
    {
        return new UndoCommand(QString(), [this, amount] { value -= amount; }, [this, amount] { value += amount; });
    }
    QString historyText(int row) const
    {
        return manager.model()->data(manager.model()->index(row), UndoHistoryModel::TextRole).toString();
    }
    // Returns the first row marked active, or -1 if there is none.
    int activeRow() const
    {
        for (int row = 0; row < manager.model()->size(); ++row) {
            if (manager.model()->data(manager.model()->index(row), UndoHistoryModel::ActiveRole).toBool())
                return row;
        }
        return -1;
    }

    int value = 0;
    UndoManager manager;
    // Declared after the manager, so it is destroyed before the model it watches.
    QAbstractItemModelTester tester{manager.model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(UndoTest, PushRunsRedoOnceAndRecordsANamedStep)
{
    QSignalSpy canUndo(&manager, &UndoManager::canUndoChanged);
    manager.pushAsTransaction("Add one", add(1));
    manager.pushAsTransaction("Add ten", add(10));
    // The sum 1 + 10 shows that each push ran its redo action once; a second run would give 22.
    EXPECT_EQ(value, 11);
    // The second push leaves canUndo true, so it sends no further signal.
    EXPECT_EQ(canUndo.count(), 1);
    EXPECT_EQ(manager.undoText(), "Add ten");

    manager.undo();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(manager.canRedo());
    EXPECT_EQ(manager.redoText(), "Add ten");
    manager.redo();
    EXPECT_EQ(value, 11);
    manager.pushAsTransaction("ignored", nullptr);
    // Two steps and the starting row: the null command added nothing, not even an empty step.
    EXPECT_EQ(manager.model()->size(), 3);
}

TEST_F(UndoTest, TransactionsGroupStepsAndEmptyOnesRecordNothing)
{
    manager.beginTransaction("Autoscale");
    manager.pushAsTransaction("step", add(1));
    manager.beginTransaction("inner");
    manager.pushAsTransaction("reference", add(2));
    // Ending the inner transaction closes one level and records nothing by itself. Both steps go
    // into the outer one, under its name.
    manager.endTransaction();
    manager.undo(); // refused while the transaction is open
    EXPECT_EQ(value, 3);
    manager.endTransaction();
    manager.endTransaction(); // unmatched: ignored
    EXPECT_EQ(manager.undoText(), "Autoscale");

    manager.beginTransaction("Nothing");
    manager.endTransaction();
    EXPECT_EQ(manager.undoText(), "Autoscale");

    manager.undo();
    // One undo takes back the grouped steps together, from 3 to 0.
    EXPECT_EQ(value, 0);
    manager.redo();
    EXPECT_EQ(value, 3);
}

TEST_F(UndoTest, RecordingRules)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool guarded;
        bool recorded;
    };
    const Case cases[] = {
        {"enabled", true, false, true},
        {"disabled", false, false, false},
        {"guarded", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is shared by the cases, so each starts enabled and with an empty history.
        // Otherwise the step recorded by the first case would still make canUndo true in the next.
        manager.setEnabled(true);
        manager.clear();
        value = 0;
        manager.setEnabled(c.enabled);
        // Declared inside the loop so that it ends with its case. It suspends recording while the
        // manager itself stays enabled.
        std::optional<UndoEnabledGuard> guard;
        if (c.guarded)
            guard.emplace(&manager);
        manager.pushAsTransaction("Add", add(5));
        EXPECT_EQ(value, 5); // the change always happens
        EXPECT_EQ(manager.canUndo(), c.recorded);
    }
}

TEST_F(UndoTest, GuardsNestMoveAndOutliveTheirManager)
{
    {
        UndoEnabledGuard outer(&manager);
        std::optional<UndoEnabledGuard> moved;
        {
            UndoEnabledGuard inner(&manager);
            // The suspension passes to the new guard, so the end of inner must not lift it.
            moved.emplace(std::move(inner));
        }
        EXPECT_FALSE(manager.isRecording());
        moved.reset();
        // The outer guard still holds, so recording resumes only when that one ends as well.
        EXPECT_FALSE(manager.isRecording());
    }
    EXPECT_TRUE(manager.isRecording());

    auto other = std::make_unique<UndoManager>();
    UndoEnabledGuard guard(other.get());
    other.reset(); // the guard must not touch the freed manager
}

TEST_F(UndoTest, CommandsPushedFromInsideAStepAreNotRecorded)
{
    manager.pushAsTransaction("outer", new UndoCommand(
                                           "", [] {}, [this] { manager.pushAsTransaction("nested", add(100)); }));
    EXPECT_EQ(value, 100);
    // The starting row and the outer step. The nested change ran, as the value shows, but left no
    // step of its own.
    EXPECT_EQ(manager.model()->size(), 2);
    EXPECT_EQ(manager.undoText(), "outer");
}

TEST_F(UndoTest, LimitDisableAndHistoryModel)
{
    manager.pushAsTransaction("a", add(1));
    manager.setUndoLimit(2); // non-empty: cleared first
    EXPECT_FALSE(manager.canUndo());
    EXPECT_EQ(manager.undoLimit(), 2);
    for (int i = 0; i < 4; ++i)
        manager.pushAsTransaction(QString::number(i), add(1));
    // Of the steps 0 to 3, the limit of 2 keeps the last two, and the starting row makes three.
    ASSERT_EQ(manager.model()->size(), 3);
    EXPECT_EQ(historyText(1), "2");
    EXPECT_EQ(historyText(2), "3");
    EXPECT_EQ(activeRow(), 2);

    // Writing "active" jumps through the history.
    EXPECT_TRUE(manager.model()->setData(manager.model()->index(0), true, UndoHistoryModel::ActiveRole));
    // Clearing the history undid nothing, so the value was 1 + 4 = 5 before the jump. Undoing the
    // two kept steps gives 3, and jumping to row 2 redoes them.
    EXPECT_EQ(value, 3);
    EXPECT_EQ(activeRow(), 0);
    EXPECT_TRUE(manager.model()->setData(manager.model()->index(2), true, UndoHistoryModel::ActiveRole));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(manager.model()->roleNames().value(UndoHistoryModel::TextRole), "text");
    EXPECT_EQ(manager.model()->roleNames().value(UndoHistoryModel::ActiveRole), "active");

    QSignalSpy enabled(&manager, &UndoManager::enabledChanged);
    manager.setEnabled(false);
    manager.setEnabled(false);
    // The second call changes nothing and stays silent.
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_FALSE(manager.canUndo());
    // Disabling also drops the recorded steps and leaves the starting row.
    EXPECT_EQ(manager.model()->size(), 1);
}

} // namespace
