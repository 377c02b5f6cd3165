// The main window's parts around the side menus, used with the mouse on the simulated analyzer: the
// trace-manager mode of the channel header kept by a saved state, the settings pages and the window
// at other sizes at a glance, the action bar's undo and redo, the secondary windows of the window
// manager and the icons the window shows.
#include "sidemenus_fixture.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/framekeeper/framekeeper.h>
#include <dud/objkit/undomanager.h>

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace dud::core;
using dud::core::testing::collectNamed;
using dud::core::testing::visibleWindowNamed;

// Whether the item and every item above it is shown.
bool partShown(const QQuickItem* at)
{
    for (const QQuickItem* up = at; up; up = up->parentItem()) {
        if (!up->isVisible() || up->opacity() == 0)
            return false;
    }
    return true;
}

// Whether an image under `at` is still loading.
bool loadsAnImage(QQuickItem* at)
{
    // Image.Loading is 2.
    if (at->inherits("QQuickImage") && at->property("status").toInt() == 2)
        return true;
    const QList<QQuickItem*> children = at->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](QQuickItem* child) { return loadsAnImage(child); });
}

// Waits until the part is ready to be looked at: it stands still in its window (laid out, whatever
// brings it in has ended) and its images have loaded.
bool partSettled(QQuickItem* at)
{
    return dud::core::testing::standsStill(at) && dud::core::testing::eventually([&] { return !loadsAnImage(at); });
}

// The shown texts cut short and the shown combo boxes with entries that show nothing, under `at`.
void collectGlanceFaults(QQuickItem* at, const QString& where, QStringList& faults)
{
    if (!partShown(at))
        return;
    if (at->inherits("QQuickText") && at->property("truncated").toBool())
        faults << QStringLiteral("cut short: \"%1\" in %2").arg(at->property("text").toString(), where);
    if (at->inherits("QQuickComboBox") && at->property("count").toInt() > 0 &&
        at->property("displayText").toString().isEmpty())
        faults << QStringLiteral("empty combo box %1 in %2").arg(at->objectName(), where);
    for (QQuickItem* child : at->childItems())
        collectGlanceFaults(child, where, faults);
}

// The shown images (icons of buttons included) under `at` that did not load.
void collectBrokenImages(QQuickItem* at, const QString& where, QStringList& faults)
{
    if (!partShown(at))
        return;
    if (at->inherits("QQuickImage")) {
        const QUrl source = at->property("source").toUrl();
        // Image.Error is 3.
        if (!source.isEmpty() && at->property("status").toInt() == 3)
            faults << QStringLiteral("%1 in %2").arg(source.toString(), where);
    }
    for (QQuickItem* child : at->childItems())
        collectBrokenImages(child, where, faults);
}

// The shown page elements (stacked columns of cards) under `at` whose cards stand apart by more than
// the column's spacing: bands of empty page between them.
void collectEmptyBands(QQuickItem* at, const QString& where, QStringList& faults)
{
    if (!partShown(at))
        return;
    if (at->inherits("QQuickColumnLayout") && at->metaObject()->indexOfProperty("interceptsBack") >= 0) {
        QList<QQuickItem*> shown;
        for (QQuickItem* child : at->childItems()) {
            if (child->isVisible() && child->height() > 0)
                shown << child;
        }
        std::sort(shown.begin(), shown.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        const double spacing = at->property("spacing").toDouble();
        double end = 0;
        for (QQuickItem* child : shown) {
            const double gap = child->y() - end;
            const double allowed = child == shown.first() ? 1.0 : spacing + 1.0;
            if (gap > allowed)
                faults << QStringLiteral("empty band of %1 px above %2 in %3")
                              .arg(gap)
                              .arg(child->metaObject()->className(), where);
            end = std::max(end, child->y() + child->height());
        }
    }
    for (QQuickItem* child : at->childItems())
        collectEmptyBands(child, where, faults);
}

// The item's text button, found by its text under `at`.
QQuickItem* withText(QQuickItem* at, const QString& text)
{
    if (!at)
        return nullptr;
    if (at->property("text").toString() == text && at->isVisible())
        return at;
    for (QQuickItem* child : at->childItems()) {
        if (QQuickItem* found = withText(child, text))
            return found;
    }
    return nullptr;
}

// A QML expression's value in the item's own context, e.g. "icon.source" of a button.
QVariant evaluatedOn(QQuickItem* item, const QString& expression)
{
    QQmlExpression evaluation(qmlContext(item), item, expression);
    return evaluation.evaluate();
}

// The file of a "qrc:" address as the resource system names it.
QString resourceFile(const QUrl& url)
{
    return QLatin1Char(':') + url.path();
}

class WindowParts : public dud::core::testing::SideMenusWindow
{
protected:
    // The settings window opened by the "Settings" button of the side menu's footer, exposed; null
    // when it does not come.
    QQuickWindow* openSettingsWindow()
    {
        QQuickItem* settingsButton = nullptr;
        if (!waitFor([&] {
                return (settingsButton = withText(item(QStringLiteral("menuFooter")), QStringLiteral("Settings"))) !=
                       nullptr;
            }))
            return nullptr;
        click(settingsButton);
        QQuickWindow* settings = nullptr;
        if (!waitFor([&] { return (settings = visibleWindowNamed(QStringLiteral("settingsWindow"))) != nullptr; }) ||
            !QTest::qWaitForWindowExposed(settings))
            return nullptr;
        return settings;
    }

    // The program's windows shown besides the main window.
    QList<QQuickWindow*> shownOthers() const
    {
        QList<QQuickWindow*> shown;
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick != window && quick->isVisible())
                shown << quick;
        }
        return shown;
    }
};

