// The main window of the core plug-in on the simulated analyzer, offscreen: the workspace with
// the channel and its diagram, the side menus, the status bar with the analyzer's values, the
// shortcuts and the "Remote Control" mode.
#include "fake_client.h"

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/connectortablemodels.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/traceconstants.h>
#include <netcalc/calibration/errorterms.h>
#include <netcalc/network/iabscissa.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/charts/refreshpulse.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracepalette.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/sweeptimer.h>
#include <dud/devices/devicemanager.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <sdk/timescale.h>
#include <dud/devices/sim/simbench.h>
#include <dud/framekeeper/framekeeper.h>
#include <dud/objkit/undomanager.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlListReference>
#include <QQuickItem>
#include <QPointer>
#include <QSignalSpy>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

#include <algorithm>
#include <functional>
#include <memory>

#include <file_size_limit.h>
#include <quickwindow_support.h>
#include <wait_until.h>

#include "calibrationsteps.h"
#include "pluginwindow.h"

namespace {

using namespace dud::core;

class MainWindow : public ::testing::Test, protected dud::core::testing::PluginWindow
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
    // Settings → VNA Devices → Simulation Bench, as the user opens them; `settings` is the settings
    // window once the bench page rests in its place.
    void openSimulationBench(QQuickWindow*& settings)
    {
        const QList<QQuickItem*> buttons = settingsButtons();
        ASSERT_EQ(buttons.size(), 1);
        click(buttons.first());
        ASSERT_TRUE(waitFor([&] { return (settings = shownWindowWith("externalDevicesController")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
        QQuickItem* vnaEntry = nullptr;
        ASSERT_TRUE(waitFor([&] { return (vnaEntry = findIn(settings, QStringLiteral("menuEntry0"))) != nullptr; }));
        click(vnaEntry);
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
    EXPECT_EQ(items(QStringLiteral("traceOverlays")).size(), 1);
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
    // The diagrams are built a few at a time between the window's frames.
    EXPECT_TRUE(waitFor([&] { return items(QStringLiteral("diagramView")).size() == 2; }))
        << items(QStringLiteral("diagramView")).size();
}

// The report's picture of the workspace, taken where the program draws without a display (the
// software scene graph offscreen; OpenGL under the virtual display of the xcb run): the diagram
// shows its grid and its measured trace as on screen.
// The window's content is built between the program's events once the remote server listens:
// the identity is answered meanwhile, and any other command first waits for the content to be
// complete, so that what it changes never reaches views still being made.
TEST_F(MainWindow, RemoteClientsAreAnsweredWhileTheContentIsBuilt)
{
    failOnProgramQmlWarnings = true;
    dud::core::testing::ProgramQmlWarnings::start();
    plugin = std::make_unique<ZadUdoPlugin>();
    QString error;
    ASSERT_TRUE(plugin->initialize({&pool, nullptr},
                                   {{QStringLiteral("model-name"), QStringLiteral("hb6382")},
                                    {QStringLiteral("simulate"), QString()}},
                                   &error))
        << error.toStdString();
    enum LoaderStatus { Ready = 1, Loading = 2 };
    QObject* content = nullptr;
    const auto contentStatus = [&] { return content ? content->property("status").toInt() : 0; };
    ASSERT_TRUE(waitFor([&] {
        for (QObject* root : plugin->engine()->rootObjects())
            content = content ? content : root->findChild<QObject*>(QStringLiteral("mainContentLoader"));
        return contentStatus() == Loading;
    }));
    dud::test::FakeClient client(plugin->automationControl()->commands());
    EXPECT_NE(client.ask("*IDN?").find("hb6382"), std::string::npos);
    EXPECT_EQ(contentStatus(), Loading) << "the identity waits for nothing";
    EXPECT_FALSE(plugin->startupFinished().isFinished());

    // A channel added: the content was complete when the command ran.
    client.send("SYST:PRES;:CALC:PAR:COUN 3");
    EXPECT_EQ(contentStatus(), Ready);
    EXPECT_EQ(client.ask("SYST:ERR?"), "0, \"No error\"");
    ASSERT_TRUE(waitFor([&] { return plugin->startupFinished().isFinished(); }));
    for (QObject* root : plugin->engine()->rootObjects())
        window = window ? window : qobject_cast<QQuickWindow*>(root);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("traceOverlays")).size() == 3; }))
        << items(QStringLiteral("traceOverlays")).size();
}

TEST_F(MainWindow, WorkspacePictureShowsTheGridAndTheTrace)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* chart = item(QStringLiteral("diagramChart"));
    ASSERT_NE(chart, nullptr);
    TraceView* trace = plugin->channelController()->activeChannel()->traceController()->activeTrace();
    ASSERT_NE(trace, nullptr);
    QSignalSpy swept(plugin->channelController()->activeChannel()->measurement(), &Measurement::finished);
    // The trace's points are worked out apart from the sweep and reach the chart at its next
    // refresh: the picture is taken once the chart has been redrawn with measured points.
    QSignalSpy received(trace->chartTrace(), &BaseChartTrace::dataReceived);
    ASSERT_TRUE(waitFor([&] { return chart->width() > 100 && !swept.isEmpty() && !received.isEmpty(); }));
    QSignalSpy redrawn(&Charts::RefreshPulse::instance(), &Charts::RefreshPulse::chartRedrawing);
    ASSERT_TRUE(redrawn.wait(dud::test::scaledWait(30000)));
    QQuickItem* grid = item(QStringLiteral("diagramGrid"));
    ASSERT_NE(grid, nullptr);
    QQuickItem* area = item(QStringLiteral("workspaceArea"));
    ASSERT_NE(area, nullptr);

    const QImage picture = plugin->reportManager()->grabWorkspace();
    ASSERT_FALSE(picture.isNull());
    dud::test::saveScreenshot(window, "mainwindow", "workspace-window");
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/mainwindow";
    picture.save(dir + "/workspace-picture.png");
    const double scale = picture.width() / area->width();
    const QRectF inArea = chart->mapRectToItem(area, chart->boundingRect());
    const QRect chartRect(QPoint(int(inArea.left() * scale), int(inArea.top() * scale)),
                          QPoint(int(inArea.right() * scale) - 1, int(inArea.bottom() * scale) - 1));
    ASSERT_TRUE(picture.rect().contains(chartRect));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
               std::abs(a.blue() - b.blue()) < 24;
    };
    const auto count = [&](QColor colour) {
        int found = 0;
        for (int y = chartRect.top(); y <= chartRect.bottom(); ++y)
            for (int x = chartRect.left(); x <= chartRect.right(); ++x)
                found += near(picture.pixelColor(x, y), colour) ? 1 : 0;
        return found;
    };
    const QColor traceColour = trace->color();
    // The inner lines' colour is half transparent: seen over the chart's background, the colour
    // most of its pixels have.
    QHash<QRgb, int> frequency;
    for (int y = chartRect.top(); y <= chartRect.bottom(); ++y)
        for (int x = chartRect.left(); x <= chartRect.right(); ++x)
            ++frequency[picture.pixel(x, y)];
    QRgb background = 0;
    for (auto it = frequency.cbegin(); it != frequency.cend(); ++it)
        if (it.value() > frequency.value(background))
            background = it.key();
    const QColor line = grid->property("innerGridLinesColor").value<QColor>();
    const QColor under(background);
    const double a = line.alphaF();
    const QColor inner = QColor::fromRgbF(float(a * line.redF() + (1 - a) * under.redF()),
                                          float(a * line.greenF() + (1 - a) * under.greenF()),
                                          float(a * line.blueF() + (1 - a) * under.blueF()));
    // The trace runs across the chart: a pixel of its colour in most columns.
    int columns = 0;
    for (int x = chartRect.left(); x <= chartRect.right(); ++x) {
        for (int y = chartRect.top(); y <= chartRect.bottom(); ++y) {
            if (near(picture.pixelColor(x, y), traceColour)) {
                ++columns;
                break;
            }
        }
    }
    EXPECT_GT(columns, chartRect.width() * 3 / 4) << "of " << chartRect.width() << " columns";
    // Nine inner lines each way, a pixel wide at least.
    EXPECT_GT(count(inner), 9 * (chartRect.width() + chartRect.height()) / 2)
        << inner.name().toStdString() << " over " << under.name().toStdString();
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

// The application font comes from the resources, with its licence beside it.
TEST_F(MainWindow, ApplicationFontIsShippedWithItsLicence)
{
    start(QStringLiteral("hb6382"));
    const QStringList shipped = QDir(QStringLiteral(":/resources/fonts/roboto")).entryList(QDir::Files);
    for (const char* file : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Italic.ttf",
                             "copyright", "LICENSE-Apache-2.0"})
        EXPECT_TRUE(shipped.contains(QLatin1String(file))) << file;
    EXPECT_EQ(QGuiApplication::font().family(), QStringLiteral("Roboto"));
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Roboto"));
}

// The trace colours follow the theme shown: the light palette on the light theme, the dark one on
// the dark theme, for the traces there and those added later.
TEST_F(MainWindow, TracePaletteFollowsTheTheme)
{
    start(QStringLiteral("hb6382"));
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    ASSERT_NE(traces->activeTrace(), nullptr);
    TraceView* first = traces->activeTrace();
    ApplicationSettings& settings = plugin->applicationSettings();
    const struct
    {
        apptheme::Theme theme;
        const char* firstColor;
        const char* secondColor;
    } themes[] = {
        {apptheme::Theme::Light, "#459CCF", "#4ECC00"},
        {apptheme::Theme::Dark, "#FFFF00", "#00FFFF"},
        {apptheme::Theme::Light, "#459CCF", "#4ECC00"},
    };
    for (const auto& row : themes) {
        SCOPED_TRACE(row.firstColor);
        settings.setTheme(row.theme);
        ASSERT_EQ(settings.darkThemeEnabled(), row.theme == apptheme::Theme::Dark);
        EXPECT_EQ(first->palette()->color(), QColor(row.firstColor));
        EXPECT_EQ(first->chartTrace()->color(), QColor(row.firstColor)) << "the drawn colour";
        if (traces->traces()->size() < 2) {
            traces->addTrace();
            ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 2; }));
        }
        TraceView* second = (*traces->traces())[1];
        EXPECT_EQ(second->palette()->color(), QColor(row.secondColor));
    }
}

