// The main window of the core plug-in on the simulated analyzer, offscreen: the workspace with
// the channel and its diagram, the side menus, the status bar with the analyzer's values, the
// shortcuts and the "Remote Control" mode.
#include <dud/core/channels/channel.h>
#include <dud/core/channels/channelcollection.h>
#include <dud/core/channels/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/externaldevices.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/traces/diagram.h>
#include <dud/core/traces/diagramcontroller.h>
#include <dud/core/traces/tracecollection.h>
#include <dud/core/traces/tracecontroller.h>
#include <dud/core/traces/tracepalette.h>
#include <dud/core/traces/traceview.h>
#include <dud/core/trigger/sweeptimer.h>
#include <dud/framekeeper/framekeeper.h>
#include <dud/objkit/undomanager.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace dud::core;

class MainWindow : public ::testing::Test
{
protected:
    void start(const QString& model)
    {
        plugin = std::make_unique<ZadUdoPlugin>();
        QString error;
        ASSERT_TRUE(plugin->initialize(
            {&pool, nullptr},
            {{QStringLiteral("model-name"), model}, {QStringLiteral("simulate"), QString()}}, &error))
            << error.toStdString();
        QFuture<void> startup = plugin->startupFinished();
        ASSERT_TRUE(waitFor([&] { return startup.isFinished(); }));
        for (QObject* root : plugin->engine()->rootObjects()) {
            if ((window = qobject_cast<QQuickWindow*>(root)))
                break;
        }
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override { stop(); }

    void stop()
    {
        if (plugin)
            plugin->applicationSettings().setWindowContentEnabled(true);
        plugin.reset();
        window = nullptr;
        // The window manager lets go of the windows as their deletions are delivered.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        // The plug-in leaves no window behind: the main window and every window made from its
        // declarations (settings, calibration, libraries), open or closed, went with it.
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            if (qobject_cast<QQuickWindow*>(top))
                ADD_FAILURE() << "a window outlives the plug-in: \"" << top->objectName().toStdString() << "\" \""
                              << top->title().toStdString() << '"';
        }
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }

    // Every item of the visual tree with the name.
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
    {
        if (!item)
            return;
        if (item->objectName() == name)
            found << item;
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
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
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick->isVisible() && quick->metaObject()->indexOfProperty(property) >= 0)
                return quick;
        }
        return nullptr;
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

    Modhost::ObjectPool pool;
    std::unique_ptr<ZadUdoPlugin> plugin;
    QQuickWindow* window = nullptr;
};

TEST_F(MainWindow, ShowsTheChannelWithItsDiagramAndTraces)
{
    start(QStringLiteral("hb6382"));
    EXPECT_EQ(window->minimumWidth(), 1024);
    EXPECT_EQ(window->minimumHeight(), 768);
    ASSERT_NE(item(QStringLiteral("workspaceArea")), nullptr);
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("channelView")).size() == 1; }));
    EXPECT_EQ(items(QStringLiteral("diagramView")).size(), 1);
    // The chart holds the chart trace of the channel's one trace, listed above it.
    QQuickItem* chart = item(QStringLiteral("diagramChart"));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->property("chartTraces").toList().size(), 1);
    EXPECT_EQ(items(QStringLiteral("traceRow")).size(), 1);
    EXPECT_EQ(text(QStringLiteral("traceMeasurement")), QStringLiteral("S11"));
    // The trace and its failure points; a memory of it joins them and leaves with it.
    const int drawn = 2;
    ASSERT_TRUE(waitFor([&] { return chart->property("drawnTraceCount").toInt() == drawn; }))
        << chart->property("drawnTraceCount").toInt();
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    traces->addMemoryForAllTraces();
    ASSERT_TRUE(waitFor([&] { return chart->property("drawnTraceCount").toInt() == drawn + 1; }));
    traces->removeAllMemoryTraces();
    ASSERT_TRUE(waitFor([&] { return chart->property("drawnTraceCount").toInt() == drawn; }));
    EXPECT_EQ(item(QStringLiteral("traceFormat"))->property("currentText").toString(),
              QStringLiteral("Log Mag"));
    // One displayed channel is not drawn as the active one.
    QQuickItem* frame = item(QStringLiteral("channelFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(frame->property("highlighted").toBool());

    // A second channel brings a second view, and the active one is highlighted.
    plugin->channelController()->addChannel();
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("channelView")).size() == 2; }));
    int highlighted = 0;
    for (QQuickItem* channelFrame : items(QStringLiteral("channelFrame")))
        highlighted += channelFrame->property("highlighted").toBool() ? 1 : 0;
    EXPECT_EQ(highlighted, 1);
    EXPECT_EQ(items(QStringLiteral("diagramView")).size(), 2);
}