// The two buttons at the left of the channel header switch the active diagram between the trace
// table and the trace list; the mode goes into a saved state and comes back with its recall.
TEST_F(WindowParts, HeaderSwitchesTheTraceManagerModeAndTheStateKeepsIt)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    channel->traceController()->addTrace();
    const auto mode = [&] {
        Diagram* diagram = plugin->channelController()->activeChannel()->diagramController()->activeDiagram();
        return diagram ? diagram->traceManagerSettings()->traceManagerMode()
                       : TraceManagerSettings::TraceManagerMode::Table;
    };
    const auto checked = [&](const QString& name) {
        QQuickItem* button = item(name);
        return button && button->property("checked").toBool();
    };
    ASSERT_EQ(mode(), TraceManagerSettings::TraceManagerMode::Table);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceTableView")) != nullptr; }));
    EXPECT_TRUE(checked(QStringLiteral("tableModeButton")));
    EXPECT_FALSE(checked(QStringLiteral("columnModeButton")));

    clickNamed(QStringLiteral("columnModeButton"));
    ASSERT_TRUE(waitFor([&] { return mode() == TraceManagerSettings::TraceManagerMode::Column; }));
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) && !item(QStringLiteral("traceTableView")); }));
    EXPECT_TRUE(checked(QStringLiteral("columnModeButton")));
    EXPECT_FALSE(checked(QStringLiteral("tableModeButton")));
    keepPicture(window, QStringLiteral("column-mode"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("column.state"));
    ASSERT_TRUE(plugin->applicationState()->save(file));

    clickNamed(QStringLiteral("tableModeButton"));
    ASSERT_TRUE(waitFor([&] { return mode() == TraceManagerSettings::TraceManagerMode::Table; }));
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("traceTableView")) != nullptr; }));

    QFuture<void> recall = plugin->applicationState()->requestRecall(file);
    ASSERT_TRUE(waitFor([&] { return recall.isFinished(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return mode() == TraceManagerSettings::TraceManagerMode::Column; }));
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) && !item(QStringLiteral("traceTableView")); }));
    EXPECT_TRUE(waitFor([&] { return checked(QStringLiteral("columnModeButton")); }));
}

