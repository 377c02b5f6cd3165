/*
 * Tests the item model proxies and helpers offered to QML against small in-memory source models.
 * Each proxy test changes the source or the proxy and then compares rows, columns and roles seen
 * through the proxy with those of the source. A QAbstractItemModelTester watches each proxy
 * meanwhile and aborts on the first inconsistent signal or index. It is attached before the source
 * is set, so the empty state and the switch to a source are checked too.
 */
#include "test_wait.h"

#include <dud/utils/qml/checkabletableproxymodel.h>
#include <dud/utils/qml/columnsortproxymodel.h>
#include <dud/utils/qml/proxylisttablemodel.h>
#include <dud/utils/qml/qmlutils.h>
#include <dud/utils/qml/rolefilterproxymodel.h>
#include <dud/utils/qml/selectionhelper.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <gtest/gtest.h>

using namespace dud::utils;

namespace {

// The numbers matter as well as the names: columns and name lists are expected in ascending role
// order, so name comes before value and value before kind.
constexpr int NameRole = Qt::UserRole + 1;
constexpr int ValueRole = Qt::UserRole + 2;
constexpr int KindRole = Qt::UserRole + 3;

// A list model with three named roles.
std::unique_ptr<QStandardItemModel> makeList(const std::vector<std::tuple<QString, int, QString>>& rows)
{
    auto model = std::make_unique<QStandardItemModel>();
    model->setItemRoleNames({{NameRole, "name"}, {ValueRole, "value"}, {KindRole, "kind"}, {Qt::DisplayRole, "display"}});
    for (const auto& [name, value, kind] : rows) {
        // The model takes ownership of the item in appendRow.
        auto* item = new QStandardItem;
        item->setData(name, NameRole);
        item->setData(value, ValueRole);
        item->setData(kind, KindRole);
        item->setData(name, Qt::DisplayRole);
        model->appendRow(item);
    }
    return model;
}

// Each cell holds its own source position as "row:column", so a test can see which source cell a
// proxy index leads to. The three header labels suit the three columns the callers ask for; more
// labels than columns would widen the model.
std::unique_ptr<QStandardItemModel> makeTable(int rows, int columns)
{
    auto model = std::make_unique<QStandardItemModel>(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            model->setItem(r, c, new QStandardItem(QStringLiteral("%1:%2").arg(r).arg(c)));
    model->setHorizontalHeaderLabels({"Start", "Stop", "Points"});
    return model;
}

// Runs every structural change a source can make while the tester watches the proxy.
void exerciseList(QStandardItemModel& source)
{
    // Needs a source with at least two rows. From rows a, b the insertion makes a, inserted, b, so
    // removing row 2 takes out b. The clear at the end reaches the proxy as a model reset and
    // leaves the source empty.
    auto* item = new QStandardItem;
    item->setData("inserted", NameRole);
    source.insertRow(1, item);
    source.item(0)->setData(99, ValueRole);
    source.removeRow(2);
    source.moveRow({}, 0, {}, source.rowCount());
    source.appendRow(new QStandardItem("tail"));
    source.clear();
}

} // namespace

TEST(ProxyListTableModel, ShowsRolesAsColumns)
{
    auto source = makeList({{"a", 1, "x"}, {"b", 2, "y"}});
    ProxyListTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.setSourceModel(source.get());
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.columnCount(), 3); // one per user role
    EXPECT_EQ(table.index(1, 0).data().toString(), "b");
    EXPECT_EQ(table.index(1, 1).data().toInt(), 2);
    EXPECT_EQ(table.index(1, 2).data().toString(), "y");
    EXPECT_EQ(table.index(0, 2).data(NameRole).toString(), "a"); // every cell answers the roles
    EXPECT_EQ(table.headerData(1, Qt::Horizontal).toString(), "value");
    EXPECT_EQ(table.roleNames().value(NameRole), "name");

    // An explicit column count replaces the one derived from the roles, so the third column
    // disappears.
    table.setTableColumnCount(2);
    EXPECT_EQ(table.columnCount(), 2);
    // No role is given, so the column decides: an edit in column 1 lands in the source under
    // ValueRole.
    EXPECT_TRUE(table.setData(table.index(0, 1), 5));
    EXPECT_EQ(source->item(0)->data(ValueRole).toInt(), 5);

    // The spy is made after the edit above so that it counts the signal of the next change alone.
    QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
    source->item(1)->setData("z", KindRole);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);

    exerciseList(*source);
    table.setSourceModel(nullptr);
    EXPECT_EQ(table.rowCount(), 0);
}