// A hidden trace takes its failure points along; shown again, both are drawn again.
TEST_F(MainWindow, HidingATraceHidesItsFailurePoints)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* chart = item(QStringLiteral("diagramChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(waitFor([&] { return chart->property("drawnTraceCount").toInt() == 2; }));
    TraceView* trace = plugin->channelController()->activeChannel()->traceController()->activeTrace();
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(TraceViewTests::of(trace), nullptr);
    FailurePointsTrace* failures = TraceViewTests::of(trace)->failureChartTrace();
    ASSERT_TRUE(failures->isVisible());

    openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
    QQuickItem* visibleSwitch = item(QStringLiteral("visibleSwitch"));
    ASSERT_NE(visibleSwitch, nullptr);
    for (const bool visible : {false, true, false, true}) {
        SCOPED_TRACE(visible);
        click(visibleSwitch);
        ASSERT_TRUE(waitFor([&] { return trace->visible() == visible; }));
        EXPECT_EQ(trace->chartTrace()->isVisible(), visible);
        EXPECT_EQ(failures->isVisible(), visible);
    }
    // Hiding only the data hides the failure points as well.
    trace->setDataVisible(false);
    EXPECT_FALSE(failures->isVisible());
    trace->setDataVisible(true);
    EXPECT_TRUE(failures->isVisible());
}

// The labels of the corrections in force on the traces of the main window's channel: the
// calibration corrector on the S-parameter traces of its ports, the power corrector of a trace's
// source port, the receiver corrector on the receiver traces of its port; none of them while the
// channel's user correction is off, and all of them back when it is on again.
TEST_F(MainWindow, TraceLabelsFollowTheCorrectionsInForce)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    auto* measurement = qobject_cast<RatioMeasurement*>(channel->measurement());
    ASSERT_NE(measurement, nullptr);
    TraceController* traces = channel->traceController();
    traces->removeAllTraces();
    const TraceConfiguration configurations[] = {
        {constants::scatteringTrace(), {0, 0}},        {constants::scatteringTrace(), {1, 0}},
        {constants::scatteringTrace(), {1, 1}},        {constants::testReceiverTrace(), {0, 0}},
        {constants::testReceiverTrace(), {1, 1}},      {constants::referenceReceiverTrace(), {0, 0}},
    };
    for (const TraceConfiguration& configuration : configurations)
        traces->addTrace(configuration);
    ASSERT_TRUE(waitFor([&] { return traces->traces()->size() == 6; }));
    const auto view = [&](int row) { return (*traces->traces())[row]; };
    const auto labels = [&](QString (TraceView::*get)() const) {
        QStringList all;
        for (int row = 0; row < traces->traces()->size(); ++row)
            all << (view(row)->*get)();
        return all;
    };
    const auto termLabels = [&] { return labels(&TraceView::appliedTermCorrector); };
    const auto powerLabels = [&] { return labels(&TraceView::appliedPowerCorrectionLabel); };
    const auto receiverLabels = [&] { return labels(&TraceView::appliedReceiverCorrectionLabel); };
    const QStringList none(6);
    EXPECT_EQ(termLabels(), none);
    EXPECT_EQ(powerLabels(), none);
    EXPECT_EQ(receiverLabels(), none);

    // The calibration corrector in force, by its type, on the S-parameter traces it corrects.
    CorrectionManager* corrections = measurement->correctionManager();
    const auto correctorOf = [&](dud::vna::CorrectorType type, std::vector<int> ports) {
        CorrectorBuilder& builder = corrections->correctorBuilder();
        builder.setType(type);
        builder.setPorts(std::move(ports));
        dud::vna::ErrorTerms& terms = builder.terms();
        const int points = corrections->frequencies()->size();
        const dud::vna::ErrorTerms::TermList one(points, {1, 0}), small(points, {0.01, 0.02});
        for (int p = 0; p < corrections->portCount(); ++p) {
            terms.setEdTerm(p, small);
            terms.setEsTerm(p, small);
            terms.setErTerm(p, one);
            for (int q = 0; q < corrections->portCount(); ++q) {
                terms.setEtTerm(p, q, one);
                terms.setElTerm(p, q, small);
            }
        }
        return builder.build();
    };
    const struct
    {
        dud::vna::CorrectorType type;
        std::vector<int> ports;
        const char* label;
        QStringList expected; // S11, S21, S22; receiver traces never carry it
    } correctors[] = {
        {dud::vna::CorrectorType::FullOnePort, {0}, "F1", {"F1", "", ""}},
        {dud::vna::CorrectorType::FullTwoPort, {0, 1}, "F2", {"F2", "F2", "F2"}},
        {dud::vna::CorrectorType::ResponseShort, {0}, "RS", {"RS", "", ""}},
        {dud::vna::CorrectorType::ResponseOpen, {1}, "RO", {"", "", "RO"}},
        {dud::vna::CorrectorType::ResponseThru, {0, 1}, "RT", {}},
        {dud::vna::CorrectorType::EnhancedResponse, {0, 1}, "OP", {}},
        {dud::vna::CorrectorType::ResponseOpenShort, {0}, "ROS", {"ROS", "", ""}},
    };
    for (const auto& row : correctors) {
        SCOPED_TRACE(row.label);
        corrections->clearCorrectors();
        std::unique_ptr<ICorrector> corrector = correctorOf(row.type, row.ports);
        ASSERT_NE(corrector, nullptr);
        corrections->appendCorrector(std::move(corrector), true);
        QStringList expected = row.expected;
        if (expected.isEmpty()) {
            // Which S-parameters a transmission corrector covers is the corrector's own matter; the
            // transmission S21 is one of them.
            for (int r = 0; r < 3; ++r) {
                const auto* measured = dynamic_cast<const MeasuringTraceBase*>(view(r)->dataTrace());
                expected << (corrections->activeCorrectorForPorts(measured->ports()) ? row.label : "");
            }
            EXPECT_EQ(expected.at(1), QLatin1String(row.label));
        }
        expected << "" << "" << "";
        EXPECT_EQ(termLabels(), expected);
        // User correction off: no label; on: the same labels again.
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on);
            QFuture<void> done = measurement->requestEnableUserCorrection(on);
            ASSERT_TRUE(waitFor([&] { return done.isFinished(); }));
            ASSERT_TRUE(waitFor([&] { return measurement->isUserCorrectionEnabled() == on; }));
            EXPECT_EQ(termLabels(), on ? expected : none);
        }
    }
    corrections->clearCorrectors();
    EXPECT_EQ(termLabels(), none);

    // A power corrector of port 1 over every sweep point: "PC" on the traces port 1 drives.
    QList<double> abscissa;
    for (int i = 0; i < measurement->stimulusKeeper()->abscissa()->size(); ++i)
        abscissa << measurement->stimulusKeeper()->abscissa()->at(i);
    ASSERT_FALSE(abscissa.isEmpty());
    QList<PowerCorrectionPoint> powerTable;
    for (double x : abscissa)
        powerTable.append({x, 0.5});
    PowerCorrectionManager* powers = measurement->powerCorrectionManager();
    const QUuid power = powers->appendPowerCorrector({{0, powerTable}}, CorrectionAxisType::FrequencyAxis,
                                                     QString(), QString(), false);
    ASSERT_FALSE(power.isNull());
    powers->setPowerCorrectorEnabled(power, true);
    const QStringList powerExpected{"PC", "PC", "", "PC", "", "PC"};
    ASSERT_TRUE(waitFor([&] { return powerLabels() == powerExpected; })) << powerLabels().join('|').toStdString();

    // A receiver corrector of the test receiver of port 1: "RC" on that receiver's trace only.
    ReceiverCorrectionManager* receivers = measurement->receiverCorrectionManager();
    ReceiverCorrectionTable receiverTable{abscissa, QList<std::complex<double>>(abscissa.size(), {2, 0})};
    const QUuid receiver = receivers->appendReceiverCorrectorRecord(
        {}, {{0, receiverTable}}, CorrectionAxisType::FrequencyAxis, QString(), QString(), QStringLiteral("T1"),
        false);
    ASSERT_FALSE(receiver.isNull());
    receivers->setReceiverCorrectorEnabled(receiver, true);
    const QStringList receiverExpected{"", "", "", "RC", "", ""};
    ASSERT_TRUE(waitFor([&] { return receiverLabels() == receiverExpected; }))
        << receiverLabels().join('|').toStdString();

    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        QFuture<void> done = measurement->requestEnableUserCorrection(on);
        ASSERT_TRUE(waitFor([&] { return done.isFinished(); }));
        ASSERT_TRUE(waitFor([&] { return powerLabels() == (on ? powerExpected : none); }))
            << powerLabels().join('|').toStdString();
        ASSERT_TRUE(waitFor([&] { return receiverLabels() == (on ? receiverExpected : none); }))
            << receiverLabels().join('|').toStdString();
        for (int row = 0; row < 6; ++row) {
            EXPECT_EQ(view(row)->functionFlags().testFlag(TraceView::FunctionFlag::PowerCorrectionApplied),
                      on && !powerExpected.at(row).isEmpty());
            EXPECT_EQ(view(row)->functionFlags().testFlag(TraceView::FunctionFlag::ReceiverCorrectionApplied),
                      on && !receiverExpected.at(row).isEmpty());
        }
    }
    // Switching the receiver corrector off takes its label away.
    receivers->setReceiverCorrectorEnabled(receiver, false);
    ASSERT_TRUE(waitFor([&] { return receiverLabels() == none; }));
}

