// The collection templates as the core instantiates them: model signals in their order, the
// element hooks inside them, QML ownership of owned objects and the single role "value".
#include <dud/objkit/collections.h>

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using dud::objkit::CollectionBase;
using dud::objkit::ValueCollection;
using dud::objkit::details::get_ptr;

namespace {

// The integer identifies an element in the log, and being a QObject lets QPointer tell when it is
// deleted.
class Element : public QObject
{
    Q_OBJECT
public:
    explicit Element(int value = 0)
        : value(value)
    {}
    int value;
};

// Records model signals and hook calls in one sequence.
template <class Base>
class Recording : public Base
{
public:
    using view = typename Base::view_type;

    // Connects to the model's own signals in the constructor, ahead of any observer a test adds.
    // The connections have no context object and end with the sender, which is this same object.
    Recording()
    {
        auto* model = static_cast<QAbstractItemModel*>(this);
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, [this](const QModelIndex&, int f, int l) {
            log << QStringLiteral("aboutToInsert %1-%2").arg(f).arg(l);
        });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int f, int l) {
            log << QStringLiteral("inserted %1-%2").arg(f).arg(l);
        });
        QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, [this](const QModelIndex&, int f, int l) {
            log << QStringLiteral("aboutToRemove %1-%2").arg(f).arg(l);
        });
        // Asks for the live count while the signal is being delivered, which shows whether removed
        // elements still exist at that moment.
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int f, int l) {
            log << QStringLiteral("removed %1-%2 alive %3").arg(f).arg(l).arg(alive());
        });
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, [this] { log << QStringLiteral("aboutToReset"); });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { log << QStringLiteral("reset"); });
    }

    QStringList log;
    int liveObjects = 0;
    // A test that needs a real count replaces this function; until then it reports liveObjects,
    // which stays 0.
    std::function<int()> alive = [this] { return liveObjects; };

protected:
    // The hooks write to the same log as the signals, so a single comparison checks the order of
    // both.
    void onItemAdded(int row, view item) override { log << QStringLiteral("added %1 %2").arg(row).arg(describe(item)); }
    void onItemAboutToBeRemoved(int row, view item) override
    {
        log << QStringLiteral("removing %1 %2").arg(row).arg(describe(item));
    }

private:
    template <class V>
    static QString describe(const V& item)
    {
        // Pointer views are logged by the element's value, with "null" for an empty slot; plain
        // values are logged directly.
        if constexpr (std::is_pointer_v<std::remove_cvref_t<V>>)
            return item ? QString::number(item->value) : QStringLiteral("null");
        else
            return QString::number(item);
    }
};

using Owned = Recording<ValueCollection<std::unique_ptr<Element>, get_ptr<Element>>>;
using Shared = Recording<ValueCollection<std::shared_ptr<Element>, get_ptr<Element>>>;
using Values = Recording<ValueCollection<int>>;

} // namespace

// Each insertion must announce its rows, run the hook for every new row and then report
// completion. The two-element append sends one pair of signals around two hook calls.
TEST(CoreCollections, InsertionSignalsWrapTheHooks)
{
    Values values;
    // The tester follows the model's signals and aborts the program when they contradict its
    // contents.
    QAbstractItemModelTester tester(&values, QAbstractItemModelTester::FailureReportingMode::Fatal);
    values.append(1);
    values.insert(0, 0);
    values.appendRange({2, 3});
    // Empty ranges and a resize to the present size must leave no trace in the log, not even a
    // signal for zero rows.
    values.appendRange({});
    values.insertRange(1, {});
    values.resize(values.size());
    EXPECT_EQ(values.log, (QStringList{"aboutToInsert 0-0", "added 0 1", "inserted 0-0", "aboutToInsert 0-0",
                                       "added 0 0", "inserted 0-0", "aboutToInsert 2-3", "added 2 2", "added 3 3",
                                       "inserted 2-3"}));
    EXPECT_EQ(values.size(), 4);
    EXPECT_EQ(values.indexOf(3), 3);
    EXPECT_EQ(values.indexOf(7), -1);
}

