/*
 * Checks a list model of selected flags, one per row. The tests change flags through the selection
 * methods and through the model's value role, then compare the selected count, the list of
 * selected rows and the signals sent. Rows outside the list are ignored, and writing a flag it
 * already has sends nothing.
 */
#include <dud/objkit/selectioncollection.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using dud::objkit::SelectionCollection;

TEST(SelectionCollection, SelectsCountsAndListsRows)
{
    SelectionCollection selection;
    QAbstractItemModelTester tester(&selection, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy counted(&selection, &SelectionCollection::selectedCountChanged);
    QSignalSpy resets(&selection, &QAbstractItemModel::modelReset);

    EXPECT_FALSE(selection.filled()); // empty is not filled
    selection.reset(4);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(selection.size(), 4);
    EXPECT_EQ(selection.selectedCount(), 0);

    selection.select(3, true);
    selection.select(1, true);
    selection.select(1, true); // unchanged: no signal
    selection.select(9, true); // outside: ignored
    selection.select(-1, true);
    // The rows come in ascending order although 3 was selected before 1.
    EXPECT_EQ(selection.selectedIndexes(), (std::vector<int>{1, 3}));
    EXPECT_EQ(selection.selectedCount(), 2);

    selection.selectAll();
    EXPECT_TRUE(selection.filled());
    selection.deselectAll();
    EXPECT_EQ(selection.selectedCount(), 0);
    EXPECT_TRUE(selection.selectedIndexes().empty());
    // The reset signals too, although the count was 0 before and after it. The repeated and
    // out-of-range selects add nothing.
    EXPECT_EQ(counted.count(), 5); // reset, two selects, selectAll, deselectAll

    // A negative size is taken as zero.
    selection.reset(-3);
    EXPECT_EQ(selection.size(), 0);
}

TEST(SelectionCollection, ValueRoleIsWritable)
{
    SelectionCollection selection;
    QAbstractItemModelTester tester(&selection, QAbstractItemModelTester::FailureReportingMode::Fatal);
    selection.reset(2);
    QSignalSpy changed(&selection, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(selection.setData(selection.index(1), true, Qt::UserRole));
    EXPECT_TRUE(selection.data(selection.index(1), Qt::UserRole).toBool());
    EXPECT_FALSE(selection.data(selection.index(0), Qt::UserRole).toBool());
    // Writing works through the value role alone. The refused call must not send dataChanged, so
    // the count below stays at 1.
    EXPECT_FALSE(selection.setData(selection.index(0), true, Qt::DisplayRole));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(selection.roleNames().value(Qt::UserRole), "value");
}