// The bell of the status bar opens the notification center's panel: the user reads each
// notification there, newest first, presses its action, activates it, dismisses it, and clears
// every dismissible one at once.
TEST_F(MainWindow, NotificationBellOpensTheNotificationCenterPanel)
{
    using namespace dud::core::notifications;
    start(QStringLiteral("hb6382"));
    NotificationCenter* center = plugin->notificationCenter();
    ASSERT_NE(center, nullptr);
    // What the program posts of its own (its analyzer, for one) may come and go beside these.
    const auto removeAll = [&] {
        while (center->count() > 0)
            center->remove(center->model()->index(0, 0).data(Qt::UserRole + 1).toString());
    };
    removeAll();

    int acted = 0;
    int activated = 0;
    Notification fixed;
    fixed.id = QStringLiteral("fixed");
    fixed.severity = Severity::Error;
    fixed.title = QStringLiteral("Corrections not loaded");
    // Longer than one line of the card: it is shown whole, never cut.
    fixed.message = QStringLiteral("The factory corrections of the analyzer could not be read: the connection is "
                                   "lost: the analyzer left the USB bus while its memory was read, so the "
                                   "measurements go on without them until it is connected again.");
    fixed.dismissible = false;
    Notification withAction;
    withAction.id = QStringLiteral("action");
    withAction.severity = Severity::Warning;
    withAction.title = QStringLiteral("New device found");
    withAction.message = QStringLiteral("hb6382 #1");
    withAction.actions.push_back({QStringLiteral("select"), QStringLiteral("Select"), [&] { ++acted; }});
    Notification activatable;
    activatable.id = QStringLiteral("activatable");
    activatable.title = QStringLiteral("Export succeeded");
    activatable.onActivate = [&] { ++activated; };
    for (const Notification& notification : {fixed, withAction, activatable})
        center->post(notification);

    QQuickItem* bell = item(QStringLiteral("notificationBell"));
    ASSERT_NE(bell, nullptr);
    EXPECT_EQ(bell->property("count").toInt(), center->count());
    EXPECT_GE(center->count(), 3);
    EXPECT_EQ(bell->property("highestSeverity").toInt(), 2);
    auto* panel = bell->property("panel").value<QObject*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->property("visible").toBool());
    const auto openPanel = [&] {
        if (!panel->property("opened").toBool())
            click(bell);
        ASSERT_TRUE(waitFor([&] { return panel->property("opened").toBool(); }));
    };
    const auto inPanel = [&](const QString& name) {
        QList<QQuickItem*> found;
        collect(panel->property("contentItem").value<QQuickItem*>(), name, found);
        found.removeIf([](QQuickItem* at) { return !at->isVisible(); });
        return found;
    };
    const auto cardOf = [&](const QString& id) -> QQuickItem* {
        for (QQuickItem* card : inPanel(QStringLiteral("notificationCard"))) {
            if (card->property("notificationId").toString() == id)
                return card;
        }
        return nullptr;
    };
    const auto inCard = [&](const QString& id, const QString& name) -> QQuickItem* {
        QList<QQuickItem*> found;
        collect(cardOf(id), name, found);
        found.removeIf([](QQuickItem* at) { return !at->isVisible(); });
        return found.isEmpty() ? nullptr : found.first();
    };

    // Read: newest first, each with its title, message and dismiss button when it may be dismissed.
    openPanel();
    ASSERT_TRUE(waitFor([&] {
        return cardOf(QStringLiteral("fixed")) && cardOf(QStringLiteral("action")) &&
               cardOf(QStringLiteral("activatable"));
    }));
    QList<QQuickItem*> cards{cardOf(QStringLiteral("activatable")), cardOf(QStringLiteral("action")),
                             cardOf(QStringLiteral("fixed"))};
    std::sort(cards.begin(), cards.end(), [&](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    const struct
    {
        const char* id;
        const char* title;
        bool dismissible;
    } shown[] = {{"activatable", "Export succeeded", true},
                 {"action", "New device found", true},
                 {"fixed", "Corrections not loaded", false}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(shown[row].id);
        EXPECT_EQ(cards.at(row)->property("notificationId").toString(), QLatin1String(shown[row].id));
        QQuickItem* title = inCard(QLatin1String(shown[row].id), QStringLiteral("notificationTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), QLatin1String(shown[row].title));
        EXPECT_EQ(inCard(QLatin1String(shown[row].id), QStringLiteral("dismissNotificationButton")) != nullptr,
                  shown[row].dismissible);
        QQuickItem* time = inCard(QLatin1String(shown[row].id), QStringLiteral("notificationTime"));
        ASSERT_NE(time, nullptr);
        EXPECT_FALSE(time->property("text").toString().isEmpty());
    }
    QQuickItem* message = inCard(QStringLiteral("fixed"), QStringLiteral("notificationMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), fixed.message);
    EXPECT_GT(message->property("lineCount").toInt(), 2);
    EXPECT_FALSE(message->property("truncated").toBool());
    {
        const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
        QDir().mkpath(artifacts);
        window->grabWindow().save(artifacts + "/notification-panel.png");
    }

    // Act: the action's button runs its callback, the notification stays, the panel steps aside.
    QQuickItem* select = inCard(QStringLiteral("action"), QStringLiteral("notificationAction_select"));
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->property("text").toString(), QStringLiteral("Select"));
    click(select);
    EXPECT_EQ(acted, 1);
    EXPECT_TRUE(center->contains(QStringLiteral("action")));
    ASSERT_TRUE(waitFor([&] { return !panel->property("visible").toBool(); }));

    // Activate: a click on the card runs its activation.
    openPanel();
    QQuickItem* activation = inCard(QStringLiteral("activatable"), QStringLiteral("notificationActivation"));
    ASSERT_NE(activation, nullptr);
    click(activation);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(acted, 1);
    ASSERT_TRUE(waitFor([&] { return !panel->property("visible").toBool(); }));

    // Dismiss one: it leaves the list and the bell's count.
    openPanel();
    click(inCard(QStringLiteral("action"), QStringLiteral("dismissNotificationButton")));
    ASSERT_TRUE(waitFor([&] { return !center->contains(QStringLiteral("action")); }));
    EXPECT_EQ(bell->property("count").toInt(), center->count());
    ASSERT_TRUE(waitFor([&] { return cardOf(QStringLiteral("action")) == nullptr; }));
    EXPECT_NE(cardOf(QStringLiteral("activatable")), nullptr);
    EXPECT_EQ(acted, 1) << "dismissing runs no action";

    // Clear all: what may be dismissed goes, the fixed one stays.
    QList<QQuickItem*> clear = inPanel(QStringLiteral("clearNotificationsButton"));
    ASSERT_EQ(clear.size(), 1);
    click(clear.first());
    ASSERT_TRUE(waitFor([&] { return !center->hasDismissible(); }));
    EXPECT_TRUE(center->contains(QStringLiteral("fixed")));
    EXPECT_FALSE(center->contains(QStringLiteral("activatable")));
    ASSERT_TRUE(waitFor([&] { return inPanel(QStringLiteral("clearNotificationsButton")).isEmpty(); }));
    EXPECT_NE(cardOf(QStringLiteral("fixed")), nullptr);
    EXPECT_EQ(inPanel(QStringLiteral("notificationCard")).size(), center->count());

    // Empty: the panel says so, the bell shows no badge.
    removeAll();
    ASSERT_TRUE(waitFor([&] { return inPanel(QStringLiteral("noNotificationsLabel")).size() == 1; }));
    EXPECT_EQ(bell->property("count").toInt(), 0);
    click(bell);
    ASSERT_TRUE(waitFor([&] { return !panel->property("visible").toBool(); }));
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
    ASSERT_TRUE(waitFor([&] { return !csv->isVisible(); }));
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
    std::unique_ptr<QObject> popup = allocationPopup(diagrams);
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

    // Many diagrams, back to one and to many more: each split ends with every diagram built and
    // laid out in the window, and none of the earlier ones left.
    const auto shown = [&] {
        int laidOut = 0;
        for (QQuickItem* frame : items(QStringLiteral("diagramFrame")))
            laidOut += frame->property("built").toBool() && frame->isVisible() && frame->width() > 0 &&
                               frame->height() > 0
                           ? 1
                           : 0;
        return laidOut;
    };
    for (const int split : {16, 1, 64, 3}) {
        SCOPED_TRACE(split);
        QMetaObject::invokeMethod(count, "valueModified", Q_ARG(double, split));
        EXPECT_EQ(diagrams->diagrams()->size(), split);
        EXPECT_TRUE(waitFor(
            [&] {
                return shown() == split && items(QStringLiteral("diagramFrame")).size() == split &&
                       items(QStringLiteral("diagramView")).size() == split;
            },
            120000))
            << shown() << " of " << items(QStringLiteral("diagramFrame")).size() << " diagrams laid out, "
            << items(QStringLiteral("diagramView")).size() << " charts";
    }
}

// Sixty-four diagrams asked for in the allocation popup, as the user does: each shows its chart
// drawing its trace, a click on each makes its diagram and trace the active ones, and the bar's
// button adds no more. Going back to
// three leaves the first three diagrams, the first holding the traces of the others, each trace
// drawn in one chart.
TEST_F(MainWindow, EachOfSixtyFourDiagramsShowsItsChart)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    DiagramController* diagrams = channel->diagramController();
    std::unique_ptr<QObject> popup = allocationPopup(diagrams);
    auto* popupWindow = qobject_cast<QQuickWindow*>(popup.get());
    ASSERT_NE(popupWindow, nullptr);
    QList<QQuickItem*> spinBoxes;
    collect(popupWindow->contentItem(), QStringLiteral("diagramCountSpinBox"), spinBoxes);
    ASSERT_EQ(spinBoxes.size(), 1);
    QQuickItem* count = spinBoxes.first();

    // The chart inside a frame, once it shows the diagram's traces with room to see them.
    const auto chartOf = [](QQuickItem* frame) -> QQuickItem* {
        QList<QQuickItem*> found;
        collect(frame, QStringLiteral("diagramChart"), found);
        return found.size() == 1 ? found.first() : nullptr;
    };
    const auto shows = [&](QQuickItem* frame) {
        auto* diagram = frame->property("diagram").value<Diagram*>();
        QQuickItem* chart = chartOf(frame);
        return diagram && frame->property("built").toBool() && chart && chart->isVisible() &&
               chart->width() >= 16 && chart->height() >= 16 &&
               chart->property("traceViews").toList().size() == diagram->traces()->size() &&
               chart->property("drawnTraceCount").toInt() >= diagram->traces()->size();
    };
    const auto allShown = [&](int wanted) {
        const QList<QQuickItem*> frames = items(QStringLiteral("diagramFrame"));
        return frames.size() == wanted && std::all_of(frames.begin(), frames.end(), shows);
    };

    QMetaObject::invokeMethod(count, "valueModified", Q_ARG(double, 64));
    ASSERT_EQ(diagrams->diagrams()->size(), 64);
    ASSERT_EQ(channel->traces()->size(), 64);
    const auto showing = [&] {
        const QList<QQuickItem*> frames = items(QStringLiteral("diagramFrame"));
        return std::count_if(frames.begin(), frames.end(), shows);
    };
    ASSERT_TRUE(waitFor([&] { return allShown(64); }, 120000)) << showing() << " of 64 diagrams show their chart";
    // No more can be added: the bar's button is off.
    QQuickItem* add = item(QStringLiteral("addDiagramBarButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->isEnabled());
    QList<Diagram*> before;
    for (Diagram* diagram : *diagrams->diagrams())
        before << diagram;
    QSet<Diagram*> clicked;
    for (QQuickItem* frame : items(QStringLiteral("diagramFrame"))) {
        auto* diagram = frame->property("diagram").value<Diagram*>();
        ASSERT_EQ(diagram->traces()->size(), 1);
        ASSERT_NO_FATAL_FAILURE(click(chartOf(frame)));
        ASSERT_TRUE(waitFor([&] { return diagrams->activeDiagram() == diagram; }))
            << "diagram " << before.indexOf(diagram) + 1;
        EXPECT_EQ(channel->traceController()->activeTrace(), (*diagram->traces())[0]);
        clicked << diagram;
    }
    EXPECT_EQ(clicked.size(), 64);

    QMetaObject::invokeMethod(count, "valueModified", Q_ARG(double, 3));
    ASSERT_EQ(diagrams->diagrams()->size(), 3);
    ASSERT_TRUE(waitFor([&] { return allShown(3); }, 60000)) << showing() << " of 3 diagrams show their chart";
    QList<Diagram*> framed;
    for (QQuickItem* frame : items(QStringLiteral("diagramFrame")))
        framed << frame->property("diagram").value<Diagram*>();
    EXPECT_EQ(framed, before.mid(0, 3));
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ((*diagrams->diagrams())[0]->traces()->size(), 62);
    EXPECT_EQ((*diagrams->diagrams())[1]->traces()->size(), 1);
    EXPECT_EQ((*diagrams->diagrams())[2]->traces()->size(), 1);
    for (int row = 0; row < channel->traces()->size(); ++row) {
        TraceView* trace = (*channel->traces())[row];
        EXPECT_EQ(std::count_if(diagrams->diagrams()->begin(), diagrams->diagrams()->end(),
                                [&](const Diagram* diagram) { return diagram->holds(trace); }),
                  1)
            << "trace " << row + 1;
    }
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

// A response thru on an analyzer whose only source with a reference receiver is its first port,
// with the calibration's first port cabled to analyzer port 2: the "Source Port" box offers the
// ports that can source and shows, and chooses, the port the calibration measures from.
TEST_F(MainWindow, ResponseThruSourcePortBoxShowsThePortItMeasuresFrom)
{
    start(QStringLiteral("gok3168"));
    openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
    click(item(QStringLiteral("kitWizard")));
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("calibrationKeeper")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
    auto* keeper = qobject_cast<BasicCalibrationKeeper*>(calibration->property("calibrationKeeper").value<QObject*>());
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(waitFor([&] { return keeper->calibration() != nullptr; }));
    BasicCalibration* guided = keeper->calibration();
    const auto shown = [&](const QString& name) -> QQuickItem* {
        QQuickItem* found = nullptr;
        waitFor([&] {
            found = findIn(calibration, name);
            return found && found->isVisible() && found->isEnabled() && found->width() > 0;
        });
        return found;
    };
    click(shown(QStringLiteral("portCount2")));
    ASSERT_TRUE(waitFor([&] { return guided->portPresetModel()->selectedPortCount() == 2; }));
    // The first calibration port on analyzer port 2, the second on analyzer port 1.
    QList<QQuickItem*> portChoices;
    collect(calibration->contentItem(), QStringLiteral("portChoice"), portChoices);
    ASSERT_GE(portChoices.size(), 2);
    QMetaObject::invokeMethod(portChoices[0], "activated", Q_ARG(int, 1));
    QMetaObject::invokeMethod(portChoices[1], "activated", Q_ARG(int, 0));
    QMetaObject::invokeMethod(guided, "setCalibrationType", Q_ARG(int, static_cast<int>(CalibrationType::ResponseThru)));
    TransmissionNormalizationCalibrationProcess* process = nullptr;
    // The step's source, which the calibration measures from.
    const auto measuredSource = [&] {
        auto* step = process && process->steps()->size() > 0
                         ? qobject_cast<OnePathCalibrationStep*>(process->steps()->at(0)) : nullptr;
        return step ? step->sourcePort().index : -1;
    };
    // The calibration starts on its first port as the source: analyzer port 2.
    ASSERT_TRUE(waitFor([&] {
        process = qobject_cast<TransmissionNormalizationCalibrationProcess*>(guided->currentCalibration());
        return process && measuredSource() == 1;
    })) << guided->errorMessage().toStdString() << " source " << measuredSource();
    EXPECT_EQ(process->ports(), QList<int>({0})) << "only analyzer port 1 has a reference receiver";
    QQuickItem* box = shown(QStringLiteral("sourcePortChoice"));
    ASSERT_NE(box, nullptr);
    // The box shows the port it measures from, or none when that port is not in its list.
    const auto boxAgrees = [&] {
        const int row = box->property("currentIndex").toInt();
        const int source = measuredSource();
        return process->ports().contains(source) ? row == process->ports().indexOf(source) : row == -1;
    };
    EXPECT_TRUE(waitFor(boxAgrees)) << "box row " << box->property("currentIndex").toInt() << ", source "
                                    << measuredSource();
    // Choosing "Port 1" measures from analyzer port 1 into analyzer port 2.
    EXPECT_EQ(box->property("count").toInt(), 1);
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0));
    ASSERT_TRUE(waitFor([&] { return measuredSource() == 0; })) << measuredSource();
    auto* step = qobject_cast<OnePathCalibrationStep*>(process->steps()->at(0));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->receiverPort().index, 1);
    EXPECT_TRUE(waitFor([&] { return box->property("displayText").toString() == QStringLiteral("Port 1"); }));
    EXPECT_TRUE(boxAgrees());
    const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
    QDir().mkpath(artifacts);
    calibration->grabWindow().save(artifacts + "/response-thru-source-port.png");
    calibration->close();
}

// The standard editor of the kit library on a kit of the user: a waveguide short and thru show
// their waveguide's "Width" and "Height" and edit them, a waveguide load is drawn and labelled as
// a waveguide termination, and a loaded data file's range and points are fields of their own.
TEST_F(MainWindow, StandardEditorShowsWaveguidesAndDataAsTheyAre)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    dud::windows::Framekeeper::instance().show(QStringLiteral("calibration_kits_window"));
    QQuickWindow* kits = nullptr;
    ASSERT_TRUE(waitFor([&] { return (kits = shownWindowWith("kitsLibrary")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(kits));
    auto* library = qobject_cast<CalibrationKitLibrary*>(kits->property("kitsLibrary").value<QObject*>());
    ASSERT_NE(library, nullptr);
    CalibrationKitDecorator* kit = library->addKit();
    ASSERT_NE(kit, nullptr);
    QMetaObject::invokeMethod(kits, "openKit", Q_ARG(QVariant, QVariant::fromValue<QObject*>(kit)),
                              Q_ARG(QVariant, false));
    const auto shown = [&](const QString& name) -> QQuickItem* {
        QQuickItem* found = nullptr;
        waitFor([&] {
            found = nullptr;
            for (QQuickItem* candidate : [&] { QList<QQuickItem*> all; collect(kits->contentItem(), name, all); return all; }())
                // Shown, and within the window: a page that slides in is not yet.
                if (candidate->isVisible() && candidate->width() > 0
                    && kits->contentItem()->contains(candidate->mapToScene(
                           QPointF(candidate->width() / 2, candidate->height() / 2))))
                    found = candidate;
            return found != nullptr;
        }, 5000);
        return found;
    };
    // The kit's page has slid in (the pages take no input while they move).
    QObject* stack = kits->property("stack").value<QObject*>();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool(); }));
    click(shown(QStringLiteral("kitPageAdd")));
    QQuickItem* editor = shown(QStringLiteral("standardEditor"));
    ASSERT_NE(editor, nullptr);
    auto* view = qobject_cast<StandardView*>(editor->property("standard").value<QObject*>());
    ASSERT_NE(view, nullptr);
    // Chooses the standard's type and then the first waveguide connector the editor offers.
    const auto waveguideOf = [&](int type) -> IConnectorSpecification* {
        QMetaObject::invokeMethod(shown(QStringLiteral("standardType")), "activated", Q_ARG(int, type));
        EXPECT_TRUE(waitFor([&] { return static_cast<int>(view->standardType()) == type && view->standard(); }));
        ConnectorsMediaProxyModel* offered = view->supportedConnectors();
        for (int row = 0; row < offered->rowCount(); ++row) {
            auto* wrapper = offered->at(row).value<ConnectorWrapper*>();
            if (wrapper && wrapper->connector()->media() == ConnectorEnums::MediaType::Waveguide) {
                QList<QQuickItem*> boxes;
                collect(editor, QStringLiteral("connectorType"), boxes);
                EXPECT_FALSE(boxes.isEmpty());
                if (!boxes.isEmpty())
                    QMetaObject::invokeMethod(boxes.first(), "activated", Q_ARG(int, row));
                return wrapper->connector();
            }
        }
        ADD_FAILURE() << "no waveguide offered for type " << type;
        return nullptr;
    };
    const auto fieldText = [&](const QString& row) {
        QQuickItem* at = shown(row);
        QList<QQuickItem*> fields;
        collect(at, QStringLiteral("field_") + at->property("label").toString(), fields);
        return fields.isEmpty() ? QString() : fields.first()->property("text").toString();
    };
    const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
    QDir().mkpath(artifacts);

    // A short on a waveguide: its width and height, in metres, edit the standard's connector.
    IConnectorSpecification* offered = waveguideOf(static_cast<int>(StandardViewEnums::StandardType::Short));
    ASSERT_NE(offered, nullptr);
    auto* shortStandard = qobject_cast<ShortStandard*>(view->standard());
    ASSERT_NE(shortStandard, nullptr);
    ASSERT_TRUE(waitFor([&] { return shortStandard->connector()->specification()->media() == ConnectorEnums::MediaType::Waveguide; }));
    auto* guide = qobject_cast<WaveguideConnectorSpecification*>(shortStandard->connector()->specification());
    ASSERT_NE(guide, nullptr);
    ASSERT_NE(shown(QStringLiteral("waveguideWidth")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("waveguideWidth")).toDouble(), guide->width());
    EXPECT_EQ(fieldText(QStringLiteral("waveguideHeight")).toDouble(), guide->height());
    QList<QQuickItem*> widthFields;
    collect(shown(QStringLiteral("waveguideWidth")), QStringLiteral("field_Width"), widthFields);
    ASSERT_FALSE(widthFields.isEmpty());
    click(widthFields.first());
    QTest::keySequence(kits, QKeySequence::SelectAll);
    for (const char c : std::string("0.0254"))
        QTest::keyClick(kits, c);
    QTest::keyClick(kits, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return std::abs(guide->width() - 0.0254) < 1e-12; })) << guide->width();
    EXPECT_EQ(shown(QStringLiteral("schemeOffset")) != nullptr, true);
    kits->grabWindow().save(artifacts + "/standard-editor-waveguide-short.png");

    // A thru on a waveguide: the size of its waveguide.
    ASSERT_NE(waveguideOf(static_cast<int>(StandardViewEnums::StandardType::Thru)), nullptr);
    auto* thru = qobject_cast<ThruStandard*>(view->standard());
    ASSERT_NE(thru, nullptr);
    ASSERT_TRUE(waitFor([&] { return thru->connectorSpecification()->media() == ConnectorEnums::MediaType::Waveguide; }));
    auto* thruGuide = qobject_cast<WaveguideConnectorSpecification*>(thru->connectorSpecification());
    ASSERT_NE(thruGuide, nullptr);
    ASSERT_NE(shown(QStringLiteral("waveguideHeight")), nullptr);
    EXPECT_TRUE(waitFor([&] { return fieldText(QStringLiteral("waveguideHeight")).toDouble() == thruGuide->height(); }));

    // A matched load on a waveguide is drawn as a waveguide termination from the waveguide's
    // lowest frequency.
    IConnectorSpecification* loadGuide = waveguideOf(static_cast<int>(StandardViewEnums::StandardType::Load));
    ASSERT_NE(loadGuide, nullptr);
    QQuickItem* element = shown(QStringLiteral("schemeElement"));
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(waitFor([&] { return element->property("text").toString() == QStringLiteral("Waveguide\nTermination"); }))
        << element->property("text").toString().toStdString();
    QQuickItem* offset = shown(QStringLiteral("schemeOffsetValue"));
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(offset->property("text").toString().startsWith(QStringLiteral("F<sub>C</sub> = ")))
        << offset->property("text").toString().toStdString();
    kits->grabWindow().save(artifacts + "/standard-editor-waveguide-load.png");

    // A data-based open with a file loaded: its range and its points.
    QMetaObject::invokeMethod(shown(QStringLiteral("standardType")), "activated",
                              Q_ARG(int, static_cast<int>(StandardViewEnums::StandardType::Open)));
    ASSERT_TRUE(waitFor([&] { return view->standardType() == StandardViewEnums::StandardType::Open; }));
    QQuickItem* definition = shown(QStringLiteral("standardDefinition"));
    ASSERT_NE(definition, nullptr);
    QMetaObject::invokeMethod(definition, "activated",
                              Q_ARG(int, view->supportedDefinitions().indexOf(StandardViewEnums::DefinitionType::DataBased)));
    ASSERT_TRUE(waitFor([&] { return view->definitionType() == StandardViewEnums::DefinitionType::DataBased; }));
    const QString file = folder.filePath(QStringLiteral("open.s1p"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
        out.write("# HZ S RI R 50\n1000000 1 0\n2000000 0.9 0.1\n3000000 0.8 0.2\n");
    }
    StandardTouchstoneHelper helper;
    helper.read(view->standard(), file);
    ASSERT_NE(shown(QStringLiteral("dataPoints")), nullptr);
    EXPECT_EQ(fieldText(QStringLiteral("dataMinimumFrequency")).toDouble(), 1e6);
    EXPECT_EQ(fieldText(QStringLiteral("dataMaximumFrequency")).toDouble(), 3e6);
    EXPECT_EQ(fieldText(QStringLiteral("dataPoints")).toInt(), 3);
    kits->grabWindow().save(artifacts + "/standard-editor-data.png");
    library->removeKit(kit);
    kits->close();
}

// The side menu's "Settings" button opens the settings window; its device pages work on the
// device selector and the external devices, and a page request opens it on a device page.
TEST_F(MainWindow, SettingsWindowOpensWithItsDevicePages)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NE(item(QStringLiteral("menuFooter")), nullptr);
    const QList<QQuickItem*> buttons = settingsButtons();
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

// A small window shown, and a folder for its pictures.
class WindowGrabberPace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(64, 48);
        window.show();
        ASSERT_TRUE(folder.isValid());
    }

    QQuickWindow window;
    QTemporaryDir folder;
};

