// Hook order, notifications and ownership of the collection templates.
#include <dud/objkit/collections.h>

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Logs its own destruction, so a test can place the moment of deletion among the hooks and signals
// in one sequence. The log is held by plain pointer and must outlive the item.
class Item : public QObject
{
    Q_OBJECT
public:
    Item(std::string name, Log* log)
        : name_(std::move(name))
        , log_(log)
    {}
    ~Item() override { log_->push_back("destroyed " + name_); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    Log* log_;
};

// Accepts null because growing a collection of smart pointers adds empty elements, and the hooks
// run for those too.
std::string nameOf(const Item* item)
{
    return item ? item->name() : std::string("null");
}

// Records its hooks in the shared log.
template <class T>
class LoggingCollection : public dud::objkit::ValueCollection<T, dud::objkit::details::get_ptr<Item>>
{
    using Base = dud::objkit::ValueCollection<T, dud::objkit::details::get_ptr<Item>>;

public:
    explicit LoggingCollection(Log* log)
        : log_(log)
    {}

protected:
    // Receives the plain pointer whichever smart pointer T is, so one override serves unique and
    // shared ownership.
    void onItemAdded(int row, Item* item) override
    {
        log_->push_back("added " + std::to_string(row) + " " + nameOf(item));
    }
    // Runs while the item is still alive and in its row, which is why its name can be read here.
    void onItemAboutToBeRemoved(int row, Item* item) override
    {
        log_->push_back("removing " + std::to_string(row) + " " + nameOf(item));
    }

private:
    Log* log_;
};

// Observer connected after construction: it must hear the signals after the hooks ran.
void observe(QAbstractItemModel* model, Log* log)
{
    // Passing the model as the context object as well ties the connection to the model's lifetime.
    // The log must live at least as long.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [log](const QModelIndex&, int f, int l) {
        log->push_back("rowsInserted " + std::to_string(f) + "-" + std::to_string(l));
    });
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, model,
                     [log](const QModelIndex&, int f, int l) {
                         log->push_back("rowsAboutToBeRemoved " + std::to_string(f) + "-" + std::to_string(l));
                     });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, model, [log](const QModelIndex&, int f, int l) {
        log->push_back("rowsRemoved " + std::to_string(f) + "-" + std::to_string(l));
    });
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model,
                     [log] { log->push_back("modelAboutToBeReset"); });
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [log] { log->push_back("modelReset"); });
}

class OwnedCollectionTest : public ::testing::Test
{
protected:
    // The collection is a member and already built here, so these connections come after those
    // made in its constructor.
    void SetUp() override { observe(&collection, &log); }

    std::unique_ptr<Item> make(const std::string& name) { return std::make_unique<Item>(name, &log); }
    // Appends one element at a time, then empties the log so that a test sees the entries of its
    // own calls alone.
    void fill(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            collection.append(make(name));
        log.clear();
    }

    // The order of these members matters: they are destroyed in reverse, and the items still held
    // by the collection write to the log as they die, so the log must come first.
    Log log;
    LoggingCollection<std::unique_ptr<Item>> collection{&log};
    // Checks the model's signals and indexes against Qt's rules throughout the test. In Fatal mode
    // a violation ends the program instead of being logged.
    QAbstractItemModelTester tester{&collection, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(OwnedCollectionTest, InsertionRunsHooksBeforeLaterObserversAndGivesCppOwnership)
{
    collection.append(make("a"));
    collection.insert(0, make("b"));
    // Both entries name row 0: a went into an empty collection, and b was then inserted ahead of
    // it.
    EXPECT_EQ(log, (Log{"added 0 a", "rowsInserted 0-0", "added 0 b", "rowsInserted 0-0"}));
    ASSERT_EQ(collection.size(), 2);
    EXPECT_EQ(collection[0]->name(), "b");
    EXPECT_EQ(collection.back()->name(), "a");
    // Under JavaScript ownership the QML engine's garbage collector could delete an object that
    // its unique_ptr deletes as well.
    EXPECT_EQ(QJSEngine::objectOwnership(collection[0]), QJSEngine::CppOwnership);
    EXPECT_EQ(QJSEngine::objectOwnership(collection[1]), QJSEngine::CppOwnership);
    EXPECT_EQ(collection.at(1, dud::objkit::details::raw_tag)->name(), "a");
}

TEST_F(OwnedCollectionTest, RemoveRangeDestroysOnlyAfterEndRemoveRows)
{
    fill({"a", "b", "c", "d"});
    collection.removeRange(1, 2);
    // The hooks for the whole block run first, then the observers hear of it, and the items die
    // after rowsRemoved. A destructor that looks at the model thus finds it already consistent.
    EXPECT_EQ(log, (Log{"removing 1 b", "removing 2 c", "rowsAboutToBeRemoved 1-2", "rowsRemoved 1-2",
                        "destroyed b", "destroyed c"}));
    ASSERT_EQ(collection.size(), 2);
    EXPECT_EQ(collection[1]->name(), "d");
}

TEST_F(OwnedCollectionTest, TakeAtHandsTheElementOverIntact)
{
    fill({"a", "b"});
    std::unique_ptr<Item> taken = collection.takeAt(0);
    // No destruction is logged, because the unique_ptr was moved out to the caller.
    EXPECT_EQ(log, (Log{"removing 0 a", "rowsAboutToBeRemoved 0-0", "rowsRemoved 0-0"}));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name(), "a");
    // The second argument is the last row, inclusive: 0, 0 takes one element, not none.
    auto rest = collection.takeRange(0, 0);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]->name(), "b");
    EXPECT_TRUE(collection.isEmpty());
}