TEST_F(MainWindow, StatusBarShowsTheSimulatedAnalyzer)
{
    start(QStringLiteral("hb6382"));
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    EXPECT_EQ(text(QStringLiteral("connectionStatusLabel")),
              QStringLiteral("%1 (%2)").arg(vna->modelName(), vna->serialNumber()));
    EXPECT_EQ(item(QStringLiteral("connectionStatusLabel"))->property("connectionState").toInt(),
              int(vna->connectionState()));
    EXPECT_EQ(text(QStringLiteral("temperatureLabel")),
              QStringLiteral("Temperature: %1 °C").arg(vna->currentTemperature(), 0, 'f', 1));
    EXPECT_EQ(text(QStringLiteral("versionLabel")), "v" + QCoreApplication::applicationVersion());
    // Sweeps run: the cycle time follows the sweep timer.
    ASSERT_TRUE(
        waitFor([&] { return text(QStringLiteral("cycleTimeLabel")) != QStringLiteral("Cycle time: 0ms"); }));
    EXPECT_TRUE(text(QStringLiteral("cycleTimeLabel")).startsWith(QStringLiteral("Cycle time: ")));

    // The RF switch shows and sets the analyzer's RF output.
    QQuickItem* rf = item(QStringLiteral("rfOutSwitch"));
    ASSERT_NE(rf, nullptr);
    EXPECT_EQ(rf->property("checked").toBool(), vna->rfOut());
    const bool before = vna->rfOut();
    QMetaObject::invokeMethod(rf, "toggle");
    QMetaObject::invokeMethod(rf, "toggled");
    ASSERT_TRUE(waitFor([&] { return vna->rfOut() != before; }));
    EXPECT_EQ(rf->property("checked").toBool(), vna->rfOut());
}

TEST_F(MainWindow, SideMenusOpenAndClose)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* page = item(QStringLiteral("mainMenuPage"));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isVisible());

    // Each visible menu opens its page; choosing the entry again closes it.
    const QList<std::pair<const char*, const char*>> menus = {
        {"channelMenuEntry", "activeChannelSelector"},
        {"triggerMenuEntry", "modeSwitch"},
        {"displayMenuEntry", "displayMenu"},
        {"calibrationMenuEntry", "quickCalibrationGroup"},
        {"memoryMenuEntry", nullptr},
        {"timeDomainMenuEntry", "timeDomainMenu"},
        {"markerMenuEntry", nullptr},
        {"searchMenuEntry", nullptr},
        {"mathMenuEntry", nullptr},
        {"limitsMenuEntry", nullptr},
        {"saveRecallMenuEntry", "saveRecallMenu"}};
    for (const auto& [entryName, content] : menus) {
        SCOPED_TRACE(entryName);
        QQuickItem* entry = menuEntry(entryName);
        ASSERT_NE(entry, nullptr);
        QMetaObject::invokeMethod(entry, "clicked");
        ASSERT_TRUE(waitFor([&] { return page->isVisible(); }));
        if (content) {
            EXPECT_TRUE(waitFor([&] { return item(QLatin1String(content)) != nullptr; }));
        }
        QMetaObject::invokeMethod(entry, "clicked");
        ASSERT_TRUE(waitFor([&] { return !page->isVisible(); }));
    }
    // The page's close button closes it too.
    QMetaObject::invokeMethod(item(QStringLiteral("menuEntry0")), "clicked");
    ASSERT_TRUE(waitFor([&] { return page->isVisible(); }));
    QMetaObject::invokeMethod(item(QStringLiteral("menuPageCloseButton")), "clicked");
    EXPECT_TRUE(waitFor([&] { return !page->isVisible(); }));
    // The service menu is declared but hidden.
    EXPECT_FALSE(menu("serviceMenuEntry")->property("visible").toBool());
}

