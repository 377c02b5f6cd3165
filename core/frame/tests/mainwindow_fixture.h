// The main window of the core plug-in on the simulated analyzer, offscreen, as the tests of the
// window drive it: items found by object name, clicks on their centres, the side menus opened,
// the settings window's simulation bench; the plug-in leaves no window behind.
#pragma once

#include "pluginwindow.h"

#include <dud/core/traceviews/diagramcontroller.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace dud::core::testing {

class MainWindowFixture : public ::testing::Test, protected PluginWindow
{
protected:
    void start(const QString& model)
    {
        // The windows' QML runs through every test here: none of its warnings may pass.
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindow(model);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override { stop(); }

    void stop()
    {
        // The window manager lets go of the windows as their deletions are delivered.
        closeMainWindow();
        // The plug-in leaves no window behind: the main window and every window made from its
        // declarations (settings, calibration, libraries), open or closed, went with it.
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<QQuickWindow*>(top))
                ADD_FAILURE() << "a window outlives the plug-in: \"" << top->objectName().toStdString() << "\" \""
                              << top->title().toStdString() << '"';
        }
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return dud::core::testing::eventually(condition, timeoutMs);
    }

    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
    {
        dud::core::testing::collectNamed(item, name, found);
    }
    QList<QQuickItem*> items(const QString& name) const
    {
        QList<QQuickItem*> found;
        collect(window->contentItem(), name, found);
        return found;
    }
    QQuickItem* item(const QString& name) const
    {
        const QList<QQuickItem*> found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    QObject* sidebar() const { return item(QStringLiteral("sidebarMainMenu")); }
    QObject* menu(const char* name) const
    {
        return sidebar() ? sidebar()->findChild<QObject*>(name) : nullptr;
    }
    // The entry button of a side menu, found by the menu's object name.
    QQuickItem* menuEntry(const char* name) const
    {
        QObject* entryMenu = menu(name);
        if (!entryMenu)
            return nullptr;
        QQmlListReference list(sidebar(), "menus");
        for (qsizetype i = 0; i < list.count(); ++i) {
            if (list.at(i) == entryMenu)
                return item(QStringLiteral("menuEntry%1").arg(i));
        }
        return nullptr;
    }
    // The visible top-level window of the application that holds the property.
    static QQuickWindow* shownWindowWith(const char* property)
    {
        return dud::core::testing::shownWindowWith(property);
    }
    static QQuickItem* findIn(QQuickWindow* in, const QString& name)
    {
        QList<QQuickItem*> found;
        collect(in->contentItem(), name, found);
        return found.isEmpty() ? nullptr : found.first();
    }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // The diagram allocation popup for the controller, as the display menu makes it; null (with a
    // failure) when it cannot be made.
    std::unique_ptr<QObject> allocationPopup(DiagramController* diagrams) const
    {
        QQmlComponent component(
            plugin->engine(),
            QUrl(QStringLiteral("qrc:/resources/qml/sidebar/private/AllocateDiagramsPopup.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        return std::unique_ptr<QObject>(
            component.createWithInitialProperties({{"diagramController", QVariant::fromValue<QObject*>(diagrams)}}));
    }

    // Clicks the item's centre with the mouse, as the user does.
    static void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(target, nullptr);
        dud::core::testing::bringIntoView(target);
        QCoreApplication::processEvents();
        QQuickWindow* in = target->window();
        ASSERT_NE(in, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(in->contentItem()->contains(centre)) << centre.x() << "," << centre.y();
        QTest::mouseClick(in, button, {}, centre.toPoint());
    }
    // The side menu footer's "Settings" buttons (delegates of its list: items of the visual tree).
    QList<QQuickItem*> settingsButtons() const
    {
        QList<QQuickItem*> buttons;
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* candidate) {
            if (candidate->property("text").toString() == QStringLiteral("Settings")) {
                buttons << candidate;
                return;
            }
            for (QQuickItem* child : candidate->childItems())
                visit(child);
        };
        if (QQuickItem* footer = item(QStringLiteral("menuFooter")))
            visit(footer);
        return buttons;
    }
    // Settings → VNA Devices, as the user opens them; `settings` is the settings window.
    void openVnaDevices(QQuickWindow*& settings)
    {
        const QList<QQuickItem*> buttons = settingsButtons();
        ASSERT_EQ(buttons.size(), 1);
        click(buttons.first());
        ASSERT_TRUE(waitFor([&] { return (settings = shownWindowWith("externalDevicesController")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        QQuickItem* vnaEntry = nullptr;
        ASSERT_TRUE(waitFor([&] { return (vnaEntry = findIn(settings, QStringLiteral("menuEntry0"))) != nullptr; }));
        click(vnaEntry);
    }
    // Settings → VNA Devices → Simulation Bench, as the user opens them; `settings` is the settings
    // window once the bench page rests in its place.
    void openSimulationBench(QQuickWindow*& settings)
    {
        ASSERT_NO_FATAL_FAILURE(openVnaDevices(settings));
        QQuickItem* benchButton = nullptr;
        ASSERT_TRUE(waitFor([&] {
            benchButton = findIn(settings, QStringLiteral("simulationBenchButton"));
            return benchButton && benchButton->isVisible() && benchButton->isEnabled();
        }));
        click(benchButton);
        // The page slides in.
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* page = findIn(settings, QStringLiteral("simulationBenchPage"));
            return page && page->x() == 0.0 && findIn(settings, QStringLiteral("simulationPanel"));
        }));
    }

    // The main window of an hb6382 on the bench (as it ships, with the entries of `bench` besides), its home
    // in `home`, and the settings window (`settings`) open at its simulation bench page.
    void openSimulationBenchOn(const QByteArray& bench, const QTemporaryDir& home, QQuickWindow*& settings)
    {
        ASSERT_TRUE(home.isValid());
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindowOnBench(bench, home.path(), QStringLiteral("hb6382"));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    }
    // The property (as text) of the item of that name in the window; empty without such an item.
    static QString textIn(QQuickWindow* in, const QString& name, const char* property = "text")
    {
        QQuickItem* found = findIn(in, name);
        return found ? found->property(property).toString() : QString();
    }

    // On the simulation bench page of `settings`: opens the list of the port (0 for port 1) and clicks the
    // entry of that kind; waits until the list shows it.
    void chooseOnBenchPage(QQuickWindow* settings, int port, const QString& kind)
    {
        const QString name = QStringLiteral("termination%1").arg(port);
        QQuickItem* combo = findIn(settings, name);
        ASSERT_NE(combo, nullptr) << name.toStdString();
        QObject* popup = combo->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        dud::core::testing::bringIntoView(combo);
        ASSERT_TRUE(dud::core::testing::standsStill(combo));
        click(combo);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); })) << kind.toStdString();
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = nullptr;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
                if (!entry && at->property("text").toString() == kind && at->isVisible() && at->height() > 0 &&
                    at->parentItem() && at->parentItem()->parentItem() &&
                    at->parentItem()->parentItem()->inherits("QQuickListView"))
                    entry = at;
                for (QQuickItem* child : at->childItems())
                    walk(child);
            };
            walk(popup->property("contentItem").value<QQuickItem*>());
            return entry != nullptr;
        })) << kind.toStdString();
        click(entry);
        ASSERT_TRUE(waitFor([&] { return combo->property("currentText").toString() == kind; })) << kind.toStdString();
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    }

    // Calibration menu → Connectors Library, as the user opens it; `connectors` is its window.
    void openConnectorsLibrary(QQuickWindow*& connectors)
    {
        openMenu("calibrationMenuEntry", QStringLiteral("editConnectorsButton"));
        click(item(QStringLiteral("editConnectorsButton")));
        ASSERT_TRUE(waitFor([&] {
            connectors = nullptr;
            for (QWindow* top : QGuiApplication::topLevelWindows())
                if (auto* quick = qobject_cast<QQuickWindow*>(top);
                    quick && quick->isVisible() && quick->objectName() == QLatin1String("connectorsLibrary"))
                    connectors = quick;
            return connectors != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(connectors));
    }
    // Calibration menu → Calibration Kits, clicked unless the library shows already: `kits` is the
    // library's window, shown.
    void openKitLibrary(QQuickWindow*& kits)
    {
        openMenu("calibrationMenuEntry", QStringLiteral("editKitsButton"));
        if (!shownWindowWith("kitsLibrary"))
            click(item(QStringLiteral("editKitsButton")));
        ASSERT_TRUE(waitFor([&] { return (kits = shownWindowWith("kitsLibrary")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(kits));
    }
    // The library's "New Kit" clicked, as the user clicks it: `popup` is the kit popup it opened.
    void openNewKitPopup(QQuickWindow* kits, QObject*& popup)
    {
        popup = kits->findChild<QObject*>(QStringLiteral("addKitPopup"));
        ASSERT_NE(popup, nullptr);
        QQuickItem* newKit = nullptr;
        ASSERT_TRUE(waitFor([&] {
            newKit = findIn(kits, QStringLiteral("newKit"));
            return newKit && dud::core::testing::standsStill(newKit);
        }));
        click(newKit);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    }
    // Waits for the first shown row (a delegate of some height) of the list or table of that name in `in`
    // that `fits`, standing still; `row` is it.
    void waitForRow(QQuickWindow* in, const QString& view, const std::function<bool(QQuickItem*)>& fits,
                    QQuickItem*& row)
    {
        ASSERT_TRUE(waitFor([&] {
            row = nullptr;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
                if (!row && at->inherits("QQuickItemDelegate") && at->isVisible() && at->height() > 0 && fits(at))
                    row = at;
                for (QQuickItem* child : at->childItems())
                    walk(child);
            };
            if (QQuickItem* table = findIn(in, view))
                walk(table);
            return row && dud::core::testing::standsStill(row);
        })) << view.toStdString();
    }
    // A double click on the first kit of the library shown in `kits` that `fits`.
    void openKit(QQuickWindow* kits, const std::function<bool(QObject* kit)>& fits)
    {
        QQuickItem* row = nullptr;
        ASSERT_NO_FATAL_FAILURE(waitForRow(kits, QStringLiteral("kitTable"), [&](QQuickItem* at) {
            QObject* kit = at->property("kit").value<QObject*>();
            return kit && fits(kit);
        }, row));
        QTest::mouseDClick(kits, Qt::LeftButton, {}, row->mapToScene(QPointF(20, row->height() / 2)).toPoint());
    }
    // A double click on the first kit of the library shown in `kits`.
    void openFirstKit(QQuickWindow* kits)
    {
        openKit(kits, [](QObject*) { return true; });
    }
    // Waits until the kit's page of the library shown in `kits` has slid in: a stack view takes no input
    // while it moves its pages.
    void waitForKitPage(QQuickWindow* kits)
    {
        QObject* stack = kits->property("stack").value<QObject*>();
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool(); }));
    }
    // Calibration menu → Calibration Kits, a double click on the library's first kit, then its
    // Specify Classes button; `kits` is the library's window, `classes` the dialog, opened.
    void openKitClasses(QQuickWindow*& kits, QObject*& classes)
    {
        ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
        ASSERT_NO_FATAL_FAILURE(openFirstKit(kits));
        QQuickItem* specify = nullptr;
        ASSERT_TRUE(waitFor([&] {
            specify = findIn(kits, QStringLiteral("specifyClasses"));
            return specify && specify->isVisible() && specify->isEnabled() &&
                   dud::core::testing::standsStill(specify);
        }));
        // The kit's page (the button's ancestor that shows the kit) holds the classes dialog.
        QQuickItem* page = specify;
        while (page && page->metaObject()->indexOfMethod("openClasses()") < 0)
            page = page->parentItem();
        ASSERT_NE(page, nullptr);
        classes = page->findChild<QObject*>(QStringLiteral("classesPopup"));
        ASSERT_NE(classes, nullptr);
        // The page's way in ended: a stack view takes no input while it moves its pages.
        QObject* stack = kits->property("stack").value<QObject*>();
        ASSERT_NE(stack, nullptr);
        ASSERT_TRUE(waitFor([&] { return !stack->property("busy").toBool(); }));
        click(specify);
        ASSERT_TRUE(waitFor([&] { return classes->property("opened").toBool(); }));
    }

    // Opens the side menu of the entry unless it is open already.
    void openMenu(const char* entryName, const QString& content)
    {
        QQuickItem* entry = menuEntry(entryName);
        ASSERT_NE(entry, nullptr) << entryName;
        if (!item(content) || !item(content)->isVisible()) {
            click(entry);
        }
        ASSERT_TRUE(waitFor([&] { return item(content) != nullptr && item(content)->isVisible(); }))
            << entryName << " content " << (item(content) != nullptr) << " entry at "
            << entry->mapToScene(QPointF(0, 0)).y() << " page " << item(QStringLiteral("mainMenuPage"))->isVisible();
    }

    // Opens the combo box of that name and clicks its entry of that text.
    void chooseEntry(const char* comboName, const QString& text)
    {
        QQuickItem* combo = item(QLatin1String(comboName));
        ASSERT_NE(combo, nullptr) << comboName;
        // The file dialog closed before has gone.
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        // Laid out where it shows: a combo box made again (its table's rows reset) stands at its
        // row's corner until the next polish, and a click at its middle meanwhile goes elsewhere.
        ASSERT_TRUE(dud::core::testing::standsStill(combo));
        click(combo);
        ASSERT_TRUE(waitFor([&] { return combo->property("popupIsOpen").toBool(); }));
        ASSERT_TRUE(dud::core::testing::popupsOpened(window));
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            entry = nullptr;
            for (QQuickItem* candidate : items(QStringLiteral("comboBoxEntry")))
                if (candidate->isVisible() && candidate->window() && candidate->height() > 0 &&
                    candidate->property("text").toString() == text)
                    entry = candidate;
            return entry != nullptr && dud::core::testing::standsStill(entry, 1000);
        })) << text.toStdString();
        click(entry);
        ASSERT_TRUE(waitFor([&] { return combo->property("displayText").toString() == text; }));
        ASSERT_TRUE(waitFor([&] { return !combo->property("popupIsOpen").toBool(); }));
    }

    // In the Save/Recall menu: clicks a button and then the confirm button of the settings popup it
    // opened (Touchstone data chooses its ports first).
    void throughSaveRecallPopup(const char* button, const char* popup, const char* confirm)
    {
        click(item(QLatin1String(button)));
        QObject* shown = nullptr;
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* menuItem = item(QStringLiteral("saveRecallMenu"));
            shown = menuItem ? menuItem->findChild<QObject*>(QLatin1String(popup)) : nullptr;
            return shown && shown->property("opened").toBool();
        })) << popup; // opened: it has grown in
        if (!item(QLatin1String(confirm))->isEnabled() && item(QStringLiteral("selectAllPortsButton")))
            click(item(QStringLiteral("selectAllPortsButton")));
        ASSERT_TRUE(waitFor([&] { return item(QLatin1String(confirm))->isEnabled(); })) << confirm;
        click(item(QLatin1String(confirm)));
    }
};

} // namespace dud::core::testing
