// The main window of the core plug-in on the simulated analyzer, offscreen: start-up failures and
// file progress, the diagram allocation, the side menu in a short window, the service page, the
// remote control mode, the save/recall presets, the calibration menu and the standard editor, the
// settings window's device pages.

#include "mainwindow_fixture.h"

#include <quickwindow_support.h>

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
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/charts/refreshpulse.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <dud/framekeeper/framekeeper.h>

#include <QCoreApplication>
#include <QDir>
#include <QJSValue>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace dud::core;
using MainWindow = dud::core::testing::MainWindowFixture;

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

// The side menu in a window too short for its entries (1280 x 500): the entries scroll above the
// footer, their bar beside them; the mouse wheel over them brings the lowest entry, "Save/Recall",
// into view, a click there opens its page with its whole title, and the page's items scroll by the
// wheel to their last; a drag takes the entries back to the top without choosing one; in compact
// view they scroll the same. At 1280 x 800 the entries stand as they always did: all shown, no bar, the wheel moves nothing.
TEST_F(MainWindow, SideMenuEntriesScrollInAShortWindow)
{
    start(QStringLiteral("hb6382"));
    QQuickItem* entries = item(QStringLiteral("menuEntries"));
    QQuickItem* footer = item(QStringLiteral("menuFooter"));
    QQuickItem* entriesBar = item(QStringLiteral("menuEntriesScrollBar"));
    ASSERT_TRUE(entries && footer && entriesBar);
    QQuickItem* lowest = menuEntry("saveRecallMenuEntry");
    ASSERT_NE(lowest, nullptr);
    const auto sceneRect = [](QQuickItem* at) { return at->mapRectToScene(at->boundingRect()); };
    // How far the list is scrolled from its top (a list's content may start above 0).
    const auto contentY = [](QQuickItem* flickable) {
        return flickable->property("contentY").toDouble() - flickable->property("originY").toDouble();
    };
    const auto wheel = [&](QQuickItem* over, int notches) {
        const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
        for (int notch = 0; notch < notches; ++notch) {
            QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &event);
        }
    };
    const auto resizeTo = [&](int height) {
        window->resize(1280, height);
        ASSERT_TRUE(waitFor([&] { return window->height() == height; }));
        ASSERT_TRUE(dud::core::testing::standsStill(footer));
    };

    // Tall enough: every entry shows, the footer right below them, no bar; the wheel moves nothing.
    ASSERT_NO_FATAL_FAILURE(resizeTo(800));
    const QRectF windowRect(0, 0, window->width(), window->height());
    EXPECT_DOUBLE_EQ(entries->height(), entries->property("contentHeight").toDouble());
    EXPECT_FALSE(entriesBar->isVisible());
    EXPECT_DOUBLE_EQ(sceneRect(footer).top(), sceneRect(entries).bottom());
    EXPECT_TRUE(windowRect.contains(sceneRect(footer)));
    EXPECT_TRUE(sceneRect(entries).contains(sceneRect(lowest)));
    EXPECT_DOUBLE_EQ(lowest->width(), entries->width()) << "room taken for a bar";
    const QRectF lowestTall = sceneRect(lowest);
    wheel(entries, 4);
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    EXPECT_EQ(contentY(entries), 0.0);
    EXPECT_EQ(sceneRect(lowest), lowestTall);

    // Too short: the entries scroll between the quick-area bar and the footer, the footer and its
    // "Settings" button stay in the window, the bar stands in the side bar's padding.
    ASSERT_NO_FATAL_FAILURE(resizeTo(500));
    const QRectF shortRect(0, 0, window->width(), window->height());
    ASSERT_GT(entries->property("contentHeight").toDouble(), entries->height());
    EXPECT_TRUE(entriesBar->isVisible());
    EXPECT_TRUE(shortRect.contains(sceneRect(footer)));
    const QList<QQuickItem*> settings = settingsButtons();
    ASSERT_EQ(settings.size(), 1);
    EXPECT_TRUE(shortRect.contains(sceneRect(settings.first())));
    EXPECT_DOUBLE_EQ(sceneRect(footer).top(), sceneRect(entries).bottom());
    EXPECT_GE(sceneRect(entriesBar).left(), sceneRect(entries).right()) << "the bar over the entries";
    EXPECT_LE(sceneRect(entriesBar).right(),
              sceneRect(sidebar()->property("menuBar").value<QQuickItem*>()).right());
    EXPECT_DOUBLE_EQ(lowest->width(), entries->width());
    const auto lowestShows = [&] { return sceneRect(entries).contains(sceneRect(lowest)); };
    ASSERT_FALSE(lowestShows()) << "the lowest entry starts below the fold";
    dud::test::saveScreenshot(window, "mainwindow", "sidemenu-short-top");

    // The wheel over the entries, a few notches at a time, until the lowest shows whole.
    for (int turn = 0; turn < 10 && !lowestShows(); ++turn) {
        wheel(entries, 2);
        ASSERT_TRUE(dud::core::testing::standsStill(lowest));
    }
    ASSERT_TRUE(lowestShows()) << "contentY " << contentY(entries) << " of "
                               << entries->property("contentHeight").toDouble() << " in " << entries->height();
    EXPECT_DOUBLE_EQ(contentY(entries), entries->property("contentHeight").toDouble() - entries->height())
        << "the wheel stops short of the end";
    EXPECT_TRUE(shortRect.contains(sceneRect(footer)));

    // The lowest entry clicked where it now stands opens its page, whole title and all.
    QTest::mouseClick(window, Qt::LeftButton, {}, sceneRect(lowest).center().toPoint());
    QQuickItem* page = item(QStringLiteral("mainMenuPage"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] {
        QQuickItem* saveRecall = item(QStringLiteral("saveRecallMenu"));
        return page->isVisible() && saveRecall && saveRecall->isVisible();
    }));
    ASSERT_TRUE(dud::core::testing::standsStill(page));
    EXPECT_TRUE(shortRect.contains(sceneRect(page)));
    QQuickItem* label = item(QStringLiteral("menuPageLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Save/Recall"));
    EXPECT_FALSE(label->property("truncated").toBool());
    EXPECT_LE(label->implicitWidth(), label->width());
    EXPECT_TRUE(sceneRect(page).contains(sceneRect(label)));

    // The page's items, taller than the short page, scroll by the wheel to the end of the last.
    QQuickItem* list = item(QStringLiteral("menuPageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(dud::core::testing::standsStill(list));
    ASSERT_GT(list->property("contentHeight").toDouble(), list->height());
    const int count = list->property("count").toInt();
    ASSERT_GT(count, 0);
    const auto lastItem = [&] {
        QQuickItem* last = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, count - 1));
        return last;
    };
    // The last item may be taller than the page: its bottom edge shows inside the list.
    const auto lastShows = [&] {
        QQuickItem* last = lastItem();
        return last && last->height() > 0 && sceneRect(last).bottom() <= sceneRect(list).bottom() + 0.5;
    };
    for (int turn = 0; turn < 20 && !lastShows(); ++turn) {
        wheel(list, 2);
        ASSERT_TRUE(dud::core::testing::standsStill(list->property("contentItem").value<QQuickItem*>()));
    }
    EXPECT_TRUE(lastShows()) << "contentY " << contentY(list) << " of " << list->property("contentHeight").toDouble()
                             << " in " << list->height();
    dud::test::saveScreenshot(window, "mainwindow", "sidemenu-short-scrolled");

    // A drag down the entries takes them back to the top; the page of the chosen entry stays.
    const QPoint from = entries->mapToScene(QPointF(entries->width() / 2, 20)).toPoint();
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    const int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(window, from + QPoint(0, 300 * step / steps));
        ASSERT_TRUE(dud::core::testing::nextFrame(window));
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, 300));
    ASSERT_TRUE(waitFor([&] { return !entries->property("moving").toBool() && contentY(entries) == 0.0; }))
        << contentY(entries);
    ASSERT_TRUE(dud::core::testing::nextFrame(window));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Save/Recall"));

    // In compact view (icons only) the entries scroll the same, their bar still beside them.
    QQuickItem* menuBar = sidebar()->property("menuBar").value<QQuickItem*>();
    ASSERT_NE(menuBar, nullptr);
    click(item(QStringLiteral("leftPanelButton")));
    ASSERT_TRUE(waitFor([&] { return menuBar->width() == menuBar->property("compactWidth").toDouble(); }));
    ASSERT_TRUE(dud::core::testing::standsStill(entriesBar));
    EXPECT_TRUE(entriesBar->isVisible());
    EXPECT_GE(sceneRect(entriesBar).left(), sceneRect(entries).right());
    EXPECT_LE(sceneRect(entriesBar).right(), sceneRect(menuBar).right());
    for (int turn = 0; turn < 10 && !lowestShows(); ++turn) {
        wheel(entries, 2);
        ASSERT_TRUE(dud::core::testing::standsStill(lowest));
    }
    EXPECT_TRUE(lowestShows());
    EXPECT_TRUE(shortRect.contains(sceneRect(footer)));
    dud::test::saveScreenshot(window, "mainwindow", "sidemenu-short-compact");
    click(item(QStringLiteral("leftPanelButton")));
    ASSERT_TRUE(waitFor([&] { return menuBar->width() == menuBar->property("fullWidth").toDouble(); }));
    ASSERT_TRUE(dud::core::testing::standsStill(entriesBar));

    // Tall again: the entries stand where they stood, the lowest one too.
    ASSERT_NO_FATAL_FAILURE(resizeTo(800));
    EXPECT_FALSE(entriesBar->isVisible());
    EXPECT_EQ(contentY(entries), 0.0);
    EXPECT_EQ(sceneRect(lowest), lowestTall);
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
    ASSERT_NO_FATAL_FAILURE(waitForKitPage(kits));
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
    // "Load Data" with a file that only has the extension: the editor says why it was not taken,
    // and the standard still waits for its data.
    {
        const QString notes = folder.filePath(QStringLiteral("notes.s1p"));
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
        out.write("Some notes, not a network.\n");
        out.close();
        QQuickItem* load = shown(QStringLiteral("loadDataButton"));
        ASSERT_NE(load, nullptr);
        QMetaObject::invokeMethod(load, "clicked");
        QObject* dataDialog = nullptr;
        QQuickItem* chooser = nullptr;
        ASSERT_TRUE(waitFor([&] {
            chooser = findIn(kits, QStringLiteral("standardDataChooser"));
            dataDialog = chooser ? chooser->property("dialog").value<QObject*>() : nullptr;
            return dataDialog && dataDialog->property("visible").toBool();
        }));
        // The file the user picks: what the dialog hands to the editor once accepted.
        QMetaObject::invokeMethod(dataDialog, "reject");
        QJSValue chosen = chooser->property("acceptedCallback").value<QJSValue>();
        ASSERT_TRUE(chosen.isCallable());
        chosen.call({QJSValue(notes)});
        QQuickItem* refused = nullptr;
        ASSERT_TRUE(waitFor([&] { return (refused = shown(QStringLiteral("definitionFileRefused"))) != nullptr; }));
        EXPECT_EQ(refused->property("text").toString().toStdString(),
                  "\"notes.s1p\" is not a Touchstone file, or one whose data cannot be read.");
        EXPECT_NE(shown(QStringLiteral("definitionFileMissing")), nullptr);
        // The whole reason shows: wrapped within the label, the label within the window.
        EXPECT_TRUE(waitFor([&] { return refused->property("lineCount").toInt() > 1; }))
            << refused->property("lineCount").toInt();
        EXPECT_LE(refused->property("contentWidth").toReal(), refused->width() + 0.5);
        EXPECT_LE(refused->mapToScene(QPointF(refused->width(), 0)).x(), kits->width());
        kits->grabWindow().save(artifacts + "/standard-editor-data-refused.png");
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

// What a port sees, chosen in its list on the simulation bench page, is what that list shows when
// the page is opened again (back, then "Open" once more): each kind, the thru at both ports.
TEST_F(MainWindow, SimulationBenchPageOpenedAgainShowsWhatEachPortSees)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    // What the bench says the port sees, read through the bench of the page shown (each page has its own).
    const auto termination = [&](int port) {
        QQuickItem* panel = findIn(settings, QStringLiteral("simulationPanel"));
        QObject* bench = panel ? panel->property("bench").value<QObject*>() : nullptr;
        QString now;
        if (bench)
            QMetaObject::invokeMethod(bench, "termination", Q_RETURN_ARG(QString, now), Q_ARG(int, port));
        return now;
    };
    // The entry of that text in the list of port 1, clicked; the bench then sees it there.
    const auto chooseAtPort1 = [&](const QString& kind) {
        ASSERT_NO_FATAL_FAILURE(chooseOnBenchPage(settings, 0, kind));
        ASSERT_TRUE(waitFor([&] { return termination(0) == kind; })) << kind.toStdString();
    };
    struct Case
    {
        QString kind;
        QString second; // what port 2 sees then
    };
    const Case cases[] = {{"open", "dut"},  {"short", "dut"}, {"load", "dut"},
                          {"thru", "thru"}, {"nothing", "dut"}, {"dut", "dut"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        ASSERT_NO_FATAL_FAILURE(chooseAtPort1(c.kind));
        ASSERT_EQ(termination(1), c.second);
        // Back to the devices page, and the bench page opened again.
        QQuickItem* back = nullptr;
        ASSERT_TRUE(waitFor([&] {
            back = findIn(settings, QStringLiteral("backButton"));
            return back && back->isVisible();
        }));
        click(back);
        QQuickItem* open = nullptr;
        ASSERT_TRUE(waitFor([&] {
            open = findIn(settings, QStringLiteral("simulationBenchButton"));
            return open && open->isVisible() && open->isEnabled() && !findIn(settings, QStringLiteral("simulationPanel"));
        }));
        click(open);
        ASSERT_TRUE(waitFor([&] {
            QQuickItem* page = findIn(settings, QStringLiteral("simulationBenchPage"));
            return page && page->x() == 0.0 && findIn(settings, QStringLiteral("termination1"));
        }));
        const auto shown = [&](const char* name, const char* property) {
            return findIn(settings, QLatin1String(name))->property(property).toString().toStdString();
        };
        EXPECT_EQ(shown("termination0", "currentText"), c.kind.toStdString());
        EXPECT_EQ(shown("termination1", "currentText"), c.second.toStdString());
        EXPECT_EQ(shown("connected0", "text"), c.kind.toStdString());
    }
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

} // namespace