// Pictures follow the clock until the grabber hears of new data; from then on each tick takes a
// picture only when new data came since the previous one, so one slow sweep is never taken twice.
TEST_F(WindowGrabberPace, PicturesWaitForNewDataOnceTold)
{
    auto* grabber = new WindowGrabber(&window, folder.path(), 10, 100);
    // Up to `count` pictures; exactly that many once no more come.
    const auto waitForCount = [&](int count) {
        return dud::test::waitUntil([&] { return grabber->savedCount() >= count; });
    };
    // On the clock: a loaded machine may let several ticks pass between two looks.
    ASSERT_TRUE(waitForCount(2));

    grabber->newDataShown();
    const int told = grabber->savedCount(); // ticks and this call share the thread
    ASSERT_TRUE(waitForCount(told + 1));
    // Time itself under test: many ticks of the 10 ms clock pass without new data, and no picture
    // comes of them.
    QTest::qWait(150);
    EXPECT_EQ(grabber->savedCount(), told + 1);

    grabber->newDataShown();
    grabber->newDataShown(); // twice before a tick still makes one picture
    ASSERT_TRUE(waitForCount(told + 2));
    // Time itself under test, as above.
    QTest::qWait(150);
    EXPECT_EQ(grabber->savedCount(), told + 2);
    EXPECT_TRUE(QFile::exists(grabber->fileName(told + 2)));
    EXPECT_TRUE(QFile::exists(grabber->geometryFileName(told + 2)));
}