// Every page of the settings window, opened from the side menu's "Settings" button and chosen in
// its menu, in both themes: no text cut short, no empty combo box, no image that fails to load and
// no band of empty page between its cards.
TEST_F(WindowParts, SettingsPagesShowTheirTextWhole)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* settings = openSettingsWindow();
    ASSERT_NE(settings, nullptr);
    const auto page = [&]() -> QQuickItem* {
        QObject* loader = settings->property("pageLoader").value<QObject*>();
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    };
    const QStringList names = {QStringLiteral("VNA Devices"),       QStringLiteral("External Devices"),
                               QStringLiteral("Appearance"),        QStringLiteral("Notifications"),
                               QStringLiteral("Measurement Units"), QStringLiteral("Remote Control"),
                               QStringLiteral("Shortcuts"),         QStringLiteral("About")};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        plugin->applicationSettings().setTheme(dark ? apptheme::Theme::Dark : apptheme::Theme::Light);
        QStringList faults;
        for (int index = 0; index < names.size(); ++index) {
            SCOPED_TRACE(names[index].toStdString());
            QQuickItem* entry = nullptr;
            ASSERT_TRUE(waitFor([&] {
                QList<QQuickItem*> found;
                collectNamed(settings->contentItem(), QStringLiteral("menuEntry%1").arg(index), found);
                return (entry = found.isEmpty() ? nullptr : found.first()) != nullptr;
            }));
            click(entry);
            ASSERT_TRUE(waitFor([&] { return settings->property("currentIndex").toInt() == index && page(); }));
            ASSERT_TRUE(partSettled(page()));
            collectGlanceFaults(settings->contentItem(), names[index], faults);
            collectBrokenImages(settings->contentItem(), names[index], faults);
            collectEmptyBands(settings->contentItem(), names[index], faults);
            keepPicture(settings, QStringLiteral("settings-%1-%2").arg(index).arg(dark ? "dark" : "light"));
            if (names[index] != QStringLiteral("Appearance"))
                continue;
            // The appearance page's "Config" opens the action bar's page.
            const auto inSettings = [&](const QString& name) -> QQuickItem* {
                QList<QQuickItem*> found;
                collectNamed(settings->contentItem(), name, found);
                for (QQuickItem* candidate : found) {
                    if (partShown(candidate))
                        return candidate;
                }
                return nullptr;
            };
            QQuickItem* config = nullptr;
            ASSERT_TRUE(waitFor([&] { return (config = inSettings(QStringLiteral("actionBarConfigButton"))) != nullptr; }));
            click(config);
            ASSERT_TRUE(waitFor([&] { return withText(settings->contentItem(), QStringLiteral("Add and delete channels")); }));
            // The action bar's page has come in whole: its switches stand still.
            QQuickItem* firstSwitch = nullptr;
            ASSERT_TRUE(waitFor([&] {
                return (firstSwitch = inSettings(QStringLiteral("actionBarSwitch_channelVisible"))) != nullptr;
            }));
            // Its push has ended: the page it slid over is hidden again, not caught half-way out.
            QQuickItem* stack = firstSwitch;
            while (stack && !stack->inherits("QQuickStackView"))
                stack = stack->parentItem();
            ASSERT_NE(stack, nullptr);
            ASSERT_TRUE(waitFor([&] { return !stack->property("busy").toBool(); }));
            ASSERT_TRUE(partSettled(firstSwitch));
            ASSERT_TRUE(partSettled(settings->contentItem()));
            collectGlanceFaults(settings->contentItem(), QStringLiteral("Action Bar"), faults);
            collectEmptyBands(settings->contentItem(), QStringLiteral("Action Bar"), faults);
            // Its switches stand in one column at the right of the card.
            QList<double> rightEdges;
            for (const char* flag : {"channelVisible", "diagramVisible", "traceVisible", "markerVisible",
                                     "autoScaleVisible", "reportsVisible", "calibrationVisible"}) {
                QQuickItem* toggle = inSettings(QStringLiteral("actionBarSwitch_%1").arg(QLatin1String(flag)));
                ASSERT_NE(toggle, nullptr) << flag;
                rightEdges << toggle->mapToScene(QPointF(toggle->width(), 0)).x();
            }
            for (const double edge : rightEdges)
                EXPECT_NEAR(edge, rightEdges.first(), 1.0);
            EXPECT_GT(rightEdges.first(), settings->width() * 0.8);
            keepPicture(settings, QStringLiteral("settings-actionbar-%1").arg(dark ? "dark" : "light"));
            QQuickItem* back = nullptr;
            ASSERT_TRUE(waitFor([&] { return (back = inSettings(QStringLiteral("backButton"))) != nullptr; }));
            click(back);
            ASSERT_TRUE(waitFor([&] { return inSettings(QStringLiteral("actionBarConfigButton")) != nullptr; }));
        }
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
}

// The window's colours follow the theme of the settings: light and dark backgrounds, both ways.
TEST_F(WindowParts, PaletteFollowsTheTheme)
{
    start(QStringLiteral("hb6382"));
    const auto lightness = [&] { return window->color().lightnessF(); };
    plugin->applicationSettings().setTheme(apptheme::Theme::Light);
    EXPECT_TRUE(waitFor([&] { return lightness() > 0.5; })) << lightness();
    keepPicture(window, QStringLiteral("theme-light"));
    plugin->applicationSettings().setTheme(apptheme::Theme::Dark);
    EXPECT_TRUE(waitFor([&] { return lightness() < 0.5; })) << lightness();
    plugin->applicationSettings().setTheme(apptheme::Theme::Light);
    EXPECT_TRUE(waitFor([&] { return lightness() > 0.5; })) << lightness();
}