TEST_F(MainWindow, TimeDomainMenuFollowsTheAnalyzersFeature)
{
    struct Case
    {
        const char* model;
        bool timeDomain;
    };
    for (const Case& c : {Case{"hb6382", true}, Case{"tyc9253", false}}) {
        SCOPED_TRACE(c.model);
        start(QString::fromLatin1(c.model));
        EXPECT_EQ(plugin->deviceSelector()->hasFeature(VnaCapabilities::DeviceFeature::TimeDomain),
                  c.timeDomain);
        ASSERT_NE(menu("timeDomainMenuEntry"), nullptr);
        EXPECT_EQ(menu("timeDomainMenuEntry")->property("visible").toBool(), c.timeDomain);
        stop();
    }
    // Without an analyzer every feature counts as present.
    EXPECT_TRUE(VnaCapabilities::hasFeature(QStringLiteral("hb6382"), VnaCapabilities::DeviceFeature::Fom));
    EXPECT_FALSE(
        VnaCapabilities::hasFeature(QStringLiteral("Z5471"), VnaCapabilities::DeviceFeature::TrlCalibration));
}

TEST_F(MainWindow, ShortcutsActOnTheActiveChannel)
{
    start(QStringLiteral("hb6382"));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ChannelController* channels = plugin->channelController();
    ASSERT_EQ(channels->channels()->size(), 1);

    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return channels->channels()->size() == 2; }));
    const int active = channels->activeChannelIndex();
    QTest::keyClick(window, Qt::Key_Left, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return channels->activeChannelIndex() != active; }));

    TraceController* traces = channels->activeChannel()->traceController();
    const int traceCount = traces->traces()->size();
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == traceCount + 1; }));
    QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == traceCount; }));

    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return channels->channels()->size() == 1; }));

    // Markers on the active trace: Ctrl and a digit adds that many, Ctrl+0 removes them all. The
    // channel set leaves no channel active after the active one went.
    channels->activate((*channels->channels())[0]);
    ASSERT_TRUE(waitFor([&] {
        return channels->activeChannel() != nullptr &&
               channels->activeChannel()->traceController()->activeTrace();
    })) << channels->activeChannelIndex();
    MarkerCollection* markers = channels->activeChannel()->traceController()->activeTrace()->markers();
    ASSERT_NE(markers, nullptr);
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return markers->size() == 3; })) << markers->size();
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return markers->size() == 0; })) << markers->size();

    // The preset shortcut asks first.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] {
        QObject* dialog = window->findChild<QObject*>(QStringLiteral("presetDialog"));
        return dialog && dialog->property("visible").toBool();
    }));
}

// The trace menu shows and sets the active trace's format and colour.
TEST_F(MainWindow, TraceMenuEditsTheActiveTrace)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NE(menuEntry("traceMenuEntry"), nullptr);
    QMetaObject::invokeMethod(menuEntry("traceMenuEntry"), "clicked");
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceMenu")) != nullptr; }));
    QQuickItem* format = item(QStringLiteral("formatComboBox"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->property("currentText").toString(), QStringLiteral("Log Mag"));
    EXPECT_EQ(text(QStringLiteral("measurementLabel")), QStringLiteral("S11"));

    // Choosing "Phase" in the menu changes the trace, and the list above the diagram follows.
    int phase = -1;
    QMetaObject::invokeMethod(format, "find", Q_RETURN_ARG(int, phase),
                              Q_ARG(QString, QStringLiteral("Phase")));
    ASSERT_GE(phase, 0);
    QMetaObject::invokeMethod(format, "activated", Q_ARG(int, phase));
    ASSERT_TRUE(waitFor([&] {
        return item(QStringLiteral("traceFormat"))->property("currentText").toString() ==
               QStringLiteral("Phase");
    }));
    EXPECT_EQ(format->property("currentText").toString(), QStringLiteral("Phase"));

    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    QQuickItem* colors = item(QStringLiteral("traceColorGrid"));
    ASSERT_NE(colors, nullptr);
    QMetaObject::invokeMethod(colors, "activated", Q_ARG(int, 3));
    EXPECT_EQ(traces->activeTrace()->palette()->colorIndex(), 3);
}