// A picture and its geometry file are written together or not at all: on a disk full before the
// first byte, with room for the geometry only, or part-way through the picture, the pair of that
// number stays as it was (none, or an older pair byte for byte), nothing else is left in the
// folder, the failure is told and the pictures stop; with room on the disk both come.
TEST_F(WindowGrabberPace, APictureAndItsGeometryComeTogetherOrNotAtAll)
{
    const auto folderContents = [&] {
        std::map<QString, QByteArray> contents;
        for (const QFileInfo& info :
             QDir(folder.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(info.absoluteFilePath());
            contents[info.fileName()] =
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        }
        return contents;
    };
    qint64 pictureSize = 0;
    qint64 geometrySize = 0;
    {
        auto* grabber = new WindowGrabber(&window, folder.path(), 10, 1);
        ASSERT_TRUE(dud::test::waitUntil([&] { return grabber->savedCount() == 1; }));
        pictureSize = QFileInfo(grabber->fileName(1)).size();
        geometrySize = QFileInfo(grabber->geometryFileName(1)).size();
        delete grabber;
    }
    ASSERT_GT(pictureSize, geometrySize + 2);
    const std::map<QString, QByteArray> olderPair = folderContents();
    ASSERT_EQ(olderPair.size(), 2u);
    for (const bool older : {false, true}) {
        if (!older)
            ASSERT_TRUE(QDir(folder.path()).removeRecursively() && QDir().mkpath(folder.path()));
        else
            for (const auto& [fileName, bytes] : olderPair) {
                QFile file(QDir(folder.path()).filePath(fileName));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_EQ(file.write(bytes), bytes.size());
            }
        const std::map<QString, QByteArray> before = folderContents();
        for (const rlim_t limit :
             {rlim_t(0), rlim_t(geometrySize), rlim_t((geometrySize + pictureSize) / 2)}) {
            SCOPED_TRACE(::testing::Message() << "limit " << limit << (older ? " over an older pair" : ""));
            auto* grabber = new WindowGrabber(&window, folder.path(), 10, 1);
            QSignalSpy failed(grabber, &WindowGrabber::failed);
            {
                const dud::test::FileSizeLimit full(limit);
                ASSERT_TRUE(full.isSet());
                ASSERT_TRUE(dud::test::waitUntil([&] { return failed.count() == 1; }));
            }
            EXPECT_EQ(grabber->savedCount(), 0);
            EXPECT_EQ(folderContents(), before);
            delete grabber;
        }
    }
    auto* grabber = new WindowGrabber(&window, folder.path(), 10, 1);
    ASSERT_TRUE(dud::test::waitUntil([&] { return grabber->savedCount() == 1; }));
    EXPECT_TRUE(QFileInfo::exists(grabber->fileName(1)));
    EXPECT_TRUE(QFileInfo::exists(grabber->geometryFileName(1)));
    EXPECT_EQ(folderContents().size(), 2u);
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

namespace {

// Every file dialog of the program, opened where the user opens it and closed again: the dialog
// shows (no crash, no failure message) and closing it chooses nothing. Runs offscreen and, as
// core_frame_mainwindow_xcb, on a virtual X display.
// The Save State dialog offers "Save" on its accept button, not "Open".
TEST_F(MainWindow, SaveStateDialogOffersSave)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* chooser = item(QStringLiteral("stateFileChooser"));
    ASSERT_NE(chooser, nullptr);
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    click(item(QStringLiteral("saveStateButton")));
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = chooser->property("dialog").value<QObject*>();
        return dialog && dialog->property("visible").toBool();
    }));
    // The dialog has come in whole once its name field stands still.
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return (field = item(QStringLiteral("fileNameTextField"))) != nullptr; }));
    ASSERT_TRUE(dud::core::testing::standsStill(field));
    ASSERT_TRUE(field->isVisible());
    // The accept button beside the name field reads "Save".
    QList<QQuickItem*> buttons;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible())
            buttons << at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(field->parentItem());
    QStringList texts;
    for (QQuickItem* button : buttons)
        texts << button->property("text").toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Save"))) << texts.join(' ').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Open"))) << texts.join(' ').toStdString();
    dud::test::saveScreenshot(window, "mainwindow", "save-state-dialog");

    // A name typed and Return pressed in the field saves, as the button does.
    field->forceActiveFocus();
    field->setProperty("text", QString());
    for (const QChar c : QStringLiteral("returned"))
        QTest::keyClick(window, c.toLatin1());
    ASSERT_EQ(field->property("text").toString(), QStringLiteral("returned"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return QFileInfo(folder.filePath(QStringLiteral("returned.sta"))).size() > 0; }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
}

// Save/Recall -> Report: the format list names its five formats; the default format, "MS Template",
// writes a report on a fresh install from the template that ships with the program (the analyzer's
// model and serial number and the workspace's picture in place of its placeholders); in the file
// chooser a typed name is enough for Save, and the name takes the filter's suffix.
TEST_F(MainWindow, ReportFormatsAreNamedAndTheDefaultFormatWritesAReport)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    QQuickItem* combo = item(QStringLiteral("reportTypeComboBox"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->property("displayText").toString(), QStringLiteral("MS Template"));
    click(combo);
    QStringList names;
    ASSERT_TRUE(waitFor([&] {
        names.clear();
        for (QQuickItem* entry : items(QStringLiteral("comboBoxEntry")))
            if (entry->isVisible() && entry->height() > 0)
                names << entry->property("text").toString();
        return names.size() == 5;
    })) << names.join('|').toStdString();
    EXPECT_EQ(names, (QStringList{"MS Word", "MS Template", "Image Viewer", "Image", "Printer"}));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !combo->property("popupIsOpen").toBool(); }));
    ASSERT_EQ(plugin->reportManager()->reportType(), ReportManager::ReportType::Template);

    QQuickItem* chooser = item(QStringLiteral("reportFileChooser"));
    ASSERT_NE(chooser, nullptr);
    {
        QFile earlier(folder.filePath(QStringLiteral("earlier.docx")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    }
    chooser->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));
    click(item(QStringLiteral("saveReportButton")));
    QObject* dialog = nullptr;
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        dialog = chooser->property("dialog").value<QObject*>();
        field = item(QStringLiteral("fileNameTextField"));
        return dialog && dialog->property("visible").toBool() && field && field->isVisible() && field->width() > 0;
    }));
    QQuickItem* save = nullptr;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible() && at->property("text").toString() == "Save")
            save = at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(field->parentItem());
    ASSERT_NE(save, nullptr);
    field->forceActiveFocus();
    field->setProperty("text", QString());
    for (const QChar c : QStringLiteral("word1"))
        QTest::keyClick(window, c.toLatin1());
    ASSERT_EQ(field->property("text").toString(), QStringLiteral("word1"));
    ASSERT_TRUE(waitFor([&] { return save->isEnabled(); })) << "Save stays disabled after a name is typed";
    dud::test::saveScreenshot(window, "mainwindow", "report-file-chooser");
    click(save);
    const QString written = folder.filePath(QStringLiteral("word1.docx"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(written).size() > 0; }))
        << QDir(folder.path()).entryList().join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("word1"))));
    EXPECT_TRUE(plugin->reportManager()->errorString().isEmpty())
        << plugin->reportManager()->errorString().toStdString();
    QuaZip archive(written);
    ASSERT_TRUE(archive.open(QuaZip::mdUnzip));
    bool picture = false;
    for (const QString& name : archive.getFileNameList())
        picture = picture || name.startsWith(QLatin1String("word/media/"));
    EXPECT_TRUE(picture) << archive.getFileNameList().join(' ').toStdString();
    ASSERT_TRUE(archive.setCurrentFile(QStringLiteral("word/document.xml")));
    QuaZipFile part(&archive);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    const QString document = QString::fromUtf8(part.readAll());
    const auto* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    EXPECT_TRUE(document.contains(vna->modelName()));
    EXPECT_TRUE(document.contains(vna->serialNumber()));
    EXPECT_FALSE(document.contains(QStringLiteral("&lt;Model&gt;")));
    EXPECT_FALSE(document.contains(QStringLiteral("&lt;Image&gt;")));
}