// The window at its smallest size and at a large one: the side menus, the action bar, the channel
// footers and the status bar show their texts whole and their images loaded.
class WindowSizes : public WindowParts, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(WindowSizes, NoTextIsCutShortAndEveryImageLoads)
{
    const QString error = openMainWindow(QStringLiteral("hb6382"), {}, GetParam());
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return window->size() == GetParam(); })) << window->width() << "x" << window->height();
    const char* menus[] = {"channelMenuEntry", "triggerMenuEntry",  "displayMenuEntry", "calibrationMenuEntry",
                           "fixtureMenuEntry", "traceMenuEntry",    "memoryMenuEntry",  "timeDomainMenuEntry",
                           "scaleMenuEntry",   "markerMenuEntry",   "searchMenuEntry",  "mathMenuEntry",
                           "limitsMenuEntry",  "saveRecallMenuEntry"};
    QStringList faults;
    ASSERT_FALSE(items(QStringLiteral("mainMenuPage")).isEmpty());
    QQuickItem* page = items(QStringLiteral("mainMenuPage")).first();
    for (const char* entryName : menus) {
        QQuickItem* entry = menuEntry(entryName);
        ASSERT_NE(entry, nullptr) << entryName;
        if (!entry->isVisible())
            continue;
        click(entry);
        ASSERT_TRUE(waitFor([&] { return page->isVisible(); })) << entryName;
        ASSERT_TRUE(partSettled(page)) << entryName;
        collectGlanceFaults(page, QString::fromLatin1(entryName), faults);
        collectBrokenImages(page, QString::fromLatin1(entryName), faults);
        click(entry);
        ASSERT_TRUE(waitFor([&] { return !page->isVisible(); })) << entryName;
    }
    const QList<std::pair<QString, QString>> parts = {{QStringLiteral("sidebarMainMenu"), QStringLiteral("side menu")},
                                                      {QStringLiteral("QuickAreaBar"), QStringLiteral("action bar")},
                                                      {QStringLiteral("channelFooter"), QStringLiteral("channel footer")},
                                                      {QStringLiteral("statusBar"), QStringLiteral("status bar")}};
    for (const auto& [name, where] : parts) {
        const QList<QQuickItem*> found = items(name);
        EXPECT_FALSE(found.isEmpty()) << name.toStdString();
        for (QQuickItem* part : found) {
            collectGlanceFaults(part, where, faults);
            collectBrokenImages(part, where, faults);
        }
    }
    collectBrokenImages(window->contentItem(), QStringLiteral("window"), faults);
    keepPicture(window, QStringLiteral("glance-%1x%2").arg(GetParam().width()).arg(GetParam().height()));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(MainWindow, WindowSizes,
                         ::testing::Values(QSize(1024, 768), QSize(1280, 800), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& size) {
                             return std::to_string(size.param.width()) + "x" + std::to_string(size.param.height());
                         });

// The action bar holds undo and redo buttons of the undo manager, hidden; they follow what the
// manager can take back and, pressed, take back and redo the last change.
TEST_F(WindowParts, ActionBarHoldsHiddenUndoAndRedo)
{
    start(QStringLiteral("hb6382"));
    dud::objkit::UndoManager* undo = plugin->undoManager();
    undo->setEnabled(true);
    QList<QQuickItem*> undoButtons = items(QStringLiteral("undoBarButton"));
    QList<QQuickItem*> redoButtons = items(QStringLiteral("redoBarButton"));
    ASSERT_EQ(undoButtons.size(), 1);
    ASSERT_EQ(redoButtons.size(), 1);
    QQuickItem* undoButton = undoButtons.first();
    QQuickItem* redoButton = redoButtons.first();
    EXPECT_FALSE(undoButton->isVisible());
    EXPECT_FALSE(redoButton->isVisible());
    EXPECT_EQ(evaluatedOn(undoButton, QStringLiteral("icon.source")).toUrl(), QUrl(QStringLiteral("qrc:/resources/icons/Undo.svg")));
    EXPECT_EQ(evaluatedOn(redoButton, QStringLiteral("icon.source")).toUrl(), QUrl(QStringLiteral("qrc:/resources/icons/Redo.svg")));
    EXPECT_FALSE(undoButton->isEnabled());
    EXPECT_FALSE(redoButton->isEnabled());

    // A trace added with the bar's button is a change the manager can take back.
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    const qsizetype before = traces->traces()->size();
    clickNamed(QStringLiteral("addTraceBarButton"));
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == before + 1; }));
    ASSERT_TRUE(waitFor([&] { return undo->canUndo(); }));
    EXPECT_TRUE(undoButton->isEnabled());
    EXPECT_FALSE(redoButton->isEnabled());
    QMetaObject::invokeMethod(undoButton, "clicked");
    EXPECT_TRUE(waitFor([&] { return traces->traces()->size() == before; }));
    EXPECT_TRUE(waitFor([&] { return redoButton->isEnabled(); }));
    QMetaObject::invokeMethod(redoButton, "clicked");
    EXPECT_TRUE(waitFor([&] { return traces->traces()->size() == before + 1; }));
    EXPECT_TRUE(waitFor([&] { return !redoButton->isEnabled(); }));
}