TEST_F(OwnedCollectionTest, EmptyChangesEmitNothing)
{
    QSignalSpy sizeSpy(&collection, &dud::objkit::ListModelBase::sizeChanged);
    collection.clear();
    collection.resize(0);
    fill({"a"});
    collection.resize(collection.size());
    EXPECT_TRUE(log.empty());
    // The spy keeps counting when fill empties the log, so this single signal accounts for the
    // whole test.
    EXPECT_EQ(sizeSpy.count(), 1); // the fill only
}

TEST_F(OwnedCollectionTest, ResizeGrowsWithNullsAndShrinksInOneRemoval)
{
    fill({"a"});
    collection.resize(3);
    // Growing from 1 to 3 runs a hook for each new row but sends one rowsInserted for the block.
    EXPECT_EQ(log, (Log{"added 1 null", "added 2 null", "rowsInserted 1-2"}));
    EXPECT_EQ(collection[2], nullptr);
    log.clear();
    collection.resize(0);
    // Three removals are announced but one destruction is logged, since the two null elements own
    // no object.
    EXPECT_EQ(log, (Log{"removing 0 a", "removing 1 null", "removing 2 null", "rowsAboutToBeRemoved 0-2",
                        "rowsRemoved 0-2", "destroyed a"}));
}

TEST_F(OwnedCollectionTest, RangeTestedAccessThrowsAndLeavesTheCollection)
{
    EXPECT_THROW(collection.front(), std::out_of_range);
    EXPECT_THROW(collection.back(), std::out_of_range);
    fill({"a"});
    // Row 1 equals the size and is the first row past the end.
    EXPECT_THROW(collection[1], std::out_of_range);
    EXPECT_THROW(collection[-1], std::out_of_range);
    EXPECT_THROW(collection.at(5, dud::objkit::details::raw_tag), std::out_of_range);
    EXPECT_EQ(collection.size(), 1);
    // The failed accesses ran no hook and sent no signal, so a caller can catch the exception and
    // go on using the collection.
    EXPECT_TRUE(log.empty());
}

TEST_F(OwnedCollectionTest, ValueRoleAndIndexOf)
{
    fill({"a", "b"});
    const QModelIndex row1 = collection.index(1);
    // The role hands out the plain pointer, because a QVariant needs a copyable type and a
    // unique_ptr is not one. The collection keeps the ownership.
    EXPECT_EQ(collection.data(row1, Qt::UserRole).value<Item*>(), collection[1]);
    EXPECT_FALSE(collection.data(row1, Qt::DisplayRole).isValid());
    EXPECT_FALSE(collection.get(1, Qt::UserRole + 1).isValid());
    EXPECT_EQ(collection.roleNames(), (QHash<int, QByteArray>{{Qt::UserRole, "value"}}));
    EXPECT_EQ(collection.indexOf(collection[1]), 1);
    // Known to the log but never added to the collection, so the search must end in -1.
    Item stranger("x", &log);
    EXPECT_EQ(collection.indexOf(&stranger), -1);
}

TEST(CollectionLifetime, DestructionEmitsNothingAndDeletesOwnedObjects)
{
    Log log;
    {
        LoggingCollection<std::unique_ptr<Item>> collection(&log);
        collection.append(std::make_unique<Item>("a", &log));
        collection.append(std::make_unique<Item>("b", &log));
        // Connected after the appends, so that a signal sent during destruction would show up in
        // the log.
        observe(&collection, &log);
        log.clear();
    }
    // No removal hook appears either. By the time a base class destructor runs, virtual calls no
    // longer reach the overrides in LoggingCollection.
    EXPECT_EQ(log, (Log{"destroyed a", "destroyed b"}));
}