TEST_F(MainWindow, EveryFileDialogOpensAndCloses)
{
    start(QStringLiteral("hb6382"));
    const auto saveRecall = [&] { openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu")); };
    const auto limits = [&] { openMenu("limitsMenuEntry", QStringLiteral("saveLimitsButton")); };
    // Clicks a button and then the confirm button of the popup it opened.
    const auto throughPopup = [&](const char* button, const char* popup, const char* confirm) {
        click(item(QLatin1String(button)));
        QObject* shown = nullptr;
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* menuItem = item(QStringLiteral("saveRecallMenu"));
            shown = menuItem ? menuItem->findChild<QObject*>(QLatin1String(popup)) : nullptr;
            return shown && shown->property("opened").toBool();
        })) << popup; // opened: it has grown in
        // Touchstone data needs its ports chosen first.
        if (!item(QLatin1String(confirm))->isEnabled() && item(QStringLiteral("selectAllPortsButton")))
            click(item(QStringLiteral("selectAllPortsButton")));
        ASSERT_TRUE(waitFor([&] { return item(QLatin1String(confirm))->isEnabled(); })) << confirm;
        click(item(QLatin1String(confirm)));
    };
    const auto shownKitWindow = [&] {
        openMenu("calibrationMenuEntry", QStringLiteral("editKitsButton"));
        if (!shownWindowWith("kitsLibrary"))
            click(item(QStringLiteral("editKitsButton")));
    };

    // The loss table window's "Recall" list, and the entry chosen in it.
    const auto lossTableRecall = [&](int entryIndex) {
        dud::windows::Framekeeper::instance().show(QStringLiteral("loss_compensations_window"));
        QQuickWindow* table = nullptr;
        ASSERT_TRUE(waitFor([&] { return (table = shownWindowWith("lossCompensations")) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table));
        QQuickItem* recall = nullptr;
        ASSERT_TRUE(waitFor([&] { return (recall = findIn(table, QStringLiteral("recall"))) != nullptr; }));
        QObject* popup = recall->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        // The list closed by the previous recall may still be leaving (its exit transition runs on
        // a loaded machine while the window is closed and shown again): a click then would close it
        // instead of opening it.
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        click(recall);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
        const QString wanted = entryIndex == 0 ? QStringLiteral("Recall .lct") : QStringLiteral("Recall .s2p...");
        QQuickItem* entry = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!entry && at->property("text").toString() == wanted && at->isVisible() && at->height() > 0)
                entry = at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        // The list's entries are laid out once it has opened.
        ASSERT_TRUE(waitFor([&] {
            walk(popup->property("contentItem").value<QQuickItem*>());
            return entry != nullptr;
        })) << wanted.toStdString();
        click(entry);
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* chooser;
        const char* windowProperty; // the window that holds the chooser; null: the main window
        const char* leftOpen = nullptr; // a popup the case leaves open, closed after the dialog
    };
    const Case cases[] = {
        {"save state", [&] { saveRecall(); click(item(QStringLiteral("saveStateButton"))); }, "stateFileChooser",
         nullptr},
        {"recall state", [&] { saveRecall(); click(item(QStringLiteral("recallStateButton"))); },
         "stateFileChooser", nullptr},
        {"save Touchstone",
         [&] {
             saveRecall();
             throughPopup("saveTouchstoneButton", "touchstoneSaveDialog", "touchstoneSaveButton");
         },
         "touchstoneFileChooser", nullptr},
        {"recall Touchstone", [&] { saveRecall(); click(item(QStringLiteral("recallTouchstoneButton"))); },
         "touchstoneFileChooser", nullptr},
        {"save CSV",
         [&] {
             saveRecall();
             throughPopup("saveCsvButton", "csvSaveDialog", "csvSaveButton");
         },
         "csvFileChooser", nullptr},
        {"save report", [&] { saveRecall(); click(item(QStringLiteral("saveReportButton"))); }, "reportFileChooser",
         nullptr},
        {"report template",
         [&] {
             saveRecall();
             click(item(QStringLiteral("reportSettingsButton")));
             ASSERT_TRUE(waitFor([&] {
                 QQuickItem* row = item(QStringLiteral("templateRow"));
                 return row && row->isVisible() && row->window();
             }));
             // The dialog has grown in (its enter transition, slow on a loaded machine) once it is
             // opened: only then does the row stand where the click aims.
             ASSERT_TRUE(waitFor([&] {
                 for (QQuickItem* at : items(QStringLiteral("saveRecallMenu"))) {
                     if (QObject* dialog = at->findChild<QObject*>(QStringLiteral("reportSettingsDialog")))
                         return dialog->property("opened").toBool();
                 }
                 return false;
             }));
             click(item(QStringLiteral("templateRow")));
         },
         "templateChooser", nullptr, "reportSettingsDialog"},
        {"save limit table", [&] { limits(); click(item(QStringLiteral("saveLimitsButton"))); }, "limitChooser",
         nullptr},
        {"recall limit table", [&] { limits(); click(item(QStringLiteral("recallLimitsButton"))); },
         "limitChooser", nullptr},
        {"save ripple table", [&] { limits(); click(item(QStringLiteral("saveRipplesButton"))); },
         "rippleChooser", nullptr},
        {"recall ripple table", [&] { limits(); click(item(QStringLiteral("recallRipplesButton"))); },
         "rippleChooser", nullptr},
        {"load kit",
         [&] {
             shownKitWindow();
             QQuickWindow* kits = nullptr;
             ASSERT_TRUE(waitFor([&] { return (kits = shownWindowWith("kitsLibrary")) != nullptr; }));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(kits));
             QQuickItem* recall = nullptr;
             ASSERT_TRUE(waitFor([&] { return (recall = findIn(kits, QStringLiteral("recallKit"))) != nullptr; }));
             click(recall);
         },
         "kitLoadChooser", "kitsLibrary"},
        {"save kit",
         [&] {
             shownKitWindow();
             QQuickWindow* kits = nullptr;
             ASSERT_TRUE(waitFor([&] { return (kits = shownWindowWith("kitsLibrary")) != nullptr; }));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(kits));
             // The row menu of the first kit, opened by a right click on its row.
             QQuickItem* row = nullptr;
             ASSERT_TRUE(waitFor([&] {
                 const std::function<QQuickItem*(QQuickItem*)> firstRow = [&](QQuickItem* at) -> QQuickItem* {
                     if (at->objectName().startsWith(QLatin1String("kitRow_")))
                         return at;
                     for (QQuickItem* child : at->childItems()) {
                         if (QQuickItem* found = firstRow(child))
                             return found;
                     }
                     return nullptr;
                 };
                 return (row = firstRow(kits->contentItem())) != nullptr;
             }));
             click(row, Qt::RightButton);
             QQuickItem* save = nullptr;
             ASSERT_TRUE(waitFor([&] {
                 save = findIn(kits, QStringLiteral("saveKitToFile"));
                 return save && save->isVisible() && save->width() > 0;
             }));
             // The menu has grown in once it is opened: only then does the entry stand where the
             // click aims.
             QObject* menu = save->property("menu").value<QObject*>();
             ASSERT_NE(menu, nullptr);
             ASSERT_TRUE(waitFor([&] { return menu->property("opened").toBool(); }));
             click(save);
         },
         "kitSaveChooser", "kitsLibrary"},
        {"recall loss table", [&] { lossTableRecall(0); }, "lossTableRecallChooser", "lossCompensations"},
        {"recall loss table from Touchstone", [&] { lossTableRecall(1); }, "lossTableTouchstoneChooser",
         "lossCompensations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QQuickWindow* holder = c.windowProperty ? shownWindowWith(c.windowProperty) : window;
        ASSERT_NE(holder, nullptr);
        QQuickItem* chooser = findIn(holder, QLatin1String(c.chooser));
        ASSERT_NE(chooser, nullptr);
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            dialog = chooser->property("dialog").value<QObject*>();
            return dialog && dialog->property("visible").toBool();
        })) << chooser->property("errorString").toString().toStdString() << " dialog " << (dialog != nullptr);
        EXPECT_EQ(chooser->property("errorString").toString(), QString());
        EXPECT_EQ(findIn(holder, QStringLiteral("fileChooserFailure")), nullptr);

        // Escape closes it and chooses nothing; the program goes on. The dialog takes keys once it
        // has come in.
        ASSERT_TRUE(dud::core::testing::popupsOpened(holder));
        QTest::keyClick(holder, Qt::Key_Escape);
        if (!waitFor([&] { return !dialog->property("visible").toBool(); })) {
            ADD_FAILURE() << "Escape did not close the dialog";
            QMetaObject::invokeMethod(dialog, "reject");
            ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
        }
        EXPECT_TRUE(window->isVisible());
        if (c.leftOpen) {
            // The loader of the popup lets it go once it is closed.
            QPointer<QObject> popup;
            for (QQuickItem* at : items(QStringLiteral("saveRecallMenu"))) {
                if ((popup = at->findChild<QObject*>(QLatin1String(c.leftOpen))))
                    break;
            }
            ASSERT_NE(popup, nullptr) << c.leftOpen;
            QTest::keyClick(holder, Qt::Key_Escape);
            if (!waitFor([&] { return !popup || !popup->property("visible").toBool(); }))
                QMetaObject::invokeMethod(popup, "close");
        }
        if (c.windowProperty)
            holder->close();
        // What the case closed has gone before the next one opens its part.
        ASSERT_TRUE(dud::core::testing::popupsAtRest(window));
        if (c.windowProperty)
            ASSERT_TRUE(waitFor([&] { return !holder->isVisible(); }));
    }
}

} // namespace