// The fourteen secondary windows are declared with the window manager under their identifiers;
// each one shows, its place and size go into the saved settings, and a new start with those settings
// shows it there again.
TEST_F(WindowParts, SecondaryWindowsAreDeclaredAndKeepTheirGeometry)
{
    start(QStringLiteral("hb6382"));
    struct Declared
    {
        const char* property;
        const char* id;
    };
    const Declared declared[] = {
        {"settings", "settings_window"},
        {"calibrationKits", "calibration_kits_window"},
        {"connectorsLibrary", "connectors_library_window"},
        {"calibrationWizard", "calibration_wizard_window"},
        {"calibrationAcmWizard", "calibration_acm_wizard_window"},
        {"calibrationAcmCharacterizationWizard", "calibration_acm_characterization_wizard_window"},
        {"calibrationPowerWizard", "calibration_power_wizard_window"},
        {"calibrationReceiverWizard", "calibration_receiver_wizard_window"},
        {"lossCompensations", "loss_compensations_window"},
        {"receiverReferenceLossTable", "receiver_reference_loss_table_window"},
        {"receiverTestLossTable", "receiver_test_loss_table_window"},
        {"calibrationSet", "calibration_set_window"},
        {"fixtureSimulation", "fixture_simulator_window"},
        {"portExtensionSettings", "port_extension_settings_window"},
    };
    auto idsComponent = std::make_unique<QQmlComponent>(plugin->engine());
    idsComponent->setData("import QtQml\nimport dud.core\nQtObject { readonly property QtObject ids: CoreWindowIds }",
                          QUrl(QStringLiteral("qrc:/test/windowids.qml")));
    std::unique_ptr<QObject> holder(idsComponent->create());
    ASSERT_NE(holder, nullptr) << idsComponent->errorString().toStdString();
    QObject* ids = holder->property("ids").value<QObject*>();
    ASSERT_NE(ids, nullptr);

    dud::windows::Framekeeper& manager = dud::windows::Framekeeper::instance();
    const QStringList registered = manager.registeredWindows();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The place and size the window manager keeps for the window.
    const auto kept = [&](const QString& id) {
        QSettings store(dir.filePath(QStringLiteral("kept.ini")), QSettings::IniFormat);
        store.clear();
        manager.save(store);
        QRect geometry;
        const int count = store.beginReadArray(QStringLiteral("windows"));
        for (int i = 0; i < count; ++i) {
            store.setArrayIndex(i);
            if (store.value(QStringLiteral("windowId")).toString() == id)
                geometry = store.value(QStringLiteral("geometry")).toRect();
        }
        store.endArray();
        return geometry;
    };
    // Windows that size themselves to their content set their own height (also while hidden, when
    // their content goes back to its start): their place and width are the user's.
    const auto samePlace = [](const QRect& a, const QRect& b) {
        return a.topLeft() == b.topLeft() && a.width() == b.width();
    };
    QHash<QString, QRect> placed;
    int offset = 0;
    for (const Declared& entry : declared) {
        const QString id = QString::fromLatin1(entry.id);
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(ids->property(entry.property).toString(), id);
        ASSERT_TRUE(registered.contains(id));
        ASSERT_TRUE(shownOthers().isEmpty());
        manager.show(id);
        QQuickWindow* shown = nullptr;
        ASSERT_TRUE(waitFor([&] {
            const QList<QQuickWindow*> windows = shownOthers();
            shown = windows.size() == 1 ? windows.first() : nullptr;
            return shown != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        const int width = std::clamp(shown->minimumWidth() + 40, std::max(shown->minimumWidth(), 200),
                                     std::max(shown->minimumWidth(), std::min(shown->maximumWidth(), 1600)));
        const int height = std::clamp(shown->minimumHeight() + 30, std::max(shown->minimumHeight(), 150),
                                      std::max(shown->minimumHeight(), std::min(shown->maximumHeight(), 900)));
        const QRect requested(60 + offset, 40 + offset, width, height);
        offset += 7;
        // The window system reports the move after the request: wait for it before closing. A
        // window that sizes itself to its content keeps its own height.
        QSignalSpy movedX(shown, &QWindow::xChanged);
        QSignalSpy movedY(shown, &QWindow::yChanged);
        shown->setGeometry(requested);
        ASSERT_TRUE(waitFor([&] {
            return !movedX.isEmpty() && !movedY.isEmpty() && shown->position() == requested.topLeft();
        })) << shown->x() << "," << shown->y();
        // The size follows the move; a window that sizes itself to its content has done so once
        // its next frame is drawn.
        EXPECT_TRUE(waitFor([&] { return shown->width() == requested.width(); })) << shown->width();
        ASSERT_TRUE(dud::core::testing::nextFrame(shown));
        const QRect wanted = shown->geometry();
        EXPECT_EQ(wanted.width(), requested.width());
        shown->close();
        ASSERT_TRUE(waitFor([&] { return shownOthers().isEmpty(); }));
        EXPECT_TRUE(waitFor([&] { return samePlace(kept(id), wanted); }));
        placed.insert(id, wanted);
    }

    // The saved settings hold each window's place and size under its identifier.
    {
        QSettings file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        plugin->applicationSettings().save(file);
    }
    QSettings file(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("window_manager"));
    QHash<QString, QRect> saved;
    const int count = file.beginReadArray(QStringLiteral("windows"));
    for (int i = 0; i < count; ++i) {
        file.setArrayIndex(i);
        saved.insert(file.value(QStringLiteral("windowId")).toString(), file.value(QStringLiteral("geometry")).toRect());
    }
    file.endArray();
    for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(saved.contains(it.key()));
        EXPECT_TRUE(samePlace(saved.value(it.key()), it.value()));
    }

    // A new start with those settings makes new windows in the same places. The object made by the
    // first start's engine, and the component that made it, go before that engine does.
    holder.reset();
    idsComponent.reset();
    ids = nullptr;
    stop();
    start(QStringLiteral("hb6382"));
    {
        QSettings again(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        plugin->applicationSettings().recall(again);
    }
    for (const Declared& entry : declared) {
        const QString id = QString::fromLatin1(entry.id);
        SCOPED_TRACE(entry.id);
        manager.show(id);
        // The window is followed by a guarded pointer: one that closes or goes meanwhile fails the
        // check instead of being read.
        QPointer<QQuickWindow> shown;
        ASSERT_TRUE(waitFor([&] {
            const QList<QQuickWindow*> windows = shownOthers();
            shown = windows.size() == 1 ? windows.first() : nullptr;
            return shown != nullptr;
        }));
        EXPECT_TRUE(waitFor([&] { return shown && samePlace(shown->geometry(), placed.value(id)); }));
        ASSERT_FALSE(shown.isNull());
        shown->close();
        ASSERT_TRUE(waitFor([&] { return shownOthers().isEmpty(); }));
    }
}

// Windows still shown when the program ends (the main window, the settings window opened from the
// side menu, a window the manager made) are hidden while they are whole: what follows the change
// runs before their content goes, not in the last part of their destruction.
TEST_F(WindowParts, WindowsShownAtTheEndAreHiddenWhileWhole)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* settings = openSettingsWindow();
    ASSERT_NE(settings, nullptr);
    dud::windows::Framekeeper::instance().show(QStringLiteral("connectors_library_window"));
    QQuickWindow* library = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick != window && quick != settings && quick->isVisible())
                library = quick;
        }
        return library != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(library));

    struct Watch
    {
        QString name;
        bool contentGone = false;
        int hidings = 0;
        bool wholeWhenHidden = false;
    };
    std::vector<std::unique_ptr<Watch>> watches;
    for (auto [shown, name] : {std::pair<QQuickWindow*, const char*>{window, "main window"},
                               {settings, "settings window"}, {library, "connector library window"}}) {
        auto watch = std::make_unique<Watch>();
        watch->name = QString::fromLatin1(name);
        Watch* at = watch.get();
        // The content goes first when a window is destroyed; the window hides itself after it.
        QObject::connect(shown->contentItem(), &QObject::destroyed, [at] { at->contentGone = true; });
        QObject::connect(shown, &QWindow::visibleChanged, [at](bool visible) {
            if (visible)
                return;
            ++at->hidings;
            at->wholeWhenHidden = !at->contentGone;
        });
        watches.push_back(std::move(watch));
    }
    stop();
    for (const auto& watch : watches) {
        SCOPED_TRACE(watch->name.toStdString());
        EXPECT_EQ(watch->hidings, 1);
        EXPECT_TRUE(watch->wholeWhenHidden);
        EXPECT_TRUE(watch->contentGone);
    }
}