// Two diagrams: the active one is framed in blue; one diagram has no frame.
TEST_F(MainWindow, TheActiveOfSeveralDiagramsIsFramed)
{
    start(QStringLiteral("hb6382"));
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("diagramFrame")).size() == 1; }));
    EXPECT_EQ(
        item(QStringLiteral("diagramFrame"))->property("border").value<QObject*>()->property("width").toInt(),
        0);
    QObject* diagrams =
        plugin->channelController()->activeChannel()->property("diagramController").value<QObject*>();
    ASSERT_NE(diagrams, nullptr);
    QMetaObject::invokeMethod(diagrams, "addDiagram", Q_ARG(bool, true), Q_ARG(bool, true));
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("diagramFrame")).size() == 2; }));
    int blue = 0;
    for (QQuickItem* frame : items(QStringLiteral("diagramFrame"))) {
        QObject* border = frame->property("border").value<QObject*>();
        EXPECT_EQ(border->property("width").toInt(), 1);
        blue += border->property("color").value<QColor>() == QColor(0x4B, 0x84, 0xDC) ||
                        border->property("color").value<QColor>() == QColor(0x3B, 0x79, 0xD9)
                    ? 1
                    : 0;
    }
    EXPECT_EQ(blue, 1);
}

// A listen failure at start-up is shown in a dialog; one the user caused is not.
TEST_F(MainWindow, StartupListenFailuresAreShown)
{
    start(QStringLiteral("hb6382"));
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("listenFailedDialog"));
    ASSERT_NE(dialog, nullptr);
    emit plugin->automationControl()->listenFailed(QStringLiteral("port taken"), AutomationControl::User);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->property("visible").toBool());
    emit plugin->automationControl()->listenFailed(QStringLiteral("port taken"), AutomationControl::Startup);
    ASSERT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("message").toString(), QStringLiteral("port taken"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Error"));
}

// A finished file operation hides its progress three seconds later; new progress shows it again.
TEST_F(MainWindow, FileProgressHidesAfterItFinished)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* csv = item(QStringLiteral("csvProgress"));
    ASSERT_NE(csv, nullptr);
    EXPECT_FALSE(csv->isVisible());
    QMetaObject::invokeMethod(csv, "onProgressUpdated", Q_ARG(QVariant, 40));
    EXPECT_TRUE(csv->isVisible());
    QMetaObject::invokeMethod(csv, "onProgressUpdated", Q_ARG(QVariant, 100));
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(waitFor([&] { return !csv->isVisible(); }, 6000));
    EXPECT_GE(timer.elapsed(), 2900);
    QMetaObject::invokeMethod(csv, "onProgressUpdated", Q_ARG(QVariant, 5));
    EXPECT_TRUE(csv->isVisible());
}

// The diagram allocation: a preset adds the diagrams it needs and sets its layout; the spin box
// allocates any number from 1 to 64.
TEST_F(MainWindow, DiagramAllocationPopupSetsCountAndLayout)
{
    start(QStringLiteral("hb6382"));
    DiagramController* diagrams = plugin->channelController()->activeChannel()->diagramController();
    QQmlComponent component(
        plugin->engine(),
        QUrl(QStringLiteral("qrc:/resources/qml/sidebar/private/AllocateDiagramsPopup.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> popup(component.createWithInitialProperties(
        {{"diagramController", QVariant::fromValue<QObject*>(diagrams)}}));
    ASSERT_TRUE(popup);
    ASSERT_EQ(diagrams->diagrams()->size(), 1);
    auto* popupWindow = qobject_cast<QQuickWindow*>(popup.get());
    ASSERT_NE(popupWindow, nullptr);
    const auto inPopup = [&](const QString& name) -> QQuickItem* {
        QList<QQuickItem*> found;
        collect(popupWindow->contentItem(), name, found);
        return found.isEmpty() ? nullptr : found.first();
    };
    QQuickItem* vertical = inPopup(QStringLiteral("allocate_Allocate_2v.svg"));
    ASSERT_NE(vertical, nullptr);
    QMetaObject::invokeMethod(vertical, "clicked");
    EXPECT_EQ(diagrams->diagrams()->size(), 2);
    EXPECT_EQ(diagrams->layoutType(), layout::LayoutType::Vertical2);
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("diagramView")).size() == 2; }));

    QQuickItem* count = inPopup(QStringLiteral("diagramCountSpinBox"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->property("value").toInt(), 2);
    EXPECT_EQ(count->property("min").toInt(), 1);
    EXPECT_EQ(count->property("max").toInt(), 64);
    QMetaObject::invokeMethod(count, "valueModified", Q_ARG(double, 5));
    EXPECT_EQ(diagrams->diagrams()->size(), 5);
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("diagramView")).size() == 5; }));
}