namespace {

// Opened by a click, the format combo box of the trace list draws its list: each entry of the
// list shows in a picture of the window (its label differs from what was there before).
TEST_F(MainWindow, FormatComboBoxDrawsItsList)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* format = nullptr;
    ASSERT_TRUE(waitFor([&] { return (format = item(QStringLiteral("traceFormat"))) && format->isVisible(); }));
    ASSERT_TRUE(dud::core::testing::standsStill(format));
    const QImage before = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(before.isNull());
    click(format);
    QObject* popup = format->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }));
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(list, nullptr);
    const int count = format->property("count").toInt();
    ASSERT_GT(count, 3);

    // The entries laid out in the list, top to bottom, that lie within the popup.
    const auto entries = [&] {
        QList<QQuickItem*> found;
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        if (!content)
            return found;
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (QQuickItem* child : content->childItems()) {
            const QRectF at = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            if (child->isVisible() && child->height() > 4 && shown.contains(at.center()) &&
                child->property("text").isValid())
                found << child;
        }
        return found;
    };
    ASSERT_TRUE(waitFor([&] { return entries().size() >= 3; }))
        << entries().size() << " list " << list->width() << "x" << list->height() << " content height "
        << list->property("contentHeight").toDouble() << " count " << list->property("count").toInt()
        << " popup " << popup->property("width").toDouble() << "x" << popup->property("height").toDouble();
    QImage after;
    // The popup grows in: the picture is taken once it shows its entries.
    const auto drawnEntries = [&] {
        after = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        int drawn = 0;
        for (QQuickItem* entry : entries()) {
            const QRect at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()))
                                 .toAlignedRect()
                                 .intersected(after.rect());
            int changed = 0;
            QSet<QRgb> colours;
            for (int y = at.top(); y <= at.bottom(); ++y) {
                for (int x = at.left(); x <= at.right(); ++x) {
                    changed += after.pixel(x, y) != before.pixel(x, y) ? 1 : 0;
                    colours.insert(after.pixel(x, y));
                }
            }
            // The label's glyphs: several colours and a good number of changed pixels.
            drawn += changed > at.width() * at.height() / 20 && colours.size() > 3 ? 1 : 0;
        }
        return drawn;
    };
    const bool shown = waitFor([&] { return drawnEntries() >= std::min<qsizetype>(entries().size(), 3); });
    if (!shown) {
        const QString artifacts = qEnvironmentVariable("DUD_BINARY_DIR") + "/artifacts/mainwindow";
        QDir().mkpath(artifacts);
        after.save(artifacts + "/format-combobox-open.png");
    }
    EXPECT_TRUE(shown) << "entries drawn: " << drawnEntries() << " of " << entries().size();
    // Choosing an entry with the mouse closes the list and sets the format.
    QQuickItem* phase = nullptr;
    for (QQuickItem* entry : entries()) {
        if (entry->property("text").toString() == QStringLiteral("Phase"))
            phase = entry;
    }
    ASSERT_NE(phase, nullptr);
    click(phase);
    EXPECT_TRUE(waitFor([&] { return format->property("currentText").toString() == QStringLiteral("Phase"); }));
    EXPECT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
}

} // namespace

namespace {

// Number fields of the window take values typed with their units as users write them and then
// show the formatted value; text they cannot read leaves the value and says why.
TEST_F(MainWindow, NumberFieldsTakeValuesWithTheirUnits)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* frequency = nullptr;
    ASSERT_TRUE(waitFor([&] {
        frequency = item(QStringLiteral("startOrCenterInput"));
        return frequency && frequency->isVisible() && frequency->isEnabled();
    }));
    // The power field of the footer: the number box inside the power view, shown while one power
    // serves every port (an earlier test may have left the ports' powers apart).
    QQuickItem* power = nullptr;
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("powerView")) != nullptr; }));
    if (QObject* setting = item(QStringLiteral("powerView"))->property("power").value<QObject*>())
        setting->setProperty("portCoupled", true);
    // A side page left open or a small window (the geometry an earlier run kept) leave the footer
    // no room for the power: the page is closed and the window made wide, as the user would.
    if (item(QStringLiteral("mainMenuPage"))->isVisible())
        click(item(QStringLiteral("menuPageCloseButton")));
    window->resize(std::max(window->width(), 1600), std::max(window->height(), 900));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* view = item(QStringLiteral("powerView"));
        if (!view || !view->isVisible())
            return false;
        const std::function<QQuickItem*(QQuickItem*)> box = [&](QQuickItem* at) -> QQuickItem* {
            if (at->property("valueAdapter").isValid() && at->isVisible())
                return at;
            for (QQuickItem* child : at->childItems()) {
                if (QQuickItem* found = box(child))
                    return found;
            }
            return nullptr;
        };
        power = box(view);
        return power != nullptr && power->isEnabled();
    })) << "power view " << (item(QStringLiteral("powerView")) ? item(QStringLiteral("powerView"))->isVisible() : false)
        << " field " << (power != nullptr) << " enabled " << (power ? power->isEnabled() : false) << " coupled "
        << item(QStringLiteral("powerView"))->property("power").value<QObject*>()->property("portCoupled").toBool()
        << " distribution " << item(QStringLiteral("powerView"))->property("power").value<QObject*>()->property("rangeDistribution").toBool()
        << " window " << window->width() << "x" << window->height();
    const auto shown = [](QQuickItem* field) {
        auto* input = field->property("textInputItem").value<QObject*>();
        return input ? input->property("text").toString() : QString();
    };
    const auto type = [&](QQuickItem* field, const QString& text) {
        click(field);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        if (field->property("editMode").toBool())
            QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
    };

    struct Entry
    {
        const char* text;
        bool frequencyField;
        double value;
        const char* shownText; // null: only the unit is checked
    };
    const Entry entries[] = {
        {"1 GHz", true, 1e9, "1.000000 GHz"}, {"2.5GHz", true, 2.5e9, "2.500000 GHz"},
        {"1G", true, 1e9, "1.000000 GHz"},    {"2e9", true, 2e9, "2.000000 GHz"},
        {"1e9", true, 1e9, "1.000000 GHz"},   {"-10 dBm", false, -10, nullptr},
        {"-5dBm", false, -5, nullptr},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.text);
        QQuickItem* field = e.frequencyField ? frequency : power;
        type(field, QString::fromUtf8(e.text));
        EXPECT_TRUE(waitFor([&] { return std::abs(field->property("value").toDouble() - e.value) < 1e-6; }))
            << field->property("value").toDouble();
        EXPECT_EQ(field->property("errorText").toString(), QString());
        if (e.shownText)
            EXPECT_EQ(shown(field).toStdString(), e.shownText);
        else
            EXPECT_TRUE(shown(field).endsWith(QStringLiteral(" dBm"))) << shown(field).toStdString();
    }

    // Text the field cannot read: the value stays, the field shows it, and a tip says why.
    struct Refused
    {
        const char* text;
        bool frequencyField;
        const char* reason;
    };
    const Refused refused[] = {
        {"5 dBm", true, "the unit here is Hz"},
        {"-", true, "not a number"},
        {"3 Hz", false, "the unit here is dBm"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        QQuickItem* field = r.frequencyField ? frequency : power;
        const double before = field->property("value").toDouble();
        const QString beforeText = shown(field);
        type(field, QString::fromUtf8(r.text));
        EXPECT_EQ(field->property("value").toDouble(), before);
        EXPECT_EQ(shown(field).toStdString(), beforeText.toStdString());
        EXPECT_TRUE(field->property("errorText").toString().contains(QLatin1String(r.reason)))
            << field->property("errorText").toString().toStdString();
        QObject* tip = field->findChild<QObject*>(QStringLiteral("spinBoxErrorTip"));
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(waitFor([&] { return tip->property("visible").toBool(); }));
        EXPECT_EQ(tip->property("text").toString(), field->property("errorText").toString());
    }
}

} // namespace