// The side menus, the action bar, the trace table and the trace list show icons of their own: each
// names a file that is there and loads.
TEST_F(WindowParts, MenusBarAndTracesShowTheirIcons)
{
    start(QStringLiteral("hb6382"));
    QStringList faults;
    const auto check = [&](const QUrl& url, const QString& where) {
        if (url.isEmpty() || !QFile::exists(resourceFile(url)))
            faults << QStringLiteral("%1: no file %2").arg(where, url.toString());
    };
    for (const char* name : {"fixtureMenuEntry", "scaleMenuEntry", "applicationsMenuEntry", "channelMenuEntry",
                             "traceMenuEntry", "serviceMenuEntry"}) {
        QObject* entry = sidebar() ? sidebar()->findChild<QObject*>(name) : nullptr;
        ASSERT_NE(entry, nullptr) << name;
        check(QUrl(entry->property("icon").toString()), QString::fromLatin1(name));
    }
    for (const char* name : {"leftPanelButton", "undoBarButton", "redoBarButton", "addChannelBarButton",
                             "removeChannelBarButton", "addDiagramBarButton", "removeDiagramBarButton",
                             "addTraceBarButton", "removeTraceBarButton", "addMarkerBarButton",
                             "removeMarkerBarButton", "autoscaleBarButton", "reportsBarButton",
                             "calibrationBarButton"}) {
        const QList<QQuickItem*> found = items(QString::fromLatin1(name));
        ASSERT_FALSE(found.isEmpty()) << name;
        check(evaluatedOn(found.first(), QStringLiteral("icon.source")).toUrl(), QString::fromLatin1(name));
    }
    // The side panel's button shows the other icon once the panel is closed.
    clickNamed(QStringLiteral("leftPanelButton"));
    EXPECT_TRUE(waitFor([&] {
        return evaluatedOn(item(QStringLiteral("leftPanelButton")), QStringLiteral("icon.source")).toUrl() ==
               QUrl(QStringLiteral("qrc:/resources/icons/LeftPanelOpen.svg"));
    }));
    check(evaluatedOn(item(QStringLiteral("leftPanelButton")), QStringLiteral("icon.source")).toUrl(),
          QStringLiteral("leftPanelButton, closed"));
    clickNamed(QStringLiteral("leftPanelButton"));

    // The trace table's visibility button, both ways, and the trace list's reference mark.
    Channel* channel = plugin->channelController()->activeChannel();
    TraceView* trace = channel->traceController()->activeTrace();
    ASSERT_NE(trace, nullptr);
    QQuickItem* visibleButton = nullptr;
    ASSERT_TRUE(waitFor([&] { return (visibleButton = item(QStringLiteral("traceVisibleButton"))) != nullptr; }));
    check(evaluatedOn(visibleButton, QStringLiteral("icon.source")).toUrl(), QStringLiteral("visible trace"));
    click(visibleButton);
    ASSERT_TRUE(waitFor([&] { return !trace->visible(); }));
    check(evaluatedOn(visibleButton, QStringLiteral("icon.source")).toUrl(), QStringLiteral("hidden trace"));
    EXPECT_NE(evaluatedOn(visibleButton, QStringLiteral("icon.source")).toUrl(),
              QUrl(QStringLiteral("qrc:/resources/icons/Visibility.svg")));
    keepPicture(window, QStringLiteral("icons-table"));
    clickNamed(QStringLiteral("columnModeButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) != nullptr; }));
    ASSERT_TRUE(partSettled(item(QStringLiteral("traceListView"))));
    collectBrokenImages(window->contentItem(), QStringLiteral("window"), faults);
    int referenceMarks = 0;
    const std::function<void(QQuickItem*)> countMarks = [&](QQuickItem* at) {
        if (at->inherits("QQuickImage") && at->property("source").toUrl().path().endsWith(QLatin1String("/RefValue.svg")) &&
            at->property("status").toInt() == 1 && partShown(at))
            ++referenceMarks;
        for (QQuickItem* child : at->childItems())
            countMarks(child);
    };
    countMarks(item(QStringLiteral("traceListView")));
    EXPECT_GT(referenceMarks, 0);
    keepPicture(window, QStringLiteral("icons-list"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The share of the picture's pixels that are black; 1 for an empty picture.
double blackShare(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    qint64 black = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            black += qRed(line[x]) < 8 && qGreen(line[x]) < 8 && qBlue(line[x]) < 8;
    }
    const qint64 all = qint64(rgb.width()) * rgb.height();
    return all > 0 ? double(black) / double(all) : 1.0;
}

// Each secondary window, opened by its button in the main window, shows its content on the screen
// (the display's own pixels where the window lies, read from the X server) and in its own picture,
// at once and without being moved: on a desktop-sized screen the windows open over the main window.
// Opened again after it was moved and closed, it comes back in its new place, drawn there.
TEST_F(WindowParts, SecondaryWindowsDrawOnTheScreenWhenOpened)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the screen's pixels are read from an X display";
    start(QStringLiteral("hb6382"));
    struct Opener
    {
        const char* menuEntry; // the side menu that holds the button, or none for the menu footer
        const char* button;    // the button's object name, or its text in the menu footer
    };
    const Opener openers[] = {
        {nullptr, "Settings"},
        {"calibrationMenuEntry", "kitWizard"},
        {"calibrationMenuEntry", "acmWizard"},
        {"calibrationMenuEntry", "sourcePowerCalibrationButton"},
        {"calibrationMenuEntry", "receiverCalibrationButton"},
        {"calibrationMenuEntry", "editKitsButton"},
        {"calibrationMenuEntry", "editConnectorsButton"},
        {"calibrationMenuEntry", "calibrationSetButton"},
        {"fixtureMenuEntry", "portExtensionWindowButton"},
        {"fixtureMenuEntry", "deembeddingWindowButton"},
    };
    // Clicks the opener's button and waits for the one window it shows.
    const auto open = [&](const Opener& opener, QQuickWindow*& shown) {
        const QString button = QString::fromLatin1(opener.button);
        ASSERT_TRUE(waitFor([&] { return shownOthers().isEmpty(); }));
        if (opener.menuEntry) {
            openMenu(opener.menuEntry, button);
            clickNamed(button);
        } else {
            QQuickItem* footerButton = nullptr;
            ASSERT_TRUE(waitFor([&] {
                return (footerButton = withText(item(QStringLiteral("menuFooter")), button)) != nullptr;
            }));
            click(footerButton);
        }
        ASSERT_TRUE(waitFor([&] {
            const QList<QQuickWindow*> windows = shownOthers();
            shown = windows.size() == 1 ? windows.first() : nullptr;
            return shown != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    };
    // The window's place on the screen shows its content, as does its own picture.
    const auto drawn = [&](QQuickWindow* shown, const QRect& onScreen) {
        ASSERT_TRUE(shown->screen()->geometry().contains(onScreen))
            << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
        double screenBlack = 1;
        EXPECT_TRUE(waitFor([&] {
            screenBlack = blackShare(
                shown->screen()->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height()).toImage());
            return screenBlack < 0.5;
        })) << "black on the screen: " << screenBlack;
        EXPECT_LT(blackShare(shown->grabWindow()), 0.5);
        EXPECT_EQ(shown->geometry(), onScreen);
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.button);
        QQuickWindow* shown = nullptr;
        ASSERT_NO_FATAL_FAILURE(open(opener, shown));
        ASSERT_NO_FATAL_FAILURE(drawn(shown, shown->geometry()));

        // Moved to the right and down, within the screen, and closed there.
        const QRect screen = shown->screen()->geometry();
        const QPoint place(std::min(shown->x() + 120, screen.right() - shown->width()),
                           std::min(shown->y() + 70, screen.bottom() - shown->height()));
        QSignalSpy movedX(shown, &QWindow::xChanged);
        shown->setPosition(place);
        ASSERT_TRUE(waitFor([&] { return !movedX.isEmpty() && shown->position() == place; }))
            << shown->x() << "," << shown->y();
        const QSize size = shown->size();
        shown->close();

        ASSERT_NO_FATAL_FAILURE(open(opener, shown));
        EXPECT_TRUE(waitFor([&] { return shown->position() == place; })) << shown->x() << "," << shown->y();
        ASSERT_NO_FATAL_FAILURE(drawn(shown, QRect(place, size)));
        shown->close();
    }
    EXPECT_TRUE(waitFor([&] { return shownOthers().isEmpty(); }));
}
} // namespace