// The hidden service page switches undo on and goes back and forth through the history.
TEST_F(MainWindow, ServicePageDrivesTheUndoManager)
{
    start(QStringLiteral("hb6382"));
    QQmlComponent component(plugin->engine(),
                            QUrl(QStringLiteral("qrc:/resources/qml/sidebar/ServiceMenu.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{"undoManager", QVariant::fromValue<QObject*>(plugin->undoManager())}}));
    ASSERT_TRUE(page);
    auto* enabled = page->findChild<QObject*>(QStringLiteral("undoEnabledCheckBox"));
    auto* undo = page->findChild<QObject*>(QStringLiteral("undoButton"));
    auto* redo = page->findChild<QObject*>(QStringLiteral("redoButton"));
    ASSERT_TRUE(enabled && undo && redo);
    EXPECT_FALSE(enabled->property("checked").toBool());
    EXPECT_FALSE(undo->property("enabled").toBool());

    QMetaObject::invokeMethod(enabled, "toggle");
    QMetaObject::invokeMethod(enabled, "toggled");
    ASSERT_TRUE(plugin->undoManager()->enabled());
    plugin->channelController()->addChannel();
    ASSERT_TRUE(waitFor([&] { return undo->property("enabled").toBool(); }));
    EXPECT_TRUE(undo->property("text").toString().startsWith(QStringLiteral("Undo: ")));
    QMetaObject::invokeMethod(undo, "clicked");
    ASSERT_TRUE(waitFor([&] { return plugin->channelController()->channels()->size() == 1; }));
    EXPECT_TRUE(redo->property("enabled").toBool());
    QMetaObject::invokeMethod(redo, "clicked");
    EXPECT_TRUE(waitFor([&] { return plugin->channelController()->channels()->size() == 2; }));
}

TEST_F(MainWindow, RemoteControlModeShowsOnlyItsLabel)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NE(item(QStringLiteral("mainContent")), nullptr);
    plugin->applicationSettings().setWindowContentEnabled(false);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("remoteControlLabel")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("remoteControlLabel")), QStringLiteral("Remote Control"));
    EXPECT_EQ(item(QStringLiteral("mainContent")), nullptr);
    // The windows stay declared to the window manager under their identifiers.
    QStringList ids;
    for (QObject* child : window->findChildren<QObject*>()) {
        if (child->metaObject()->indexOfProperty("windowId") >= 0)
            ids << child->property("windowId").toString();
    }
    for (const char* id : {"settings_window", "calibration_kits_window", "connectors_library_window",
                           "calibration_wizard_window"}) {
        EXPECT_TRUE(ids.contains(QLatin1String(id))) << id << ": " << ids.join(',').toStdString();
    }
    plugin->applicationSettings().setWindowContentEnabled(true);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("mainContent")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("remoteControlLabel")), nullptr);
}