// A string list has no user roles, so the column count is set by hand and both columns fall back
// to the display text.
TEST(ProxyListTableModel, StringListAndDestroyedSource)
{
    auto strings = std::make_unique<QStringListModel>(QStringList{"one", "two"});
    ProxyListTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    table.setTableColumnCount(2);
    table.setSourceModel(strings.get());
    EXPECT_EQ(table.index(1, 0).data().toString(), "two");
    EXPECT_EQ(table.index(1, 1).data().toString(), "two");
    strings->insertRows(0, 1);
    // The destination is the row to insert before, counted ahead of the move, so 3 means the end:
    // "", one, two becomes one, two, "".
    ASSERT_TRUE(strings->moveRow({}, 0, {}, 3));
    EXPECT_EQ(table.index(2, 0).data().toString(), QString());
    strings->removeRows(1, 2);
    // The source dies while still attached; the proxy must drop its pointer and show no rows.
    strings.reset();
    EXPECT_EQ(table.sourceModel(), nullptr);
    EXPECT_EQ(table.rowCount(), 0);
}

// The proxy puts a check column in front, so source column c appears at c + 1. Checks are given as
// source rows and must stay with their row when others come or go.
TEST(CheckableTableProxyModel, ChecksFollowSourceRows)
{
    auto source = makeTable(4, 3);
    CheckableTableProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(source.get());
    EXPECT_EQ(proxy.columnCount(), 4);
    EXPECT_EQ(proxy.index(2, 1).data().toString(), "2:0");
    EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Start");
    EXPECT_EQ(proxy.roleNames().value(Qt::CheckStateRole), "checkState");

    QSignalSpy checkedChanged(&proxy, &CheckableTableProxyModel::checkedRowsChanged);
    EXPECT_TRUE(proxy.setData(proxy.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    proxy.setChecked(3, true);
    EXPECT_EQ(proxy.checkedRows(), (QList<int>{1, 3}));
    EXPECT_EQ(proxy.index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // One signal for the check made through setData and one for setChecked.
    EXPECT_EQ(checkedChanged.count(), 2);

    // A row inserted at 0 shifts the checks 1 and 3 to 2 and 4. Removing row 2 then drops its
    // check and moves 4 up to 3.
    source->insertRow(0, QList<QStandardItem*>{new QStandardItem("new"), new QStandardItem, new QStandardItem});
    EXPECT_EQ(proxy.checkedRows(), (QList<int>{2, 4}));
    source->removeRow(2);
    EXPECT_EQ(proxy.checkedRows(), (QList<int>{3}));

    proxy.checkAll();
    EXPECT_EQ(proxy.checkedCount(), source->rowCount());
    proxy.uncheckAll();
    EXPECT_TRUE(proxy.checkedRows().isEmpty());
    proxy.setChecked(99, true); // out of range: ignored
    proxy.setChecked(-1, true);
    EXPECT_TRUE(proxy.checkedRows().isEmpty());

    EXPECT_TRUE(proxy.setData(proxy.index(0, 2), "edited"));
    EXPECT_EQ(source->item(0, 1)->text(), "edited");
    // Column 0 has no source cell behind it, so text is refused there.
    EXPECT_FALSE(proxy.setData(proxy.index(0, 0), "text"));

    proxy.setChecked(1, true);
    source->setColumnCount(5); // a column change is followed as a reset
    EXPECT_EQ(proxy.columnCount(), 6);
    EXPECT_TRUE(proxy.checkedRows().isEmpty());
    source->clear();
    EXPECT_EQ(proxy.rowCount(), 0);
}

TEST(CheckableTableProxyModel, ChecksFollowMovedRows)
{
    // QStringListModel really moves rows, so the proxy receives a move and not a removal and an
    // insertion, which would lose the check.
    QStringListModel source({"a", "b", "c", "d"});
    CheckableTableProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&source);
    proxy.setChecked(3, true);
    proxy.setChecked(1, true);
    // Checked are b and d. With d moved to the front they stand at 2 and 0, and the list is still
    // expected in ascending order.
    ASSERT_TRUE(source.moveRow({}, 3, {}, 0)); // d a b c
    EXPECT_EQ(proxy.checkedRows(), (QList<int>{0, 2}));
    ASSERT_TRUE(source.moveRow({}, 0, {}, 4)); // a b c d
    EXPECT_EQ(proxy.checkedRows(), (QList<int>{1, 3}));
    EXPECT_EQ(proxy.index(3, 1).data().toString(), "d");
}

// The filter role may be given by name or by number, and the keyword matches anywhere in the text
// without regard to case: "alpha" finds Alpha and ALPHABET, source rows 0 and 2.
TEST(RoleFilterProxyModel, KeywordRoleAndScriptTest)
{
    auto source = makeList({{"Alpha", 1, "open"}, {"beta", 2, "short"}, {"ALPHABET", 3, "load"}});
    RoleFilterProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(source.get());
    proxy.setFilterRoleValue("name");
    EXPECT_EQ(proxy.count(), 3);
    proxy.setKeyword("alpha");
    EXPECT_EQ(proxy.count(), 2);
    EXPECT_EQ(proxy.mapRowToSource(1), 2);
    // Source row 1 is hidden by the filter, which maps to -1.
    EXPECT_EQ(proxy.mapRowFromSource(1), -1);
    proxy.setFilterRoleValue(KindRole);
    // open, short and load all contain an o.
    proxy.setKeyword("O");
    EXPECT_EQ(proxy.count(), 3);
    proxy.setKeyword("sh");
    EXPECT_EQ(proxy.count(), 1);
    proxy.setFilterRoleValue("missing"); // unknown names fall back to the display role
    proxy.setKeyword("bet");
    EXPECT_EQ(proxy.count(), 2);
    exerciseList(*source);
}

TEST(ColumnSortProxyModel, SortsByColumnAndToggles)
{
    QStandardItemModel source(3, 2);
    const int values[] = {3, 1, 2};
    for (int r = 0; r < 3; ++r) {
        source.setItem(r, 0, new QStandardItem(QString::number(values[r])));
        // Column 1 becomes 7, 9, 8, the reverse order of column 0, so sorting by the wrong column
        // would show.
        source.setItem(r, 1, new QStandardItem(QString::number(10 - values[r])));
    }
    ColumnSortProxyModel proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&source);
    QSignalSpy sortChanged(&proxy, &ColumnSortProxyModel::sortChanged);
    // A column sorted for the first time starts ascending; asking for the same column again turns
    // the order round.
    proxy.sortColumnAt(0);
    EXPECT_EQ(proxy.sortColumn(), 0);
    EXPECT_EQ(proxy.sortOrder(), Qt::AscendingOrder);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "1");
    proxy.sortColumnAt(0);
    EXPECT_EQ(proxy.sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(proxy.index(0, 0).data().toString(), "3");
    proxy.sortColumnAt(1);
    EXPECT_EQ(proxy.sortColumn(), 1);
    EXPECT_EQ(proxy.index(0, 1).data().toString(), "7");
    EXPECT_EQ(sortChanged.count(), 3);
    source.appendRow({new QStandardItem("0"), new QStandardItem("0")});
    EXPECT_EQ(proxy.index(0, 1).data().toString(), "0"); // kept sorted
    proxy.resetSorting();
    // Without sorting, proxy row 0 is source row 0 again; while sorted it was the appended row 3.
    EXPECT_EQ(proxy.mapRowToSource(0), 0);
}

TEST(SelectionHelper, RowsInOneSelection)
{
    auto source = makeTable(5, 3);
    SelectionHelper helper;
    helper.setModel(source.get());
    QItemSelectionModel selection(source.get());
    // Both ends of the range belong to the selection, so 1 to 3 gives three rows.
    selection.select(helper.createSelection(1, 3), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(selection.selectedRows().size(), 3);
    // Each row is listed once, although three of its cells are selected.
    EXPECT_EQ(helper.selectedRows(selection.selection()), (QList<int>{1, 2, 3}));
    // A reversed range selects nothing and is not swapped.
    EXPECT_TRUE(helper.createSelection(3, 1).isEmpty());
    EXPECT_EQ(helper.selectedRows(helper.createSelection(-5, 99)).size(), 5); // clipped
    SelectionHelper none;
    EXPECT_TRUE(none.createSelection(0, 2).isEmpty());
}

TEST(QmlUtils, RolesAndPaths)
{
    // The list has no rows, but its role names are set, and those are what the lookups use.
    auto source = makeList({});
    QmlUtils utils;
    EXPECT_EQ(utils.roleOf(source.get(), "value"), ValueRole);
    EXPECT_EQ(utils.roleOf(source.get(), "absent"), -1);
    QObject notAModel;
    // An object that is not a model and a null pointer give the same -1 as an unknown name, so QML
    // may ask before a model is there.
    EXPECT_EQ(utils.roleOf(&notAModel, "value"), -1);
    EXPECT_EQ(utils.roleOf(nullptr, "value"), -1);
    EXPECT_EQ(utils.roleNames(source.get()), (QStringList{"display", "name", "value", "kind"}));
    EXPECT_EQ(utils.urlToPath(QUrl("file:///tmp/a b.s2p")), "/tmp/a b.s2p");
    // A URL without a scheme is taken as a plain path.
    EXPECT_EQ(utils.urlToPath(QUrl("/tmp/plain.csv")), "/tmp/plain.csv");
    EXPECT_EQ(utils.pathToUrl("/tmp/x.sta"), QUrl("file:///tmp/x.sta"));
}