TEST(SharedCollection, AssignReplacesInOneResetAndDestroysTheOldAfterIt)
{
    Log log;
    LoggingCollection<std::shared_ptr<Item>> collection(&log);
    QAbstractItemModelTester tester(&collection, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The temporary list holds second references to a and b, but they end with this statement and
    // leave the collection as sole owner.
    collection.appendRange({std::make_shared<Item>("a", &log), std::make_shared<Item>("b", &log)});
    // This extra reference keeps c alive through the replacements below, so its destruction stays
    // out of the expected logs.
    auto kept = std::make_shared<Item>("c", &log);
    observe(&collection, &log);
    log.clear();

    collection.assign({kept, kept});
    // The removal hooks run before the reset begins, the adding hooks inside it, and the old items
    // die after modelReset. The same pointer may fill two rows, and its hook runs once for each.
    EXPECT_EQ(log, (Log{"removing 0 a", "removing 1 b", "modelAboutToBeReset", "added 0 c", "added 1 c",
                        "modelReset", "destroyed a", "destroyed b"}));
    log.clear();
    // Equal contents still run every hook.
    collection.assign(2, kept);
    EXPECT_EQ(log, (Log{"removing 0 c", "removing 1 c", "modelAboutToBeReset", "added 0 c", "added 1 c",
                        "modelReset"}));
    log.clear();
    // The first call empties the collection. The second finds it empty and runs no hooks, yet
    // still sends a full reset, hence the two pairs below.
    collection.assign(0, kept);
    collection.assign(0, kept);
    EXPECT_EQ(log, (Log{"removing 0 c", "removing 1 c", "modelAboutToBeReset", "modelReset", "modelAboutToBeReset",
                        "modelReset"}));
}

// The defaulted comparison lets indexOf find a record by value: the test searches with a fresh
// temporary, not with the stored object.
struct Record
{
    int id = 0;
    friend bool operator==(const Record&, const Record&) = default;
};

TEST(ValueCollectionOfValues, CopyingMembersIteratorsAndIndexOf)
{
    dud::objkit::ValueCollection<int> collection;
    QAbstractItemModelTester tester(&collection, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&collection, &QAbstractItemModel::rowsInserted);
    QSignalSpy sizeSpy(&collection, &dud::objkit::ListModelBase::sizeChanged);

    // An empty range must not announce an insertion, as Qt has no valid row range for zero rows.
    collection.appendRange({});
    collection.insertRange(0, {});
    EXPECT_EQ(inserted.count(), 0);

    collection.appendRange({1, 2, 3});
    collection.insertRange(1, {7, 7});
    // Five elements grow to seven, and the second argument fills the two new rows with 9.
    collection.resize(7, 9);
    EXPECT_EQ(inserted.count(), 3); // one notification per block
    EXPECT_EQ(sizeSpy.count(), 3);
    EXPECT_EQ(std::vector<int>(collection.begin(), collection.end()), (std::vector<int>{1, 7, 7, 2, 3, 9, 9}));

    EXPECT_EQ(collection.indexOf(7), 1); // lowest row of duplicates
    EXPECT_EQ(collection.indexOf(42), -1);
    // Both bounds are inclusive rows, so 2, 4 covers three elements. The returned pair is an
    // ordinary half-open iterator range.
    auto [first, last] = collection.subrange(2, 4);
    EXPECT_EQ(std::vector<int>(first, last), (std::vector<int>{7, 2, 3}));
    EXPECT_EQ(collection.data(collection.index(3), Qt::UserRole).toInt(), 2);
    // The value role can be read but not written through the model interface in this collection.
    EXPECT_FALSE(collection.setData(collection.index(3), 5, Qt::UserRole));

    collection.removeLast();
    collection.removeAt(0);
    // The calls took off the last 9 and the leading 1.
    EXPECT_EQ(std::vector<int>(collection.begin(), collection.end()), (std::vector<int>{7, 7, 2, 3, 9}));

    dud::objkit::ValueCollection<Record> records;
    records.append(Record{4});
    EXPECT_EQ(records.indexOf(Record{4}), 0);
    EXPECT_EQ(records.data(records.index(0), Qt::UserRole).value<Record>().id, 4);
}

} // namespace

#include "collections_test.moc"