// The save/recall menu works on the plug-in's own objects: its preset button asks first, then
// presets the analyzer settings.
TEST_F(MainWindow, SaveRecallMenuPresetsThroughTheApplicationState)
{
    start(QStringLiteral("hb6382"));
    ChannelController* channels = plugin->channelController();
    channels->addChannel();
    ASSERT_TRUE(waitFor([&] { return channels->channels()->size() == 2; }));
    ASSERT_NE(menuEntry("saveRecallMenuEntry"), nullptr);
    EXPECT_EQ(menu("saveRecallMenuEntry")->property("name").toString(), QStringLiteral("Save/Recall"));
    EXPECT_EQ(menu("saveRecallMenuEntry")->property("group").toString(), QStringLiteral("Utility"));
    QMetaObject::invokeMethod(menuEntry("saveRecallMenuEntry"), "clicked");
    QQuickItem* saveRecall = nullptr;
    ASSERT_TRUE(waitFor([&] { return (saveRecall = item(QStringLiteral("saveRecallMenu"))) != nullptr; }));
    const QList<std::pair<const char*, QObject*>> bound = {{"channelController", channels},
                                                           {"touchstoneManager", plugin->touchstoneManager()},
                                                           {"csvManager", plugin->csvManager()},
                                                           {"appState", plugin->applicationState()},
                                                           {"reportManager", plugin->reportManager()}};
    for (const auto& [property, object] : bound)
        EXPECT_EQ(saveRecall->property(property).value<QObject*>(), object) << property;

    QMetaObject::invokeMethod(item(QStringLiteral("presetButton")), "clicked");
    QObject* dialog = saveRecall->findChild<QObject*>(QStringLiteral("presetDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
    QMetaObject::invokeMethod(dialog, "accept");
    EXPECT_TRUE(waitFor([&] { return channels->channels()->size() == 1; }, 20000))
        << channels->channels()->size();
    EXPECT_TRUE(waitFor([&] { return !plugin->applicationState()->isOperationRunning(); }, 20000));
}

// The calibration menu shows the active channel's corrections and the system impedance of each
// port, and its "Kit..." button opens the kit calibration window on the plug-in's keeper.
TEST_F(MainWindow, CalibrationMenuOpensTheKitCalibrationWindow)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NE(menuEntry("calibrationMenuEntry"), nullptr);
    EXPECT_EQ(menu("calibrationMenuEntry")->property("group").toString(), QStringLiteral("Correction"));
    QMetaObject::invokeMethod(menuEntry("calibrationMenuEntry"), "clicked");
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("kitWizard")) != nullptr; }));
    EXPECT_NE(item(QStringLiteral("impedance1")), nullptr);
    EXPECT_NE(item(QStringLiteral("impedance2")), nullptr);
    QObject* measurement =
        plugin->channelController()->activeChannel()->property("measurement").value<QObject*>();
    ASSERT_NE(measurement, nullptr);
    EXPECT_EQ(item(QStringLiteral("systemCorrection"))->property("checked").toBool(),
              measurement->property("systemCorrectionEnabled").toBool());

    EXPECT_EQ(shownWindowWith("calibrationKeeper"), nullptr);
    QMetaObject::invokeMethod(item(QStringLiteral("kitWizard")), "clicked");
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("calibrationKeeper")) != nullptr; }));
    QObject* keeper =
        plugin->engine()->rootContext()->contextProperty("_basicCalibrationKeeper").value<QObject*>();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(calibration->property("calibrationKeeper").value<QObject*>(), keeper);
    EXPECT_EQ(calibration->property("channelController").value<QObject*>(), plugin->channelController());
    EXPECT_EQ(calibration->title(), QStringLiteral("Quick Kit Calibration / Channel 1"));
    calibration->close();
}

// The side menu's "Settings" button opens the settings window; its device pages work on the
// device selector and the external devices, and a page request opens it on a device page.
TEST_F(MainWindow, SettingsWindowOpensWithItsDevicePages)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* footer = item(QStringLiteral("menuFooter"));
    ASSERT_NE(footer, nullptr);
    // The footer's buttons are delegates of its list: items of the visual tree.
    QList<QQuickItem*> buttons;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* candidate) {
        if (candidate->property("text").toString() == QStringLiteral("Settings")) {
            buttons << candidate;
            return;
        }
        for (QQuickItem* child : candidate->childItems())
            visit(child);
    };
    visit(footer);
    ASSERT_EQ(buttons.size(), 1);
    QMetaObject::invokeMethod(buttons.first(), "clicked");
    QQuickWindow* settings = nullptr;
    ASSERT_TRUE(waitFor([&] {
        settings = shownWindowWith("externalDevicesController");
        return settings != nullptr;
    }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->objectName(), QStringLiteral("settingsWindow"));
    EXPECT_EQ(settings->property("deviceSelector").value<QObject*>(), plugin->deviceSelector());
    EXPECT_EQ(settings->property("externalDevicesController").value<QObject*>(),
              plugin->externalDevicesController());

    // Both device entries are enabled and show their pages.
    const auto page = [&] {
        QObject* loader = settings->property("pageLoader").value<QObject*>();
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    };
    const QList<std::pair<int, QString>> pages = {{0, QStringLiteral("vnaDevicesPage")},
                                                  {1, QStringLiteral("externalDevicesPage")}};
    for (const auto& [index, name] : pages) {
        SCOPED_TRACE(name.toStdString());
        // The menu's list lays out its entries when the window is drawn.
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (entry = findIn(settings, QStringLiteral("menuEntry%1").arg(index))); }));
        EXPECT_TRUE(entry->isEnabled());
        QMetaObject::invokeMethod(entry, "clicked");
        ASSERT_TRUE(waitFor([&] { return page() && page()->objectName() == name; }));
    }
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    QMetaObject::invokeMethod(findIn(settings, QStringLiteral("menuEntry0")), "clicked");
    ASSERT_TRUE(waitFor([&] { return findIn(settings, QStringLiteral("selectedTitle")) != nullptr; }));
    EXPECT_EQ(findIn(settings, QStringLiteral("selectedTitle"))->property("text").toString(),
              QStringLiteral("%1, S/N %2").arg(vna->modelName(), vna->serialNumber()));

    // A caller asks for the external devices page through the window manager.
    QQmlComponent requestComponent(plugin->engine());
    requestComponent.setData(
        "import dud.settings\nSettingsRequest { selectPage: SettingsRequest.ExternalDevices }",
        QUrl(QStringLiteral("qrc:/test/request.qml")));
    std::unique_ptr<QObject> request(requestComponent.create());
    ASSERT_NE(request, nullptr) << requestComponent.errorString().toStdString();
    dud::windows::Framekeeper::instance().show(
        QStringLiteral("settings_window"), {{QStringLiteral("request"), QVariant::fromValue(request.get())}});
    EXPECT_EQ(settings->property("currentIndex").toInt(), 1);
    EXPECT_EQ(settings->property("request").value<QObject*>(), nullptr);
    EXPECT_TRUE(
        waitFor([&] { return page() && page()->objectName() == QStringLiteral("externalDevicesPage"); }));
    settings->close();
}