// The removal hooks run before rowsAboutToBeRemoved, and the elements are deleted only after
// rowsRemoved, so hooks and observers can still use them.
TEST(CoreCollections, RemovalHooksSeeLiveObjectsThatDieAfterTheRemoval)
{
    Owned owned;
    QAbstractItemModelTester tester(&owned, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A QPointer becomes null when its object is deleted, so the test can ask about elements it no
    // longer owns.
    QList<QPointer<Element>> elements;
    for (int i = 0; i < 4; ++i) {
        auto element = std::make_unique<Element>(i);
        elements.append(element.get());
        owned.append(std::move(element));
    }
    // Replaces the counter once all four elements exist; the log is cleared next, so filling the
    // collection does not show up.
    owned.alive = [&] { return int(std::count_if(elements.begin(), elements.end(), [](auto& p) { return !p.isNull(); })); };
    owned.log.clear();

    owned.removeRange(1, 2);
    // All four are still alive when rowsRemoved arrives; elements 1 and 2 are gone once the call
    // returns.
    EXPECT_EQ(owned.log, (QStringList{"removing 1 1", "removing 2 2", "aboutToRemove 1-2", "removed 1-2 alive 4"}));
    EXPECT_TRUE(elements[1].isNull());
    EXPECT_TRUE(elements[2].isNull());

    owned.log.clear();
    // The collection now holds values 0 and 3. Taking row 0 passes ownership to the caller, so
    // both are still counted as alive.
    std::unique_ptr<Element> taken = owned.takeAt(0);
    EXPECT_EQ(owned.log, (QStringList{"removing 0 0", "aboutToRemove 0-0", "removed 0-0 alive 2"}));
    EXPECT_EQ(taken->value, 0) << "a taken element arrives intact";

    owned.log.clear();
    owned.clear();
    owned.clear(); // empty: nothing
    // Value 3 has moved up to row 0. The count is 2 because the taken element 0 still lives in
    // this test and element 3 is deleted only after the signal.
    EXPECT_EQ(owned.log, (QStringList{"removing 0 3", "aboutToRemove 0-0", "removed 0-0 alive 2"}));
    EXPECT_TRUE(elements[3].isNull());
}

// A QObject without a parent can be claimed by the QML engine and garbage collected. The
// collection must therefore mark its elements as owned by C++, whether it holds them by unique or
// shared pointer.
TEST(CoreCollections, OwnedQObjectsAreKeptFromQml)
{
    Owned owned;
    auto element = std::make_unique<Element>(5);
    Element* raw = element.get();
    owned.append(std::move(element));
    EXPECT_EQ(QJSEngine::objectOwnership(raw), QJSEngine::CppOwnership);

    Shared shared;
    auto sharedElement = std::make_shared<Element>(6);
    shared.append(sharedElement);
    EXPECT_EQ(QJSEngine::objectOwnership(sharedElement.get()), QJSEngine::CppOwnership);
    // The search takes the raw pointer that views use, not the shared pointer.
    EXPECT_EQ(shared.indexOf(sharedElement.get()), 0);

    // Growing adds null elements, whose views are null.
    owned.log.clear();
    owned.resize(3);
    EXPECT_EQ(owned.log, (QStringList{"aboutToInsert 1-2", "added 1 null", "added 2 null", "inserted 1-2"}));
    EXPECT_EQ(owned[2], nullptr);
    // With three elements the valid rows are 0 to 2; the rows just outside at either end must
    // throw.
    EXPECT_THROW((void)owned[3], std::out_of_range);
    EXPECT_THROW((void)owned[-1], std::out_of_range);
}

// Replacing the contents is announced as a model reset, not as row changes, yet the hooks still
// run for each old and each new element.
TEST(CoreCollections, AssignResetsAroundTheHooks)
{
    Shared shared;
    QAbstractItemModelTester tester(&shared, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto a = std::make_shared<Element>(1);
    // The same object fills two rows, so the assignment below must call the removal hook twice for
    // it.
    shared.appendRange({a, a});
    EXPECT_EQ(shared.indexOf(a.get()), 0) << "the lowest row among duplicates";
    shared.log.clear();
    std::weak_ptr<Element> weak = a;
    // Drops the test's own reference, leaving the collection as the sole owner; the weak pointer
    // then shows when it lets go.
    a.reset();
    shared.assign({std::make_shared<Element>(7)});
    // The hooks run inside the reset notifications, before observers connected later.
    EXPECT_EQ(shared.log, (QStringList{"removing 0 1", "removing 1 1", "aboutToReset", "added 0 7", "reset"}));
    EXPECT_TRUE(weak.expired()) << "the old elements are released after the reset";

    shared.log.clear();
    Shared empty;
    // Unlike clear() and empty ranges, which stay silent when there is nothing to do, assign()
    // sends its reset pair every time.
    empty.assign(0, nullptr);
    EXPECT_EQ(empty.log, (QStringList{"aboutToReset", "reset"})) << "a reset even when both are empty";
}

// Delegates reach an element through the one role "value"; a request for the display role gets an
// invalid variant.
TEST(CoreCollections, ValueRoleOnly)
{
    Values values;
    values.append(42);
    const QHash<int, QByteArray> roles = values.roleNames();
    ASSERT_EQ(roles.size(), 1);
    EXPECT_EQ(roles.value(Qt::UserRole), QByteArray("value"));
    EXPECT_EQ(values.data(values.index(0), Qt::UserRole).toInt(), 42);
    EXPECT_FALSE(values.data(values.index(0), Qt::DisplayRole).isValid());

    Owned owned;
    owned.append(std::make_unique<Element>(3));
    // For owned objects the variant carries the plain pointer view, and the collection remains the
    // owner.
    EXPECT_EQ(owned.data(owned.index(0), Qt::UserRole).value<Element*>()->value, 3);
}

// Destruction must delete the elements without announcing row removals, since observers would be
// called on a model that is being taken apart.
TEST(CoreCollections, DestroyingDeletesOwnedObjectsSilently)
{
    QList<QPointer<Element>> elements;
    // Declared outside the inner block because the collection's own log dies with it.
    QStringList log;
    {
        Owned owned;
        for (int i = 0; i < 3; ++i) {
            auto element = std::make_unique<Element>(i);
            elements.append(element.get());
            owned.append(std::move(element));
        }
        owned.log.clear();
        QObject::connect(&owned, &QAbstractItemModel::rowsAboutToBeRemoved, [&] { log << "row signal"; });
    }
    EXPECT_TRUE(log.isEmpty());
    for (const auto& element : elements)
        EXPECT_TRUE(element.isNull());
}

#include "models_test.moc"