namespace {

// A desktop one-port calibration on the simulated analyzer: the settings window's VNA page opens
// the simulation bench of the simulated analyzer; on it the user "connects" at port 1 the open,
// short and load each step asks for and measures it in the kit calibration window. Applied, the
// calibration gives the S11 of the simulated device.
TEST_F(MainWindow, OnePortCalibrationWithTheSimulationBench)
{
    start(QStringLiteral("hb6382"));
    // A low band, where the kit's standards are close to the bench's ideal ones.
    QQuickItem* stopField = nullptr;
    ASSERT_TRUE(waitFor([&] { return (stopField = item(QStringLiteral("stopOrSpanInput"))) && stopField->isEnabled(); }));
    click(stopField);
    ASSERT_TRUE(waitFor([&] { return stopField->property("editMode").toBool(); }));
    for (const char c : std::string("10 MHz"))
        QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return stopField->property("value").toDouble() == 10e6; }))
        << stopField->property("value").toDouble();
    const double startFrequency = item(QStringLiteral("startOrCenterInput"))->property("value").toDouble();
    const int points = item(QStringLiteral("pointsInput"))->property("value").toInt();
    ASSERT_GT(points, 1);

    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    QQuickItem* panel = findIn(settings, QStringLiteral("simulationPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("portCount").toInt(), 2);
    // Exact readings: no receiver noise, matched ports.
    QObject* bench = panel->property("bench").value<QObject*>();
    ASSERT_NE(bench, nullptr);
    for (const char* name : {"noise", "matchedPorts"}) {
        QQuickItem* box = findIn(settings, QLatin1String(name));
        ASSERT_NE(box, nullptr) << name;
        const bool wanted = QLatin1String(name) == QLatin1String("matchedPorts");
        if (box->property("checked").toBool() != wanted)
            click(box);
        ASSERT_TRUE(waitFor([&] { return bench->property(name).toBool() == wanted; })) << name;
    }
    // Chooses what port 1 sees in its list on the bench page.
    const auto connectAtPort1 = [&](const QString& kind) {
        settings->requestActivate();
        QQuickItem* combo = findIn(settings, QStringLiteral("termination0"));
        ASSERT_NE(combo, nullptr);
        QObject* popup = combo->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
        click(combo);
        ASSERT_TRUE(waitFor([&] { return popup->property("opened").toBool(); }))
            << "list of port 1 not opened for " << kind.toStdString();
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitFor([&] {
            QList<QQuickItem*> all;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
                if (at->property("text").toString() == kind && at->isVisible() && at->height() > 0 &&
                    at->parentItem() && at->parentItem()->parentItem() &&
                    at->parentItem()->parentItem()->inherits("QQuickListView"))
                    all << at;
                for (QQuickItem* child : at->childItems())
                    walk(child);
            };
            walk(popup->property("contentItem").value<QQuickItem*>());
            entry = all.isEmpty() ? nullptr : all.first();
            return entry != nullptr;
        })) << kind.toStdString();
        click(entry);
        ASSERT_TRUE(waitFor([&] {
            QString now;
            QMetaObject::invokeMethod(bench, "termination", Q_RETURN_ARG(QString, now), Q_ARG(int, 0));
            return now == kind;
        })) << kind.toStdString();
    };

    // The calibration menu's kit calibration window, one port.
    openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
    click(item(QStringLiteral("kitWizard")));
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("calibrationKeeper")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
    auto* keeper = qobject_cast<BasicCalibrationKeeper*>(
        calibration->property("calibrationKeeper").value<QObject*>());
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(waitFor([&] { return keeper->calibration() != nullptr; }));
    BasicCalibration* guided = keeper->calibration();
    const auto inCalibration = [&](const char* name) -> QQuickItem* {
        QQuickItem* found = nullptr;
        waitFor([&] {
            found = findIn(calibration, QLatin1String(name));
            return found && found->isVisible() && found->isEnabled() && found->width() > 0;
        });
        return found;
    };
    click(inCalibration("portCount1"));
    ASSERT_TRUE(waitFor([&] { return guided->errorStatus() == BasicCalibration::NoError; }))
        << guided->errorMessage().toStdString();
    click(inCalibration("startCalibration"));
    ASSERT_TRUE(waitFor([&] { return guided->currentCalibration() != nullptr; }));
    ICalibrationProcess* process = guided->currentCalibration();
    // Each step the window shows active: connect what its card asks for on the bench, press
    // Measure on the card.
    for (int guard = 0; guard < 8; ++guard) {
        QQuickItem* measure = nullptr;
        ICalibrationStep* step = nullptr;
        // Either the process has taken its last measurement, or a step waits for its Measure.
        ASSERT_TRUE(dud::core::testing::waitForReadyOrAStepToMeasure(
            process,
            [&] {
                QList<QQuickItem*> buttons;
                collect(calibration->contentItem(), QStringLiteral("measureStep"), buttons);
                return buttons;
            },
            measure, step))
            << "no step left to measure at " << guard;
        if (measure == nullptr)
            break;
        const QString kinds[] = {QStringLiteral("open"), QStringLiteral("short"), QStringLiteral("load")};
        ASSERT_LT(step->classTypeValue(), 3) << "a one-port calibration asks for reflections only";
        connectAtPort1(kinds[step->classTypeValue()]);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        calibration->requestActivate();
        click(measure);
        ASSERT_TRUE(waitFor([&] { return step->isMeasured() && !step->inProgress(); }, 20000))
            << "step " << guard << " measured " << step->isMeasured() << " in progress " << step->inProgress();
    }
    ASSERT_TRUE(process->isReady());
    click(inCalibration("applyCalibration"));
    ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }));

    // The device under test again at port 1: the calibrated S11 is the device's.
    connectAtPort1(QStringLiteral("dut"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Channel* channel = plugin->channelController()->activeChannel();
    const dud::devices::sim::SignalModel model = plugin->deviceManager()->simBench().signalModel(2);
    const MeasureParameter s11(constants::scattering(), {0, 0});
    double worst = 0.0;
    const bool close = waitFor(
        [&] {
            const auto data = channel->measurement()->data(s11);
            if (!data.get() || static_cast<int>(data->size()) != points)
                return false;
            worst = 0.0;
            for (int i = 0; i < points; ++i) {
                const double f = startFrequency + (10e6 - startFrequency) * i / (points - 1);
                worst = std::max(worst, std::abs((*data)[i] - model.deviceUnderTest(f)(0, 0)));
            }
            return worst < 0.01;
        },
        20000);
    EXPECT_TRUE(close) << "worst distance " << worst;
    // What the calibration removed: the raw readings are far from the device.
    {
        const auto raw = channel->measurement()->data(MeasureParameter(constants::scatteringRaw(), {0, 0}));
        ASSERT_TRUE(raw.get() && static_cast<int>(raw->size()) == points);
        double rawWorst = 0.0;
        for (int i = 0; i < points; ++i) {
            const double f = startFrequency + (10e6 - startFrequency) * i / (points - 1);
            rawWorst = std::max(rawWorst, std::abs((*raw)[i] - model.deviceUnderTest(f)(0, 0)));
        }
        EXPECT_GT(rawWorst, 0.05) << "calibrated " << worst;
    }
    settings->close();
}

} // namespace

namespace {

using namespace dud::core;

// An analyzer on the bench's simulated USB bus, selected and sweeping continuously: on the settings
// window's simulation bench the user pulls its cable and plugs it back with the mouse. The program shows
// the analyzer lost and keeps it selected; plugged back in, it connects again and sweeps.
TEST_F(MainWindow, SimulationBenchUnplugsAndReplugsAUsbAnalyzer)
{
    // The SDK's fixed waits (the binder's connect) at a hundredth.
    sdk::setTimeScale(0.01);
    struct RestoreScale
    {
        ~RestoreScale() { sdk::setTimeScale(1.0); }
    } restore;
    start(QStringLiteral("hb6382"));
    dud::devices::DeviceManager* manager = plugin->deviceManager();
    const auto instrument = manager->plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), 2468);
    ASSERT_TRUE(instrument);
    const dud::devices::IDeviceInfo* usb = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (const dud::devices::IDeviceInfo* info : *manager->foundVnaDevices())
            if (info->modelName() == QLatin1String("hb3725") && info->interfaceType() == dud::devices::InterfaceType::Usb)
                usb = info;
        return usb != nullptr;
    }));
    DeviceSelector* selector = plugin->deviceSelector();
    selector->requestSelectVna(usb);
    QPointer<dud::devices::VnaBase> vna;
    ASSERT_TRUE(waitFor([&] {
        vna = selector->selectedVna();
        return selector->selectionFuture().isFinished() && vna && vna->interfaceType() == dud::devices::InterfaceType::Usb &&
               vna->connectionState() == dud::devices::VnaBase::Connected;
    }));
    int sweeps = 0;
    QObject::connect(plugin->triggerControl(), &TriggerControl::finished, vna, [&sweeps] { ++sweeps; });
    ASSERT_TRUE(waitFor([&] { return sweeps >= 2; }));

    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    QQuickItem* cable = nullptr;
    ASSERT_TRUE(waitFor([&] {
        cable = findIn(settings, QStringLiteral("usbAnalyzerCable0"));
        return cable && cable->isVisible() && cable->property("text").toString() == QStringLiteral("Unplug");
    }));

    // Unplugged mid-sweep: the analyzer is lost, stays selected, and the button offers to plug it in.
    QSignalSpy lost(vna.data(), &dud::devices::VnaBase::deviceErrorOccurred);
    click(cable);
    EXPECT_TRUE(waitFor([&] { return vna->connectionState() == dud::devices::VnaBase::Unavailable; }));
    EXPECT_FALSE(instrument->isAttached());
    EXPECT_EQ(selector->selectedVna(), vna.data());
    EXPECT_TRUE(waitFor([&] { return cable->property("text").toString() == QStringLiteral("Plug in"); }));
    ASSERT_TRUE(waitFor([&] { return !lost.isEmpty(); }));
    EXPECT_TRUE(lost.last().at(0).toString().contains(QLatin1String("the connection is lost")))
        << lost.last().at(0).toString().toStdString();

    // Plugged back in: the same analyzer connects again and sweeps.
    click(cable);
    EXPECT_TRUE(waitFor([&] { return instrument->isAttached(); }));
    EXPECT_TRUE(waitFor([&] { return cable->property("text").toString() == QStringLiteral("Unplug"); }));
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == dud::devices::VnaBase::Connected; }));
    EXPECT_EQ(selector->selectedVna(), vna.data());
    const int before = sweeps;
    EXPECT_TRUE(waitFor([&] { return sweeps >= before + 2; }));
    settings->close();
}

// The settings window's simulation bench on a bench whose simulated USB bus holds a calibration module: the
// page lists that module under "Calibration modules" beside the bench's own two, with the analyzer ports its
// module ports are cabled to; no row reaches past the page's right edge, and every button shows its whole
// text.
TEST_F(MainWindow, SimulationBenchListsTheUsbModulesBesideTheDemoOnesAndCutsNoRow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString benchFile = folder.filePath(QStringLiteral("bench.json"));
    {
        QFile file(benchFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"usb": [{"model": "acm4815", "serial": 2468, "ports": [1, 0]}]})");
    }
    qputenv("DUD_SIM_CONFIG", benchFile.toLocal8Bit());
    struct RestoreBench
    {
        ~RestoreBench() { qunsetenv("DUD_SIM_CONFIG"); }
    } restore;
    start(QStringLiteral("hb6382"));
    qunsetenv("DUD_SIM_CONFIG");

    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    QQuickItem* panel = findIn(settings, QStringLiteral("simulationPanel"));
    ASSERT_NE(panel, nullptr);
    QQuickItem* usbModule = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (usbModule = findIn(settings, QStringLiteral("usbModule0"))) != nullptr; }));
    EXPECT_EQ(usbModule->property("text").toString(), QStringLiteral("acm4815 00002468 (USB)"));
    QQuickItem* cabling = findIn(settings, QStringLiteral("usbModuleCabling0"));
    ASSERT_NE(cabling, nullptr);
    EXPECT_EQ(cabling->property("text").toString(), QStringLiteral("Port 2, Port 1"));
    EXPECT_EQ(findIn(settings, QStringLiteral("usbModule1")), nullptr);

    // The demo modules' rows (two ports and four) and the USB module's lie within the page, buttons whole.
    QStringList names{QStringLiteral("usbModule0"), QStringLiteral("usbModuleCabling0")};
    for (int module = 0; module < 2; ++module) {
        names << QStringLiteral("attachModule%1").arg(module) << QStringLiteral("detachModule%1").arg(module);
        for (int port = 0; port < (module == 0 ? 2 : 4); ++port)
            names << QStringLiteral("module%1Port%2").arg(module).arg(port);
    }
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem* element = nullptr;
        ASSERT_TRUE(waitFor([&] {
            element = findIn(settings, name);
            return element && element->isVisible() && element->width() > 0;
        }));
        const QPointF right = element->mapToItem(panel, QPointF(element->width(), 0));
        EXPECT_LE(right.x(), panel->width() + 0.5)
            << "right edge at " << right.x() << " of " << panel->width();
        EXPECT_GE(element->mapToItem(panel, QPointF(0, 0)).x(), -0.5);
        if (name.startsWith(QLatin1String("attach")) || name.startsWith(QLatin1String("detach"))) {
            EXPECT_GE(element->width() + 0.5, element->implicitWidth()) << "text cut";
        }
    }
    settings->close();
}

} // namespace