// While the analyzer is operated remotely the remote-mode bar replaces the quick-area row and the
// rest is disabled; "Return to Local" goes back unless the remote side holds the lock.
TEST_F(MainWindow, RemoteModeBarStandsInWhileOperatedRemotely)
{
    start(QStringLiteral("hb6382"));
    ApplicationSettings& settings = plugin->applicationSettings();
    QQuickItem* bar = item(QStringLiteral("remoteModeStatus"));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(item(QStringLiteral("sidebarMainMenu"))->isEnabled());

    settings.setOperationMode(ApplicationSettings::RemoteWithLock);
    ASSERT_TRUE(waitFor([&] { return bar->isVisible(); }));
    EXPECT_FALSE(item(QStringLiteral("sidebarMainMenu"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("workspaceArea"))->isEnabled());
    EXPECT_EQ(text(QStringLiteral("remoteModeText")),
              QStringLiteral("Remote operation mode enabled. Entire user interface is blocked."));
    QQuickItem* back = item(QStringLiteral("returnToLocalButton"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isEnabled());

    settings.setOperationMode(ApplicationSettings::Remote);
    ASSERT_TRUE(waitFor([&] { return back->isEnabled(); }));
    QMetaObject::invokeMethod(back, "clicked");
    EXPECT_EQ(settings.operationMode(), ApplicationSettings::Local);
    ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }));
    EXPECT_TRUE(item(QStringLiteral("sidebarMainMenu"))->isEnabled());
}

// Pictures follow the clock until the grabber hears of new data; from then on each tick takes a
// picture only when new data came since the previous one, so one slow sweep is never taken twice.
TEST(WindowGrabberPace, PicturesWaitForNewDataOnceTold)
{
    QQuickWindow window;
    window.resize(64, 48);
    window.show();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto* grabber = new WindowGrabber(&window, folder.path(), 10, 100);
    // Up to `count` pictures; exactly that many once no more come.
    const auto waitForCount = [&](int count) {
        QElapsedTimer clock;
        clock.start();
        while (grabber->savedCount() < count && clock.elapsed() < 10000)
            QTest::qWait(5);
        return grabber->savedCount() >= count;
    };
    // On the clock: a loaded machine may let several ticks pass between two looks.
    ASSERT_TRUE(waitForCount(2));

    grabber->newDataShown();
    const int told = grabber->savedCount(); // ticks and this call share the thread
    ASSERT_TRUE(waitForCount(told + 1));
    QTest::qWait(150); // many ticks without new data
    EXPECT_EQ(grabber->savedCount(), told + 1);

    grabber->newDataShown();
    grabber->newDataShown(); // twice before a tick still makes one picture
    ASSERT_TRUE(waitForCount(told + 2));
    QTest::qWait(150);
    EXPECT_EQ(grabber->savedCount(), told + 2);
    EXPECT_TRUE(QFile::exists(grabber->fileName(told + 2)));
    EXPECT_TRUE(QFile::exists(grabber->geometryFileName(told + 2)));
}

