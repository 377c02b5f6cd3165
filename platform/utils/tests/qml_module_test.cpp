// Loads the module "dud.utils" into a QML engine the way the application does.
#include "test_wait.h"

#include <dud/utils/apprestarter.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

// One component uses the module's types together: the source feeds a filter and a table, and the
// table feeds the sorting proxy, the check column and the selection helper. The results come back
// as properties of the root item.
TEST(UtilsQmlModule, TypesAndSingletonsLoad)
{
    QQmlEngine engine;
    QStandardItemModel source;
    // The roles have different numbers, so looking up "kind" must give the second one.
    source.setItemRoleNames({{Qt::UserRole + 1, "name"}, {Qt::UserRole + 2, "kind"}});
    for (const char* name : {"open", "short", "load"}) {
        auto* item = new QStandardItem;
        item->setData(QString::fromLatin1(name), Qt::UserRole + 1);
        item->setData(QString::fromLatin1(name).size(), Qt::UserRole + 2);
        source.appendRow(item);
    }
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import dud.utils
        Item {
            id: root
            property var sourceModel
            property alias filtered: filter
            property int roleNumber: QmlUtils.roleOf(sourceModel, "kind")
            property string path: QmlUtils.urlToPath("file:///tmp/state.sta")
            property bool restarterFound: AppRestarter !== null && typeof AppRestarter.requireReboot === "function"
            property int tableColumns: table.columnCount()
            property int checkedCount: checkable.checkedRows.length
            RoleFilterProxyModel {
                id: filter
                sourceModel: root.sourceModel
                filterRole: "name"
                filterAcceptsItem: function(value, row) { return value !== "short" }
            }
            ProxyListTableModel { id: table; sourceModel: root.sourceModel; tableColumnCount: 2 }
            ColumnSortProxyModel { sourceModel: table }
            CheckableTableProxyModel { id: checkable; sourceModel: table; Component.onCompleted: checkAll() }
            SelectionHelper { model: table }
            ChildMouseFilterItem { width: 10; height: 10 }
        }
    )",
                      QUrl("qrc:/test.qml"));
    // The model is set before creation completes, so checkAll in Component.onCompleted finds its
    // three rows. The root is declared last and so destroyed first, ahead of the model and engine
    // it uses.
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"sourceModel", QVariant::fromValue(static_cast<QObject*>(&source))}}));
    // A type missing from the module leaves the root null; the error string then says which line
    // failed.
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("roleNumber").toInt(), Qt::UserRole + 2);
    EXPECT_EQ(root->property("path").toString(), "/tmp/state.sta");
    // The QML side looks only at whether requireReboot is a function and does not call it.
    EXPECT_TRUE(root->property("restarterFound").toBool());
    EXPECT_EQ(root->property("tableColumns").toInt(), 2);
    // The rows are checked on completion, so the binding must have followed the change to reach 3.
    EXPECT_EQ(root->property("checkedCount").toInt(), 3);
    auto* filter = root->property("filtered").value<QAbstractItemModel*>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->rowCount(), 2); // the script test removed "short"
    EXPECT_NE(dud::utils::AppRestarter::instance(), nullptr);
}

// The filter item and its MouseArea fill the same window, so one click has to reach both.
TEST(UtilsQmlModule, ChildMouseFilterSeesClicksOnChildren)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import dud.utils
        Window {
            width: 100; height: 100; visible: true
            property int clicks: 0
            property bool childClicked: false
            ChildMouseFilterItem {
                anchors.fill: parent
                onClicked: clicks++
                MouseArea { anchors.fill: parent; onClicked: childClicked = true }
            }
        }
    )",
                      QUrl("qrc:/window.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    // A window that is not yet exposed may not deliver the click to its items.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(50, 50));
    // The click is polled for because the filter may report it after mouseClick has returned.
    EXPECT_TRUE(utilstest::waitFor([&] { return root->property("clicks").toInt() == 1; }, 2000));
    EXPECT_TRUE(root->property("childClicked").toBool()); // the child still got it
}
