// The main window of the core plug-in on the simulated analyzer, offscreen: the workspace with
// the channel and its diagram, the side menus, the status bar with the analyzer's values, the
// shortcuts and the "Remote Control" mode.
#include <dud/core/channels/channel.h>
#include <dud/core/channels/channelcollection.h>
#include <dud/core/channels/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traces/diagram.h>
#include <dud/core/traces/diagramcontroller.h>
#include <dud/core/traces/tracecollection.h>
#include <dud/core/traces/tracecontroller.h>
#include <dud/core/traces/tracepalette.h>
#include <dud/core/traces/traceview.h>
#include <dud/core/trigger/sweeptimer.h>
#include <dud/objkit/undomanager.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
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
    const QList<std::pair<const char*, const char*>> menus = {{"channelMenuEntry", "activeChannelSelector"},
                                                              {"triggerMenuEntry", "modeSwitch"},
                                                              {"displayMenuEntry", "displayMenu"},
                                                              {"memoryMenuEntry", nullptr},
                                                              {"timeDomainMenuEntry", "timeDomainMenu"},
                                                              {"markerMenuEntry", nullptr},
                                                              {"searchMenuEntry", nullptr},
                                                              {"mathMenuEntry", nullptr},
                                                              {"limitsMenuEntry", nullptr}};
    QQmlListReference list(sidebar(), "menus");
    for (const auto& [entryName, content] : menus) {
        SCOPED_TRACE(entryName);
        QObject* entryMenu = menu(entryName);
        ASSERT_NE(entryMenu, nullptr);
        int index = -1;
        for (qsizetype i = 0; i < list.count(); ++i) {
            if (list.at(i) == entryMenu)
                index = int(i);
        }
        ASSERT_GE(index, 0);
        QQuickItem* entry = item(QStringLiteral("menuEntry%1").arg(index));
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
    QQmlListReference list(sidebar(), "menus");
    int index = -1;
    for (qsizetype i = 0; i < list.count(); ++i) {
        if (list.at(i) == menu("traceMenuEntry"))
            index = int(i);
    }
    ASSERT_GE(index, 0);
    QMetaObject::invokeMethod(item(QStringLiteral("menuEntry%1").arg(index)), "clicked");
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
    EXPECT_TRUE(ids.contains(QStringLiteral("calibration_kits_window"))) << ids.join(',').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("connectors_library_window"))) << ids.join(',').toStdString();
    plugin->applicationSettings().setWindowContentEnabled(true);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("mainContent")) != nullptr; }));
    EXPECT_EQ(item(QStringLiteral("remoteControlLabel")), nullptr);
}

} // namespace