// The calibration menu's "Source..." window by its identifier: the quick source-power calibration
// of the active channel, whose loss-table request shows the loss table window on the shared table.
TEST_F(MainWindow, SourcePowerCalibrationWindowAndItsLossTable)
{
    start(QStringLiteral("hb6382"));
    dud::windows::Framekeeper::instance().show(QStringLiteral("calibration_power_wizard_window"));
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("basicPowerCalibration")) != nullptr; }));
    EXPECT_EQ(calibration->title(), QStringLiteral("Quick Source Power Calibration / Channel 1"));
    QObject* quick = calibration->property("basicPowerCalibration").value<QObject*>();
    ASSERT_NE(quick, nullptr);
    ASSERT_TRUE(waitFor([&] { return quick->property("state").toInt() == 1; })) << "initialized when shown";

    plugin->powerCalibrationKeeper()->configuration()->requestEditCompensationTable();
    QQuickWindow* table = nullptr;
    ASSERT_TRUE(waitFor([&] { return (table = shownWindowWith("lossCompensations")) != nullptr; }));
    EXPECT_EQ(table->title(), QStringLiteral("Loss Table"));
    EXPECT_EQ(table->property("lossCompensations").value<QObject*>(),
              plugin->powerCalibrationKeeper()->configuration()->lossCompensations());
    table->close();
    calibration->close();
    EXPECT_TRUE(waitFor([&] { return quick->property("state").toInt() == 0; })) << "hidden, it lets go";
}

// The power sensor's information button of the source-power and of the receiver calibration
// window opens the settings window on its external-devices page, whichever page it showed last.
TEST_F(MainWindow, CalibrationWindowsOpenTheExternalDevicesSettings)
{
    start(QStringLiteral("hb6382"));
    const struct
    {
        const char* windowId;
        const char* property;
        const char* button;
    } cases[] = {
        {"calibration_power_wizard_window", "basicPowerCalibration", "openExternalDevices"},
        {"calibration_receiver_wizard_window", "receiverPowerCalibration", "externalDevicesInfo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowId);
        dud::windows::Framekeeper::instance().show(QString::fromLatin1(c.windowId));
        QQuickWindow* calibration = nullptr;
        ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith(c.property)) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
        // The settings window is not shown yet, or shows another page.
        if (QQuickWindow* settings = shownWindowWith("externalDevicesController")) {
            QMetaObject::invokeMethod(findIn(settings, QStringLiteral("menuEntry0")), "clicked");
            ASSERT_TRUE(waitFor([&] { return settings->property("currentIndex").toInt() == 0; }));
        }
        QQuickItem* button = nullptr;
        ASSERT_TRUE(waitFor([&] { return (button = findIn(calibration, QString::fromLatin1(c.button))); }));
        QMetaObject::invokeMethod(button, "clicked");
        QQuickWindow* settings = nullptr;
        ASSERT_TRUE(waitFor([&] { return (settings = shownWindowWith("externalDevicesController")); }));
        EXPECT_EQ(settings->property("currentIndex").toInt(), 1);
        EXPECT_TRUE(waitFor([&] {
            QObject* loader = settings->property("pageLoader").value<QObject*>();
            QQuickItem* page = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            return page && page->objectName() == QStringLiteral("externalDevicesPage");
        }));
        calibration->close();
    }
}

// The calibration menu's "Characterization..." window is the characterization window on the
// program's controller: shown, the controller is set up; closed, it lets go.
TEST_F(MainWindow, AcmCharacterizationWindowOpensOnTheProgramsController)
{
    start(QStringLiteral("hb6382"));
    dud::windows::Framekeeper::instance().show(
        QStringLiteral("calibration_acm_characterization_wizard_window"));
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(waitFor([&] { return (window = shownWindowWith("acmCharacterization")) != nullptr; }));
    EXPECT_EQ(window->title(), QStringLiteral("ACM Characterization / Channel 1"));
    QObject* controller = window->property("acmCharacterization").value<QObject*>();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller,
              plugin->engine()->rootContext()->contextProperty("_acmCharacterization").value<QObject*>());
    ASSERT_TRUE(waitFor([&] { return controller->property("state").toInt() == 1; }))
        << "initialized when shown";
    EXPECT_NE(controller->property("configuration").value<QObject*>(), nullptr);
    window->close();
    EXPECT_TRUE(waitFor([&] { return controller->property("state").toInt() == 0; })) << "hidden, it lets go";
}

} // namespace
