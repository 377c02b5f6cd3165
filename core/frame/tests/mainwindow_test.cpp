// The main window of the core plug-in on the simulated analyzer, offscreen: the workspace with
// the channel and its diagram, the side menus, the status bar with the analyzer's values, the
// shortcuts, the trace menu and labels, the notification center and the framed active diagram.

#include "mainwindow_fixture.h"
#include "fake_client.h"

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traces/traceconstants.h>
#include <netcalc/calibration/errorterms.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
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
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/charts/refreshpulse.h>
#include <dud/core/traces/charttrace.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/framekeeper/framekeeper.h>

#include <quickwindow_support.h>

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace dud::core;
using MainWindow = dud::core::testing::MainWindowFixture;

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
    // The program's version after a "v"; a program given no version shows no bare "v".
    const QString version = QCoreApplication::applicationVersion();
    QQuickItem* versionLabel = item(QStringLiteral("versionLabel"));
    ASSERT_NE(versionLabel, nullptr);
    for (const QString& given : {QStringLiteral("2.1.1"), QString()}) {
        QCoreApplication::setApplicationVersion(given);
        EXPECT_TRUE(waitFor([&] { return versionLabel->isVisible() == !given.isEmpty(); })) << given.toStdString();
        if (!given.isEmpty()) {
            EXPECT_EQ(text(QStringLiteral("versionLabel")).toStdString(), "v" + given.toStdString());
        }
    }
    QCoreApplication::setApplicationVersion(version);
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

} // namespace
