// The side menus and popups of the main window on the simulated analyzer, used with the mouse:
// the measuring type of a trace, the scale, adding traces, the trace table and list, segments,
// the fixture and applications menus.
#include "remote/socket_error_queue.h"
#include "remoteclient.h"
#include "sidemenus_fixture.h"

#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/frame/applicationqmlextensions.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/devices/vnadevicelist.h>

#include <QFile>
#include <QSignalSpy>
#include <QJSValue>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTranslator>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QStandardItemModel>

#include <dud/core/channelset/channelcollection.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/sweeprefusalnotifier.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/externaldevices/powersensorselector.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/stimulus/istimulus.h>
#include <netcalc/network/iabscissa.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/markers/markercollection.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traces/tracekinds.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/framekeeper/framekeeper.h>
#include <dud/objkit/undomanager.h>

namespace {

using namespace dud::core;
using SideMenus = dud::core::testing::SideMenusWindow;

// Shows the settings window on the page `page` (a name of SettingsRequest's pages), as the program's
// requests of a page do.
void showSettingsPage(QQmlEngine* engine, const QByteArray& page)
{
    QQmlComponent requestComponent(engine);
    requestComponent.setData("import dud.settings\nSettingsRequest { selectPage: SettingsRequest." + page + " }",
                             QUrl(QStringLiteral("qrc:/test/%1.qml").arg(QString::fromLatin1(page))));
    std::unique_ptr<QObject> request(requestComponent.create());
    ASSERT_NE(request, nullptr) << requestComponent.errorString().toStdString();
    dud::windows::Framekeeper::instance().show(QStringLiteral("settings_window"),
                                               {{QStringLiteral("request"), QVariant::fromValue(request.get())}});
}

// Shows the active diagram's traces in rows (the list) instead of the table the program starts with.
void showTracesAsList(Channel* channel)
{
    channel->diagramController()->activeDiagram()->traceManagerSettings()->setTraceManagerMode(
        TraceManagerSettings::TraceManagerMode::Column);
}

// A remote client of the plug-in's socket server, opened anew on a free port; each line goes out at once.
using dud::core::testing::RemoteClient;

// The popup of the trace menu's "Trace" button: a port pair, a conversion, a receiver, the test
// receiver, an error term and the power at a port, each changing the trace and its name, then taken
// back by Undo.
TEST_F(SideMenus, MeasuringTypePopupChangesTheTraceAndUndoTakesItBack)
{
    start(QStringLiteral("hb6382"));
    plugin->undoManager()->setEnabled(true);
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    TraceView* view = traces->activeTrace();
    ASSERT_NE(view, nullptr);
    const auto typeName = [&] { return view->dataTrace()->traceType().traceName(); };
    const auto shownName = [&] { return text(QStringLiteral("traceMeasurement")); };
    const auto conversion = [&]() -> int {
        auto* scattering = dynamic_cast<ScatteringTrace*>(view->dataTrace());
        return scattering && scattering->isConversionEnabled() ? int(scattering->conversionType()) : -1;
    };

    openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("measurementLabel")) == QStringLiteral("S11"); }));
    clickNamed(QStringLiteral("measurementLabel"));
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(waitFor([&] { return (popup = shownWindow(QStringLiteral("measuringTypePopup"))) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("measurePageTitle")) == QStringLiteral("S-parameters"); }));
    EXPECT_EQ(text(QStringLiteral("measureDisplayName")), QStringLiteral("S11"));
    EXPECT_EQ(text(QStringLiteral("portPairButton1_0")), QStringLiteral("S21"));

    struct Step
    {
        const char* what;
        std::function<void()> act;
        QString type;
        QString name;
        int conversion;
    };
    const QList<Step> steps = {
        {"the pair S12", [&] { clickNamed(QStringLiteral("portPairButton0_1")); }, "S", "S12", -1},
        {"the conversion 1/S",
         [&] { choose(QStringLiteral("conversionComboBox"), QStringLiteral("1/S: Inverse")); }, "S", "S12 [1/S]",
         int(trace::SParameterConversionTypes::InverseParameter)},
        {"a receiver ratio", [&] { clickNamed(QStringLiteral("receiverRow")); }, "R", "R1(2)", -1},
        {"the test receiver", [&] { clickNamed(QStringLiteral("testReceiverButton")); }, "T", "T1(2)", -1},
        {"the pair T2(2)", [&] { clickNamed(QStringLiteral("portPairButton1_1")); }, "T", "T2(2)", -1},
        {"an error term", [&] { clickNamed(QStringLiteral("termsRow")); }, "Ed", "Ed22", -1},
        // The analyzer's receivers give the power at its ports: the power page is offered.
        {"the power at port 2", [&] { clickNamed(QStringLiteral("powerRow")); }, "P", "P2", -1},
        {"the power at port 1", [&] { clickNamed(QStringLiteral("portPairButton0_0")); }, "P", "P1", -1},
        {"back to S-parameters", [&] { clickNamed(QStringLiteral("sParametersRow")); }, "S", "S11", -1},
    };
    QList<std::pair<QString, QString>> seen{{typeName(), shownName()}};
    int picture = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(waitFor([&] { return typeName() == step.type && shownName() == step.name; }))
            << typeName().toStdString() << " " << shownName().toStdString();
        EXPECT_EQ(conversion(), step.conversion);
        // The popup follows: its page and the name on it.
        EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("measureDisplayName")) == step.name; }));
        EXPECT_EQ(text(QStringLiteral("measurementLabel")), step.name);
        keepPicture(popup, QStringLiteral("measuring-type-%1").arg(++picture));
        seen << std::pair(typeName(), shownName());
    }
    keepPicture(window, QStringLiteral("measuring-type-window"));

    // Undo walks back through every choice; Redo forward again.
    for (qsizetype i = seen.size() - 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(plugin->undoManager()->canUndo());
        plugin->undoManager()->undo();
        ASSERT_TRUE(waitFor([&] { return std::pair(typeName(), shownName()) == seen[i]; }))
            << typeName().toStdString() << " " << shownName().toStdString();
    }
    EXPECT_EQ(conversion(), -1);
    plugin->undoManager()->redo();
    plugin->undoManager()->redo();
    EXPECT_TRUE(waitFor([&] { return conversion() == int(trace::SParameterConversionTypes::InverseParameter); }));

    // The page's close button closes the popup.
    clickNamed(QStringLiteral("measurePageCloseButton"));
    EXPECT_TRUE(waitFor([&] { return !shownWindow(QStringLiteral("measuringTypePopup")); }));
}

// The power page of the measuring-type popup offers the connected power sensors; the one chosen
// there is the measurement's.
TEST_F(SideMenus, PowerPageChoosesTheSensorOfTheMeasurement)
{
    start(QStringLiteral("hb6382"));
    auto* measurement = plugin->channelController()->activeChannel()->ratioMeasurement();
    ASSERT_NE(measurement, nullptr);
    PowerSensorSelector* selector = measurement->powerSensorSelector();
    ASSERT_NE(selector, nullptr);
    openMenu("traceMenuEntry", QStringLiteral("traceMenu"));
    clickNamed(QStringLiteral("measurementLabel"));
    QQuickWindow* popup = nullptr;
    ASSERT_TRUE(waitFor([&] { return (popup = shownWindow(QStringLiteral("measuringTypePopup"))) != nullptr; }));
    clickNamed(QStringLiteral("powerRow"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("measurePageTitle")) == QStringLiteral("Power"); }));
    QQuickItem* combo = nullptr;
    ASSERT_TRUE(waitFor([&] { return (combo = item(QStringLiteral("powerSensorComboBox"))) != nullptr; }));
    // The simulated sensors, every one connected: each is offered.
    PowerSensorsCollection* sensors = plugin->powerSensorsCollection();
    ASSERT_TRUE(waitFor([&] { return sensors->size() > 0; }));
    for (int row = 0; row < int(sensors->size()); ++row)
        (*sensors)[row]->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return combo->property("count").toInt() == int(sensors->size()) && combo->isEnabled(); }))
        << combo->property("count").toInt() << " of " << sensors->size();
    if (selector->selectedIndex() < 0) {
        EXPECT_EQ(combo->property("displayText").toString(), QStringLiteral("No sensor selected"));
    }
    const int last = combo->property("count").toInt() - 1;
    QString model;
    QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, model), Q_ARG(int, last));
    ASSERT_FALSE(model.isEmpty());
    // The last entry, as a pick in the list does (the sensors may share a model name).
    combo->setProperty("currentIndex", last);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, last));
    EXPECT_TRUE(waitFor([&] { return selector->selectedIndex() == last && selector->hasSelectedSensor(); }));
    EXPECT_EQ(combo->property("displayText").toString(), model);
    keepPicture(popup, QStringLiteral("measuring-type-power-sensor"));
}

// Typed values go to the active trace, the divisions to every trace of the channel, text that is
// no number leaves the value; Scale All and Ref All change every trace of the diagram.
TEST_F(SideMenus, ScaleMenuSetsTheActiveTraceAndAllTraces)
{
    start(QStringLiteral("hb6382"));
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    traces->addTrace();
    traces->addTrace();
    ASSERT_EQ(traces->traces()->size(), 3);
    traces->activateAt(1);
    TraceView* active = traces->activeTrace();
    openMenu("scaleMenuEntry", QStringLiteral("scaleMenu"));

    struct Typed
    {
        const char* field;
        const char* text;
        std::function<double()> value;
        double expected;
    };
    const QList<Typed> typed = {
        {"scaleStepInput", "5", [&] { return active->scale()->step(); }, 5},
        {"scaleReferenceInput", "-20", [&] { return active->scale()->reference(); }, -20},
        {"scalePositionInput", "3", [&] { return active->scale()->position(); }, 3},
        {"scaleDivisionsInput", "8", [&] { return double(traces->scaleDivisions()); }, 8},
        {"scaleStepInput", "abc", [&] { return active->scale()->step(); }, 5},
        {"scaleReferenceInput", "-", [&] { return active->scale()->reference(); }, -20},
        {"phaseOffsetInput", "30", [&] { return active->dataTrace()->property("phaseOffset").toDouble(); }, 30},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.field) + " " + t.text);
        typeInto(QString::fromLatin1(t.field), QString::fromLatin1(t.text));
        EXPECT_TRUE(waitFor([&] { return std::abs(t.value() - t.expected) < 1e-9; })) << t.value();
    }
    for (int i = 0; i < 3; ++i) {
        TraceView* view = (*traces->traces())[i];
        EXPECT_EQ(view->scale()->divisions(), 8) << i;
        if (view != active) {
            EXPECT_NE(view->scale()->step(), 5) << "only the active trace takes the typed step";
        }
    }
    keepPicture(window, QStringLiteral("scale-menu"));

    // Scale All and Ref All: every trace leaves the far-off values once the sweep has data.
    for (const auto& [button, far] : {std::pair("autoscaleAllButton", 1e6), std::pair("autoReferenceAllButton", 1e6)}) {
        SCOPED_TRACE(button);
        const bool step = std::string(button) == "autoscaleAllButton";
        for (int i = 0; i < 3; ++i) {
            TraceScale* scale = (*traces->traces())[i]->scale();
            step ? scale->setStep(far) : scale->setReference(far);
        }
        ASSERT_TRUE(waitFor([&] {
            clickNamed(QString::fromLatin1(button));
            for (int i = 0; i < 3; ++i) {
                TraceScale* scale = (*traces->traces())[i]->scale();
                if ((step ? scale->step() : scale->reference()) == far)
                    return false;
            }
            return true;
        }));
    }
}

// The "Add traces" popup adds the pairs of the chosen ports as traces in the predicted order:
// for every chosen test port, every chosen active port; "Reflection only" keeps the diagonal.
TEST_F(SideMenus, AddTracesPopupAddsThePortPairs)
{
    start(QStringLiteral("hb6382"));
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    const auto names = [&] {
        QStringList list;
        for (int i = 0; i < traces->traces()->size(); ++i)
            list << (*traces->traces())[i]->dataTrace()->traceConfigurationDisplayingName();
        return list;
    };
    ASSERT_TRUE(waitFor([&] { return names() == QStringList{"S11"}; }));
    struct Case
    {
        const char* what;
        QString type;
        bool reflectionOnly;
        QStringList added;
    };
    const QList<Case> cases = {
        {"S-parameters of both ports", "S", false, {"S11", "S12", "S21", "S22"}},
        {"reflections only", "S", true, {"S11", "S22"}},
        {"test receivers", "T", false, {"T1(1)", "T1(2)", "T2(1)", "T2(2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = names();
        openMenu("displayMenuEntry", QStringLiteral("displayMenu"));
        clickNamed(QStringLiteral("addTracesButton"));
        QQuickWindow* popup = nullptr;
        ASSERT_TRUE(waitFor([&] { return (popup = shownWindow(QStringLiteral("addTracesPopup"))) != nullptr; }));
        if (c.type == cases.first().type && !c.reflectionOnly) {
            EXPECT_FALSE(item(QStringLiteral("addTracesAddButton"))->isEnabled()) << "no port chosen yet";
        }
        choose(QStringLiteral("addTracesTypeComboBox"), c.type);
        // The popup keeps the ports of its last use.
        for (const QString& port : {QStringLiteral("addTracesPort1"), QStringLiteral("addTracesPort2")}) {
            if (!item(port)->property("checked").toBool())
                clickNamed(port);
        }
        if (c.reflectionOnly != item(QStringLiteral("addTracesReflectionOnly"))->property("checked").toBool())
            clickNamed(QStringLiteral("addTracesReflectionOnly"));
        keepPicture(popup, QStringLiteral("add-traces-%1").arg(c.type));
        clickNamed(QStringLiteral("addTracesAddButton"));
        ASSERT_TRUE(waitFor([&] { return names() == before + c.added; })) << names().join(' ').toStdString();
        EXPECT_TRUE(waitFor([&] { return !shownWindow(QStringLiteral("addTracesPopup")); }));
    }
}

// A segment sweep: "Edit Segments..." opens the table under the channel, its buttons add and
// remove rows, a typed cell edits one, a checked row is the one removed, the sweep follows the
// table, and "Hide Segments" in the footer closes it again.
TEST_F(SideMenus, SegmentTableOpensAndTheSweepFollowsIt)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    choose(QStringLiteral("stimulusTypeComboBox"), QStringLiteral("Segment"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("editSegmentsButton")) != nullptr; }));
    auto* segments = qobject_cast<QAbstractItemModel*>(
        channel->stimulusKeeper()->currentStimulus()->property("segments").value<QObject*>());
    ASSERT_NE(segments, nullptr);
    // The points of the sweep that the active trace shows.
    const auto sweepPoints = [&] {
        const auto abscissa = channel->traceController()->activeTrace()->abscissa();
        return abscissa ? abscissa->size() : -1;
    };
    EXPECT_EQ(item(QStringLiteral("segmentTable")), nullptr) << "the table waits for the button";

    clickNamed(QStringLiteral("editSegmentsButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("segmentTable")) != nullptr; }));
    EXPECT_EQ(text(QStringLiteral("showSegmentsButton")), QStringLiteral("Hide Segments"));
    const int rows = segments->rowCount();
    ASSERT_GE(rows, 1);

    clickNamed(QStringLiteral("addSegmentAction"));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == rows + 1; }));
    clickNamed(QStringLiteral("addSegmentAction"));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == rows + 2; }));

    // The points of the first row, typed into its cell.
    QList<QQuickItem*> pointCells;
    ASSERT_TRUE(waitFor([&] {
        pointCells = items(QStringLiteral("pointsCellInput"));
        return pointCells.size() == rows + 2;
    }));
    std::sort(pointCells.begin(), pointCells.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    type(pointCells.first(), QStringLiteral("21"));
    const auto pointsOfRow = [&](int row) {
        for (int column = 0; column < segments->columnCount(); ++column) {
            if (segments->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Points"))
                return segments->index(row, column).data(segments->roleNames().key("value")).toInt();
        }
        return -1;
    };
    EXPECT_TRUE(waitFor([&] { return pointsOfRow(0) == 21; })) << pointsOfRow(0);
    keepPicture(window, QStringLiteral("segment-table"));

    // The checked first row goes; without a check the last one would.
    const int secondPoints = pointsOfRow(1);
    QList<QQuickItem*> checks = items(QStringLiteral("rowCheckBox"));
    std::sort(checks.begin(), checks.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    ASSERT_FALSE(checks.isEmpty());
    click(checks.first());
    ASSERT_TRUE(waitFor([&] { return checks.first()->property("checked").toBool(); }));
    clickNamed(QStringLiteral("deleteSegmentAction"));
    ASSERT_TRUE(waitFor([&] { return segments->rowCount() == rows + 1; }));
    EXPECT_EQ(pointsOfRow(0), secondPoints);

    // The sweep has the points of all rows.
    int total = 0;
    for (int row = 0; row < segments->rowCount(); ++row)
        total += pointsOfRow(row);
    EXPECT_TRUE(waitFor([&] { return sweepPoints() == total; })) << sweepPoints() << " " << total;

    clickNamed(QStringLiteral("showSegmentsButton"));
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("segmentTable")) == nullptr; }));
    EXPECT_EQ(text(QStringLiteral("showSegmentsButton")), QStringLiteral("Show Segments"));
}

// A point delay typed into a segment's cell beyond what the analyzer takes becomes the longest delay
// it takes, and the analyzer sweeps the table: a single sweep clicked in the Trigger menu runs.
TEST_F(SideMenus, SegmentDelayTypedBeyondTheAnalyzersLimitIsSwept)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    dud::devices::IScanner* scanner = vna->scanner();
    const double longest = vna->constraints().delayRange().max;
    // The Trigger menu's mode of that text, clicked.
    const auto triggerMode = [&](const QString& text) {
        openMenu("triggerMenuEntry", QStringLiteral("modeSwitch"));
        QQuickItem* button = dud::core::testing::shownButtonUnder(item(QStringLiteral("modeSwitch")), text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        click(button);
        ASSERT_TRUE(waitFor([&] { return button->property("highlighted").toBool(); })) << text.toStdString();
    };
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    choose(QStringLiteral("stimulusTypeComboBox"), QStringLiteral("Segment"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("editSegmentsButton")) != nullptr; }));
    auto* segments = qobject_cast<QAbstractItemModel*>(
        channel->stimulusKeeper()->currentStimulus()->property("segments").value<QObject*>());
    ASSERT_NE(segments, nullptr);
    clickNamed(QStringLiteral("editSegmentsButton"));
    QQuickItem* delayCell = nullptr;
    ASSERT_TRUE(waitFor([&] { return (delayCell = item(QStringLiteral("delayCellInput"))) != nullptr; }));
    const auto delayOfRow = [&](int row) {
        for (int column = 0; column < segments->columnCount(); ++column) {
            if (segments->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Delay"))
                return segments->index(row, column).data(segments->roleNames().key("value")).toDouble();
        }
        return -1.0;
    };
    ASSERT_EQ(delayOfRow(0), 0.0);
    ASSERT_NO_FATAL_FAILURE(triggerMode(QStringLiteral("Hold")));
    ASSERT_TRUE(waitFor([&] { return !scanner->isScanning(); }));
    // The table scrolled sideways to its last column where the window is narrower than its columns,
    // as its scroll bar does.
    for (QQuickItem* up = delayCell->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable") && up->property("contentWidth").toDouble() > up->width())
            up->setProperty("contentX", up->property("contentWidth").toDouble() - up->width());
    }
    QCoreApplication::processEvents();

    type(delayCell, QStringLiteral("1000"));
    ASSERT_TRUE(waitFor([&] { return delayOfRow(0) > 0.0; }));
    EXPECT_EQ(delayOfRow(0), longest);
    EXPECT_LT(delayOfRow(0), 100.0) << "the analyzer refuses a delay of 100 s";

    // The sweep of the table starts and runs (100 s a point), not refused.
    QSignalSpy canceled(scanner, &dud::devices::IScanner::canceled);
    ASSERT_NO_FATAL_FAILURE(triggerMode(QStringLiteral("Single")));
    ASSERT_TRUE(waitFor([&] { return scanner->isScanning() || canceled.count() > 0; }));
    EXPECT_TRUE(scanner->isScanning());
    EXPECT_EQ(canceled.count(), 0) << "the sweep of the table was refused";
}

// A point delay the analyzer refuses, set past what the window offers (the channel's limits made longer
// than the model's): the sweep is asked for once, not again and again; the window's notification center
// and every remote client's error queue name the delay (a client that connects later too); a bus trigger
// tries it once more and "*OPC?" answers; a delay that fits withdraws the notice and the channel sweeps.
TEST_F(SideMenus, ASweepTheAnalyzerRefusesIsToldAndAskedForOnceUntilItFits)
{
    start(QStringLiteral("hb6382"));
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto ask = [&](const QString& line) { return client.ask(line, 60000); };
    ASSERT_EQ(ask("*CLS;*OPC?"), "1");
    Channel* channel = plugin->channelController()->activeChannel();
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    notifications::NotificationCenter* center = plugin->notificationCenter();
    const QString id = SweepRefusalNotifier::notificationId(channel);
    const double longest = vna->constraints().delayRange().max;
    dud::devices::DeviceConstraints beyond = vna->constraints();
    beyond.setDelayRange({beyond.delayRange().min, 2 * longest});
    plugin->channelController()->updateConstraints(beyond);
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    QSignalSpy asked(vna->scanner(), &dud::devices::IScanner::refused);
    stimulus->requestSetDelayInSeconds(1.5 * longest);

    ASSERT_TRUE(waitFor([&] { return center->contains(id); }));
    // Counted from the refusal on: the sweep that ran as the delay changed may end after it was set.
    QSignalSpy swept(channel, &Triggerable::finished);
    const QVariantMap shown = center->notificationData(id);
    EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Sweep refused"));
    const QString message = shown.value(QStringLiteral("message")).toString();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Channel 1: the analyzer refused the sweep: the point delay ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("is longer than the longest the analyzer takes"))) << message.toStdString();
    const QString queued = QStringLiteral("-221, \"Settings conflict;") + message + QLatin1Char('"');
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList{queued});
    // A client that connects now learns it.
    QTcpSocket later;
    later.connectToHost(QHostAddress::LocalHost, plugin->automationControl()->listeningPort());
    ASSERT_TRUE(waitFor([&] { return later.state() == QAbstractSocket::ConnectedState; }));
    later.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    EXPECT_EQ(dud::core::testing::readErrorQueue(later), QStringList{queued});
    // Many remote round trips later (each one event-loop turn of the window or more), asked for once, or
    // twice where the channel's configuration changed once more after the delay (its grid follows it).
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask("TRIG:SOUR?"), "INT");
    EXPECT_LE(asked.count(), 2);
    EXPECT_EQ(swept.count(), 0);
    const int before = asked.count();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask("TRIG:SOUR?"), "INT");
    EXPECT_EQ(asked.count(), before);
    dud::core::testing::readErrorQueue(client.socket);

    // A bus trigger tries it once more; the operation completes, the refusal is in the queue again.
    ASSERT_EQ(ask("TRIG:SOUR BUS;:TRIG:SING;*OPC?"), "1");
    EXPECT_EQ(asked.count(), before + 1);
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList{queued});

    // A delay that fits: the notice goes and the channel sweeps again on its own.
    ASSERT_EQ(ask("TRIG:SOUR INT;*OPC?"), "1");
    stimulus->requestSetDelayInSeconds(0.0);
    ASSERT_TRUE(waitFor([&] { return swept.count() >= 2 && !center->contains(id); }));
    EXPECT_FALSE(channel->isRefused());
    EXPECT_TRUE(dud::core::testing::readErrorQueue(client.socket).isEmpty());
}

// A sweep the analyzer takes at first and refuses once it has set it up (a point its source cannot tune to, the
// bench's source gap): started once, not again and again while the channel sweeps continuously; the window's
// notification center and the remote client's error queue say why; frequencies set remotely below the gap
// withdraw the notice and the channel sweeps again.
TEST_F(SideMenus, ASweepTheAnalyzerRefusesOnceStartedIsToldAndStartedOnceUntilItFits)
{
    start(QStringLiteral("hb6382"));
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto ask = [&](const QString& line) { return client.ask(line, 60000); };
    ASSERT_EQ(ask("*CLS;*OPC?"), "1");
    Channel* channel = plugin->channelController()->activeChannel();
    dud::devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
    ASSERT_NE(vna, nullptr);
    notifications::NotificationCenter* center = plugin->notificationCenter();
    const QString id = SweepRefusalNotifier::notificationId(channel);
    // Counted on this thread: the analyzer tells of the refusal from its own.
    QObject counting;
    int asked = 0;
    QObject::connect(vna->scanner(), &dud::devices::IScanner::refused, &counting, [&] { ++asked; });
    ASSERT_EQ(ask("SENS1:FREQ:STAR 1e9;:SENS1:FREQ:STOP 4e9;*OPC?"), "1");
    plugin->deviceManager()->simBench().setSourceGap(2.5e9, 2.6e9);

    ASSERT_TRUE(waitFor([&] { return center->contains(id); }));
    QSignalSpy swept(channel, &Triggerable::finished);
    QSignalSpy started(channel, &Triggerable::started);
    const QString message = center->notificationData(id).value(QStringLiteral("message")).toString();
    EXPECT_EQ(center->notificationData(id).value(QStringLiteral("title")).toString(), QStringLiteral("Sweep refused"));
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Channel 1: the analyzer refused the sweep: its source finds no setting for the frequency ")))
        << message.toStdString();
    const QString queued = QStringLiteral("-221, \"Settings conflict;") + message + QLatin1Char('"');
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList{queued});
    // Many remote round trips later (each one event-loop turn of the window or more), started once, or twice
    // where the channel's configuration changed once more after the frequencies (its grid follows them).
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask("TRIG:SOUR?"), "INT");
    EXPECT_LE(asked, 2);
    EXPECT_LE(started.count(), 1);
    EXPECT_EQ(swept.count(), 0);
    const int before = asked;
    const int startedBefore = started.count();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(ask("TRIG:SOUR?"), "INT");
    EXPECT_EQ(asked, before);
    EXPECT_EQ(started.count(), startedBefore);
    dud::core::testing::readErrorQueue(client.socket);

    // Frequencies below the gap: the notice goes and the channel sweeps on its own.
    ASSERT_EQ(ask("SENS1:FREQ:STOP 2.4e9;*OPC?"), "1");
    ASSERT_TRUE(waitFor([&] { return swept.count() >= 2 && !center->contains(id); }));
    EXPECT_FALSE(channel->isRefused());
    EXPECT_EQ(asked, before);
    EXPECT_TRUE(dud::core::testing::readErrorQueue(client.socket).isEmpty());
}

// The attenuators of an analyzer that has them appear in the stimulus menu and set it; an
// analyzer without them shows no such row.
TEST_F(SideMenus, AttenuatorRowsFollowTheAnalyzer)
{
    start(QStringLiteral("hb6382"));
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    EXPECT_TRUE(items(QStringLiteral("attenuationComboBox")).isEmpty());
    stop();

    start(QStringLiteral("hb3725"));
    openMenu("channelMenuEntry", QStringLiteral("stimulusTypeComboBox"));
    auto* controls = plugin->channelController()->activeChannel()->property("measurement").value<QObject*>()
                         ->property("measurementControls").value<QObject*>();
    ASSERT_NE(controls, nullptr);
    auto* controller = controls->property("attenuators").value<QObject*>()->property("controller").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return controller->property("available").toBool(); }));
    QList<QQuickItem*> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = items(QStringLiteral("attenuationComboBox"))).isEmpty(); }));
    auto* model = qobject_cast<QAbstractItemModel*>(controls->property("attenuators").value<QObject*>()
                                                        ->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(rows.size(), model->rowCount());
    QQuickItem* first = rows.first();
    ASSERT_GE(first->property("count").toInt(), 2);
    const QString wanted = [&] {
        QString last;
        QMetaObject::invokeMethod(first, "textAt", Q_RETURN_ARG(QString, last),
                                  Q_ARG(int, first->property("count").toInt() - 1));
        return last;
    }();
    first->setProperty("currentIndex", first->property("count").toInt() - 1);
    QMetaObject::invokeMethod(first, "activated", Q_ARG(int, first->property("count").toInt() - 1));
    const int attenuationRole = model->roleNames().key("attenuation");
    EXPECT_TRUE(waitFor([&] {
        return QStringLiteral("%1 dB").arg(model->index(0, 0).data(attenuationRole).toDouble()) == wanted;
    })) << wanted.toStdString();
    EXPECT_EQ(first->property("currentText").toString(), wanted);
    keepPicture(window, QStringLiteral("attenuators"));
}

// The trace list above the diagram: the scale typed in place, and the label of every function in
// force in brackets; the port extension's label switches it off from its menu, the memory
// buffer's label names the active memory.
TEST_F(SideMenus, TraceListEditsTheScaleAndShowsTheFunctions)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    TraceView* view = channel->traceController()->activeTrace();
    showTracesAsList(channel);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceScaleInput")) != nullptr; }));
    EXPECT_FALSE(item(QStringLiteral("functionsOpeningBracket"))) << "no function, no brackets";

    typeInto(QStringLiteral("traceScaleInput"), QStringLiteral("2"));
    EXPECT_TRUE(waitFor([&] { return view->scale()->step() == 2; })) << view->scale()->step();
    typeInto(QStringLiteral("traceReferenceInput"), QStringLiteral("-7"));
    EXPECT_TRUE(waitFor([&] { return view->scale()->reference() == -7; })) << view->scale()->reference();
    typeInto(QStringLiteral("traceReferenceInput"), QStringLiteral("x"));
    EXPECT_EQ(view->scale()->reference(), -7);

    struct Function
    {
        const char* label;
        QString text;
        std::function<void()> apply;
    };
    QObject* measurement = channel->property("measurement").value<QObject*>();
    const QList<Function> functions = {
        {"smoothingLabel", "Smo", [&] { view->dataTrace()->setProperty("smoothingModeEnabled", true); }},
        {"electricalDelayLabel", "Del", [&] { view->dataTrace()->setProperty("electricalDelay", 1e-9); }},
        {"portExtensionLabel", "Pxt",
         [&] {
             PortExtensionManager* extension = channel->ratioMeasurement()->portExtensionManager();
             extension->requestSetDelay(0, 1e-10);
             extension->requestSetEnabled(true);
         }},
        {"memoryBufferLabel", "FIFO 2",
         [&] {
             QObject* memories = view->property("memoryTraceController").value<QObject*>();
             memories->setProperty("memoryBufferEnabled", true);
             QMetaObject::invokeMethod(memories, "addMemoryTrace");
             QMetaObject::invokeMethod(memories, "addMemoryTrace");
         }},
    };
    for (const Function& f : functions) {
        SCOPED_TRACE(f.label);
        f.apply();
        EXPECT_TRUE(waitFor([&] { return text(QString::fromLatin1(f.label)) == f.text; }))
            << text(QString::fromLatin1(f.label)).toStdString() << " flags " << int(view->functionFlags());
    }
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("functionsOpeningBracket")) != nullptr; }));
    keepPicture(window, QStringLiteral("trace-list-functions"));

    // The port extension's menu switches it off, and its label goes.
    clickNamed(QStringLiteral("portExtensionLabel"));
    clickNamed(QStringLiteral("portExtensionLabelOff"));
    EXPECT_TRUE(waitFor([&] { return !item(QStringLiteral("portExtensionLabel")); }));
    EXPECT_FALSE(measurement->property("portExtensionManager").value<QObject*>()->property("enabled").toBool());
    // The memory buffer's menu lists the memories.
    clickNamed(QStringLiteral("memoryBufferLabel"));
    EXPECT_TRUE(waitFor([&] {
        int shownEntries = 0;
        for (QQuickItem* entry : items(QStringLiteral("memoryBufferEntry")))
            shownEntries += entry->isVisible() ? 1 : 0;
        return shownEntries == 2;
    }));
}

// The trace list, opened by the channel header's button: a row's format shows its whole name, its
// scale and reference their number with its unit whole, in the units of each kind of format.
TEST_F(SideMenus, TraceListShowsTheFormatAndTheScaleWhole)
{
    start(QStringLiteral("hb6382"));
    TraceView* view = plugin->channelController()->activeChannel()->traceController()->activeTrace();
    clickNamed(QStringLiteral("columnModeButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceScaleInput")) != nullptr; }));
    // The field of the row's box, with what it shows and how much of it fits.
    const auto field = [&](const QString& name) -> QQuickItem* {
        QList<QQuickItem*> all;
        collect(item(name), QString(), all);
        for (QQuickItem* at : all)
            if (at->inherits("QQuickTextInput"))
                return at;
        return nullptr;
    };
    const struct
    {
        trace::TraceFormat format;
        const char* name;
        const char* unit;
    } formats[] = {{trace::TraceFormat::LogMag, "Log Mag", " dB"},
                   {trace::TraceFormat::Phase, "Phase", " \u00b0"},
                   {trace::TraceFormat::GroupDelay, "Delay", "s"},
                   {trace::TraceFormat::Swr, "SWR", ""},
                   {trace::TraceFormat::SmithReIm, "Smith(Re/Im)", ""},
                   {trace::TraceFormat::PolarReIm, "Polar(Re/Im)", ""}};
    for (const auto& kind : formats) {
        SCOPED_TRACE(QVariant::fromValue(kind.format).toString().toStdString());
        view->requestSetFormat(kind.format);
        ASSERT_TRUE(waitFor([&] { return view->format() == kind.format; }));
        QQuickItem* format = item(QStringLiteral("traceFormat"));
        ASSERT_NE(format, nullptr);
        auto* name = format->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(waitFor([&] { return name->property("text").toString() == QLatin1String(kind.name); }))
            << name->property("text").toString().toStdString();
        ASSERT_TRUE(dud::core::testing::standsStill(format));
        EXPECT_FALSE(name->property("truncated").toBool()) << name->property("text").toString().toStdString() << " is cut";
        for (const QString& name : {QStringLiteral("traceScaleInput"), QStringLiteral("traceReferenceInput")}) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem* shown = nullptr;
            ASSERT_TRUE(waitFor([&] {
                shown = field(name);
                return shown && !shown->property("text").toString().isEmpty() &&
                       shown->property("text").toString().endsWith(QString::fromUtf8(kind.unit));
            })) << (shown ? shown->property("text").toString().toStdString() : std::string("no field"));
            ASSERT_TRUE(dud::core::testing::standsStill(item(name)));
            EXPECT_LE(shown->property("contentWidth").toDouble(), shown->width() + 0.5)
                << "\"" << shown->property("text").toString().toStdString() << "\" is cut: " << shown->width()
                << " of " << shown->property("contentWidth").toDouble() << " pixels shown";
        }
    }
    keepPicture(window, QStringLiteral("trace-list-units"));
}

// The trace hold, memory settings and memory math labels of a trace list row open their menus at
// a click, the menu made then (a row makes none before), and the entry chosen there switches the
// trace; the label follows.
TEST_F(SideMenus, TraceListFunctionMenusOpenAtTheirFirstClick)
{
    start(QStringLiteral("hb6382"));
    showTracesAsList(plugin->channelController()->activeChannel());
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) != nullptr; }));
    TraceView* view = plugin->channelController()->activeChannel()->traceController()->activeTrace();
    QObject* data = view->dataTrace();
    QObject* memories = view->property("memoryTraceController").value<QObject*>();
    ASSERT_NE(memories, nullptr);
    data->setProperty("traceHoldMode", int(trace::stages::traceHold::TraceHoldMode::Max));
    QMetaObject::invokeMethod(memories, "addMemoryTrace");
    data->setProperty("mathOperation", 3); // Data - Memory

    // The visible entry of that name with that text, in the menu that shows.
    const auto entry = [&](const QString& name, const QString& entryText) -> QQuickItem* {
        for (QQuickItem* each : items(name))
            if (each->isVisible() && each->property("text").toString() == entryText)
                return each;
        return nullptr;
    };
    struct Case
    {
        const char* label;
        QString shown;
        const char* menu;
        const char* entryName;
        QString entryText;
        QString shownAfter;
        std::function<bool()> switched;
    };
    const QList<Case> cases = {
        {"traceHoldLabel", "Max Hold", "traceHoldMenu", "traceHoldEntry", "Min Hold", "Min Hold",
         [&] { return data->property("traceHoldMode").toInt() == int(trace::stages::traceHold::TraceHoldMode::Min); }},
        {"traceMemorySettingsLabel", "D&M", "memorySettingsMenu", "memorySettingsEntry", "Data", "Dat",
         [&] { return view->property("dataVisible").toBool() && !memories->property("memoryVisible").toBool(); }},
        {"traceMemoryMathLabel", "D-M", "mathMenu", "mathEntry", "Data / Memory", "D/M",
         [&] { return data->property("mathOperation").toInt() == 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString label = QString::fromLatin1(c.label);
        ASSERT_TRUE(waitFor([&] { return text(label) == c.shown; })) << text(label).toStdString();
        QQuickItem* shown = item(label);
        EXPECT_EQ(shown->findChild<QObject*>(QString::fromLatin1(c.menu)), nullptr) << "a menu made before a click";
        click(shown);
        QQuickItem* choice = nullptr;
        ASSERT_TRUE(waitFor([&] { return (choice = entry(QString::fromLatin1(c.entryName), c.entryText)) != nullptr; }));
        EXPECT_NE(shown->findChild<QObject*>(QString::fromLatin1(c.menu)), nullptr);
        ASSERT_TRUE(dud::core::testing::standsStill(choice));
        click(choice);
        EXPECT_TRUE(waitFor(c.switched));
        EXPECT_TRUE(waitFor([&] { return text(label) == c.shownAfter; })) << text(label).toStdString();
        EXPECT_TRUE(waitFor([&] { return entry(QString::fromLatin1(c.entryName), c.entryText) == nullptr; }))
            << "the menu closes after the choice";
    }
}

// The trace list shows the power and receiver correction labels of the traces they correct, and
// neither while user correction is off.
TEST_F(SideMenus, TraceListShowsTheCorrectionLabels)
{
    using Complex = std::complex<double>;
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    RatioMeasurement* ratio = channel->ratioMeasurement();
    showTracesAsList(channel);
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) != nullptr; }));
    const std::vector<TraceConfiguration> receiverTrace{{constants::testReceiverTrace(), dud::vna::ScanPorts(0, 0)}};
    channel->traceController()->addTraces(receiverTrace);
    EXPECT_FALSE(item(QStringLiteral("powerCorrectionLabel")));
    EXPECT_FALSE(item(QStringLiteral("receiverCorrectionLabel")));

    const auto range = channel->stimulusKeeper()->abscissa();
    ASSERT_TRUE(range);
    const double low = range->min();
    const double high = range->max();
    PowerCorrectionManager* powers = ratio->powerCorrectionManager();
    const QUuid power = powers->appendPowerCorrector({{0, {{low, 1.0}, {high, 1.0}}}},
                                                     CorrectionAxisType::FrequencyAxis, "hb6382", "", false);
    ASSERT_FALSE(power.isNull());
    powers->setPowerCorrectorEnabled(power, true);
    ReceiverCorrectionManager* receivers = ratio->receiverCorrectionManager();
    const QUuid receiver = receivers->appendReceiverCorrectorRecord(
        {}, {{0, {{low, high}, {Complex(2, 0), Complex(2, 0)}}}}, CorrectionAxisType::FrequencyAxis, "", "",
        "twice", false);
    ASSERT_FALSE(receiver.isNull());
    receivers->setReceiverCorrectorEnabled(receiver, true);
    EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("powerCorrectionLabel")).startsWith(QStringLiteral("PC")); }))
        << text(QStringLiteral("powerCorrectionLabel")).toStdString();
    EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("receiverCorrectionLabel")).startsWith(QStringLiteral("RC")); }))
        << text(QStringLiteral("receiverCorrectionLabel")).toStdString();
    keepPicture(window, QStringLiteral("trace-list-corrections"));

    ratio->requestEnableUserCorrection(false);
    EXPECT_TRUE(waitFor([&] {
        return !item(QStringLiteral("powerCorrectionLabel")) && !item(QStringLiteral("receiverCorrectionLabel"));
    }));
    ratio->requestEnableUserCorrection(true);
    EXPECT_TRUE(waitFor([&] {
        return item(QStringLiteral("powerCorrectionLabel")) && item(QStringLiteral("receiverCorrectionLabel"));
    }));
}

// The fixture page switches port extension, de-embedding, embedding and impedance conversion of
// the measurement; each "Setup..." opens its window where the program has one and stays disabled
// where it has none.
TEST_F(SideMenus, FixtureMenuSwitchesTheFixtureFunctions)
{
    start(QStringLiteral("hb6382"));
    QObject* measurement = plugin->channelController()->activeChannel()->property("measurement").value<QObject*>();
    openMenu("fixtureMenuEntry", QStringLiteral("fixtureMenu"));
    struct Row
    {
        const char* name;
        const char* manager;
        const char* windowId;
    };
    const Row rows[] = {
        {"portExtension", "portExtensionManager", "port_extension_settings_window"},
        {"deembedding", "deembeddingManager", "fixture_simulator_window"},
        {"embedding", "embeddingManager", "fixture_simulator_window"},
        {"zConversion", "zconversionManagerView", "fixture_simulator_window"},
    };
    const QStringList registered =
        dud::windows::Framekeeper::instance().registeredWindows();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QObject* manager = measurement->property(row.manager).value<QObject*>();
        ASSERT_NE(manager, nullptr);
        const bool before = manager->property("enabled").toBool();
        clickNamed(QStringLiteral("%1Switch").arg(QLatin1String(row.name)));
        EXPECT_TRUE(waitFor([&] { return manager->property("enabled").toBool() != before; }));
        clickNamed(QStringLiteral("%1Switch").arg(QLatin1String(row.name)));
        EXPECT_TRUE(waitFor([&] { return manager->property("enabled").toBool() == before; }));

        QQuickItem* button = item(QStringLiteral("%1WindowButton").arg(QLatin1String(row.name)));
        ASSERT_NE(button, nullptr);
        const bool provided = registered.contains(QLatin1String(row.windowId));
        EXPECT_EQ(button->isEnabled(), provided);
        if (provided) {
            click(button);
            EXPECT_TRUE(waitFor([&] {
                for (QWindow* top : QGuiApplication::topLevelWindows()) {
                    if (top != window && top->isVisible() && qobject_cast<QQuickWindow*>(top))
                        return true;
                }
                return false;
            }));
        }
    }
    keepPicture(window, QStringLiteral("fixture-menu"));
}

// A diagram in table mode (the mode a new diagram starts in) shows a row per trace; the cells of
// a row edit that trace: visibility, format, scale, reference and its position; choosing a row
// activates its trace; the column mode brings the list back.
TEST_F(SideMenus, TraceTableRowsEditTheTraces)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    TraceController* traces = channel->traceController();
    traces->addTrace();
    Diagram* diagram = channel->diagramController()->activeDiagram();
    ASSERT_EQ(diagram->traceManagerSettings()->traceManagerMode(), TraceManagerSettings::TraceManagerMode::Table);
    ASSERT_TRUE(waitFor([&] { return items(QStringLiteral("traceRow")).size() == 2; }));
    ASSERT_NE(item(QStringLiteral("traceTableView")), nullptr);
    QList<QQuickItem*> rows = items(QStringLiteral("traceRow"));
    std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    const auto inRow = [&](int row, const QString& name) {
        QList<QQuickItem*> found;
        collect(rows[row], name, found);
        return found.isEmpty() ? nullptr : found.first();
    };
    TraceView* first = (*traces->traces())[0];
    TraceView* second = (*traces->traces())[1];
    EXPECT_EQ(traces->activeTrace(), second);
    EXPECT_EQ(inRow(0, QStringLiteral("traceMeasurement"))->property("text").toString(), QStringLiteral("S11"));

    // Choosing the first row activates its trace.
    click(inRow(0, QStringLiteral("traceName")));
    EXPECT_TRUE(waitFor([&] { return traces->activeTrace() == first; }));

    type(inRow(0, QStringLiteral("traceScaleInput")), QStringLiteral("3"));
    EXPECT_TRUE(waitFor([&] { return first->scale()->step() == 3; })) << first->scale()->step();
    type(inRow(0, QStringLiteral("traceReferenceInput")), QStringLiteral("-4"));
    EXPECT_TRUE(waitFor([&] { return first->scale()->reference() == -4; }));
    type(inRow(0, QStringLiteral("tracePositionInput")), QStringLiteral("2"));
    EXPECT_TRUE(waitFor([&] { return first->scale()->position() == 2; }));
    type(inRow(0, QStringLiteral("traceReferenceInput")), QStringLiteral("no"));
    EXPECT_EQ(first->scale()->reference(), -4);
    EXPECT_NE(second->scale()->step(), 3) << "the other row's trace keeps its scale";

    // The colour square of the second row: the picker opens where the mouse clicked, wholly on the
    // screen, its title naming the trace and its measurement as the row shows them.
    {
        QQuickItem* square = inRow(1, QStringLiteral("traceColorSquare"));
        ASSERT_NE(square, nullptr);
        const QPoint at = square->mapToScene(QPointF(square->width() * 0.75, square->height() * 0.25)).toPoint();
        const QPoint globalAt = window->mapToGlobal(at);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QQuickWindow* picker = nullptr;
        ASSERT_TRUE(waitFor([&] { return (picker = shownWindow(QStringLiteral("traceColorPicker"))) != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return traces->activeTrace() == second; }));
        // Where the click was, moved only as far as the screen's edges ask.
        const QRect screen = window->screen()->geometry();
        ASSERT_TRUE(screen.contains(globalAt));
        const QPoint expected(std::clamp(globalAt.x(), screen.left(), screen.right() + 1 - picker->width()),
                              std::clamp(globalAt.y(), screen.top(), screen.bottom() + 1 - picker->height()));
        EXPECT_TRUE(waitFor([&] { return (picker->position() - expected).manhattanLength() <= 1; }))
            << picker->x() << "," << picker->y() << " for a click at " << globalAt.x() << "," << globalAt.y();
        EXPECT_TRUE(screen.contains(picker->geometry())) << "the picker leaves the screen";
        const QString measurement = inRow(1, QStringLiteral("traceMeasurement"))->property("text").toString();
        ASSERT_FALSE(measurement.isEmpty());
        EXPECT_EQ(picker->title(), QStringLiteral("%1 (%2)").arg(second->name(), measurement));
        QList<QQuickItem*> titles;
        collect(picker->contentItem(), QStringLiteral("popupTitle"), titles);
        ASSERT_EQ(titles.size(), 1);
        EXPECT_EQ(titles.first()->property("text").toString(), picker->title());
        EXPECT_FALSE(titles.first()->property("truncated").toBool()) << "the title is cut";
        keepPicture(picker, QStringLiteral("trace-colour-picker"));
        picker->close();
        ASSERT_TRUE(waitFor([&] { return !shownWindow(QStringLiteral("traceColorPicker")); }));
    }
    // The window moved so that the square lies by the screen's bottom right corner: the picker opened
    // there moves in only as far as it must to lie whole on the screen, its corner at the screen's.
    {
        QQuickItem* square = inRow(0, QStringLiteral("traceColorSquare"));
        ASSERT_NE(square, nullptr);
        const QRect screen = window->screen()->geometry();
        const QPoint at = square->mapToScene(QPointF(square->width() / 2, square->height() / 2)).toPoint();
        const QPoint placed(screen.right() - 20 - at.x(), screen.bottom() - 10 - at.y());
        const QPoint before = window->position();
        window->setPosition(placed);
        ASSERT_TRUE(waitFor([&] { return window->position() == placed; }));
        ASSERT_TRUE(screen.contains(window->mapToGlobal(at)));
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QQuickWindow* picker = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (picker = shownWindow(QStringLiteral("traceColorPicker"))) != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return traces->activeTrace() == first; }));
        const QPoint corner(screen.right() + 1 - picker->width(), screen.bottom() + 1 - picker->height());
        EXPECT_TRUE(waitFor([&] { return (picker->position() - corner).manhattanLength() <= 1; }))
            << picker->x() << "," << picker->y() << " on a screen to " << screen.right() << ","
            << screen.bottom();
        EXPECT_TRUE(screen.contains(picker->geometry())) << "the picker leaves the screen";
        EXPECT_EQ(picker->title(), QStringLiteral("%1 (S11)").arg(first->name()));
        picker->close();
        ASSERT_TRUE(waitFor([&] { return !shownWindow(QStringLiteral("traceColorPicker")); }));
        window->setPosition(before);
        ASSERT_TRUE(waitFor([&] { return window->position() == before; }));
    }

    QQuickItem* format = inRow(1, QStringLiteral("traceFormat"));
    int phase = -1;
    QMetaObject::invokeMethod(format, "find", Q_RETURN_ARG(int, phase), Q_ARG(QString, QStringLiteral("Phase")));
    ASSERT_GE(phase, 0);
    QMetaObject::invokeMethod(format, "activated", Q_ARG(int, phase));
    EXPECT_TRUE(waitFor([&] { return second->format() == trace::TraceFormat::Phase; }));

    click(inRow(1, QStringLiteral("traceVisibleButton")));
    EXPECT_TRUE(waitFor([&] { return !second->visible(); }));
    keepPicture(window, QStringLiteral("trace-table"));

    diagram->traceManagerSettings()->setTraceManagerMode(TraceManagerSettings::TraceManagerMode::Column);
    EXPECT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) && !item(QStringLiteral("traceTableView")); }));
}

// The trace list (column mode) of a diagram of many traces makes only the rows in sight: scrolled to
// its end it shows the last trace's row with its number, and removing the traces takes their rows
// with them, leaving the one left.
TEST_F(SideMenus, TraceListOfManyTracesMakesTheRowsInSight)
{
    start(QStringLiteral("hb6382"));
    Channel* channel = plugin->channelController()->activeChannel();
    TraceController* traces = channel->traceController();
    constexpr int count = 120;
    traces->addTraces(count - 1);
    ASSERT_EQ(traces->traces()->size(), count);
    clickNamed(QStringLiteral("columnModeButton"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("traceListView")) && !items(QStringLiteral("traceRow")).isEmpty(); }));
    QQuickItem* list = item(QStringLiteral("traceListRows"));
    ASSERT_NE(list, nullptr);
    const auto rowNumbers = [&] {
        QStringList numbers;
        for (QQuickItem* row : items(QStringLiteral("traceRow"))) {
            QList<QQuickItem*> found;
            collect(row, QStringLiteral("traceNumber"), found);
            if (!found.isEmpty() && row->isVisible())
                numbers << found.first()->childItems().value(0)->property("text").toString();
        }
        return numbers;
    };
    const qsizetype made = items(QStringLiteral("traceRow")).size();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, count / 2) << "every trace has a row made";
    EXPECT_LE(list->height(), window->height());

    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    EXPECT_TRUE(waitFor([&] { return rowNumbers().contains(QString::number(count)); }))
        << rowNumbers().join(' ').toStdString();
    EXPECT_LT(items(QStringLiteral("traceRow")).size(), count / 2);

    traces->removeTraces(1, count - 1);
    EXPECT_TRUE(waitFor([&] { return rowNumbers() == QStringList{QStringLiteral("1")}; }))
        << rowNumbers().join(' ').toStdString();
}

// The action bar: each group shows while its "Action Bar" setting is on, and its buttons act on
// the active channel; "Save/Recall State" governs nothing on the bar.
TEST_F(SideMenus, ActionBarFollowsItsSettings)
{
    start(QStringLiteral("hb6382"));
    ActionBarSettings* settings = plugin->applicationSettings().actionBarSettings();
    ChannelController* channels = plugin->channelController();
    ASSERT_NE(item(QStringLiteral("QuickAreaBar")), nullptr);
    struct Group
    {
        const char* setting;
        QStringList buttons;
    };
    const QList<Group> groups = {
        {"channelVisible", {"addChannelBarButton", "removeChannelBarButton"}},
        {"diagramVisible", {"addDiagramBarButton", "removeDiagramBarButton"}},
        {"traceVisible", {"addTraceBarButton", "removeTraceBarButton"}},
        {"markerVisible", {"addMarkerBarButton", "removeMarkerBarButton"}},
        {"autoScaleVisible", {"autoscaleBarButton"}},
        {"saveStateVisible", {}},
        {"reportsVisible", {"reportsBarButton"}},
        {"calibrationVisible", {"calibrationBarButton"}},
    };
    const auto shown = [&](const QString& name) {
        const QList<QQuickItem*> found = items(name);
        return !found.isEmpty() && found.first()->isVisible();
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.setting);
        for (const QString& button : g.buttons)
            EXPECT_TRUE(shown(button)) << button.toStdString();
        settings->setProperty(g.setting, false);
        for (const QString& button : g.buttons)
            EXPECT_TRUE(waitFor([&] { return !shown(button); })) << button.toStdString();
        settings->setProperty(g.setting, true);
        for (const QString& button : g.buttons)
            EXPECT_TRUE(waitFor([&] { return shown(button); })) << button.toStdString();
    }

    // The buttons act on the active channel.
    clickNamed(QStringLiteral("addChannelBarButton"));
    ASSERT_TRUE(waitFor([&] { return channels->channels()->size() == 2; }));
    TraceController* traces = channels->activeChannel()->traceController();
    const int count = traces->traces()->size();
    clickNamed(QStringLiteral("addTraceBarButton"));
    EXPECT_TRUE(waitFor([&] { return traces->traces()->size() == count + 1; }));
    clickNamed(QStringLiteral("addMarkerBarButton"));
    EXPECT_TRUE(waitFor([&] { return traces->activeTrace()->markers()->size() == 1; }));
    clickNamed(QStringLiteral("removeChannelBarButton"));
    EXPECT_TRUE(waitFor([&] { return channels->channels()->size() == 1; }));
    keepPicture(window, QStringLiteral("action-bar"));
    clickNamed(QStringLiteral("presetBarButton"));
    EXPECT_TRUE(waitFor([&] {
        QObject* dialog = window->findChild<QObject*>(QStringLiteral("barPresetDialog"));
        return dialog && dialog->property("visible").toBool();
    }));
}

// The applications page lists the extension plug-ins of the model (not the core ones); switching
// one saves its flag and asks for a restart.
TEST_F(SideMenus, ApplicationsMenuAsksToRestart)
{
    start(QStringLiteral("hb6382"));
    QStandardItemModel plugins;
    plugins.setItemRoleNames({{Qt::UserRole + 1, "name"},
                              {Qt::UserRole + 2, "description"},
                              {Qt::UserRole + 3, "checked"},
                              {Qt::UserRole + 4, "category"}});
    for (const auto& [name, category, checked] :
         {std::tuple("Core", "Core", true), std::tuple("Scripting", "Extension", false)}) {
        auto* row = new QStandardItem;
        row->setData(QString::fromLatin1(name), Qt::UserRole + 1);
        row->setData(QStringLiteral("What %1 does").arg(QLatin1String(name)), Qt::UserRole + 2);
        row->setData(checked, Qt::UserRole + 3);
        row->setData(QString::fromLatin1(category), Qt::UserRole + 4);
        plugins.appendRow(row);
    }
    QQmlComponent component(plugin->engine(), QUrl(QStringLiteral("qrc:/resources/qml/sidebar/ApplicationsMenu.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> page(
        component.createWithInitialProperties({{"pluginsModel", QVariant::fromValue<QObject*>(&plugins)}}));
    ASSERT_TRUE(page);
    auto* pageItem = qobject_cast<QQuickItem*>(page.get());
    pageItem->setParentItem(window->contentItem());
    pageItem->setWidth(300);
    pageItem->setZ(1000);
    const auto inPage = [&](const QString& name) {
        QList<QQuickItem*> found;
        collect(pageItem, name, found);
        return found.isEmpty() ? nullptr : found.first();
    };
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("pluginSwitch_Scripting")) != nullptr; }));
    EXPECT_EQ(inPage(QStringLiteral("pluginSwitch_Core")), nullptr) << "core plug-ins are not listed";
    QQuickItem* toggle = inPage(QStringLiteral("pluginSwitch_Scripting"));
    QObject* dialog = page->property("restartDialog").value<QObject*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());
    click(toggle);
    EXPECT_TRUE(waitFor([&] { return plugins.item(1)->data(Qt::UserRole + 3).toBool(); }));
    EXPECT_TRUE(waitFor([&] { return dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Restart required"));
    keepPicture(window, QStringLiteral("applications-restart"));
}

// The window at a glance, at its default size in both themes: no visible text of the side menus,
// the channel footer and the status bar is cut short, and no visible combo box with entries shows
// nothing.
TEST_F(SideMenus, NoTextIsCutShortAndNoComboBoxIsEmpty)
{
    start(QStringLiteral("hb6382"));
    const auto shownOnScreen = [](QQuickItem* at) {
        for (QQuickItem* up = at; up; up = up->parentItem()) {
            if (!up->isVisible() || up->opacity() == 0)
                return false;
        }
        return true;
    };
    const std::function<void(QQuickItem*, const std::string&, QStringList&)> walk =
        [&](QQuickItem* at, const std::string& where, QStringList& faults) {
            if (!shownOnScreen(at))
                return;
            if (at->inherits("QQuickText") && at->property("truncated").toBool())
                faults << QStringLiteral("cut short: \"%1\" in %2")
                              .arg(at->property("text").toString(), QString::fromStdString(where));
            // A field (a spin box's number) whose text is wider than the field shows only a part.
            if (at->inherits("QQuickTextInput") && at->property("contentWidth").toDouble() > at->width() + 0.5)
                faults << QStringLiteral("cut: \"%1\", %2 of %3 pixels shown, in %4")
                              .arg(at->property("text").toString())
                              .arg(at->width())
                              .arg(at->property("contentWidth").toDouble())
                              .arg(QString::fromStdString(where));
            if (at->inherits("QQuickComboBox") && at->property("count").toInt() > 0 &&
                at->property("displayText").toString().isEmpty())
                faults << QStringLiteral("empty combo box %1 in %2")
                              .arg(at->objectName(), QString::fromStdString(where));
            for (QQuickItem* child : at->childItems())
                walk(child, where, faults);
        };
    const char* menus[] = {"channelMenuEntry", "triggerMenuEntry",  "displayMenuEntry", "calibrationMenuEntry",
                           "fixtureMenuEntry", "traceMenuEntry",    "memoryMenuEntry",  "timeDomainMenuEntry",
                           "scaleMenuEntry",   "markerMenuEntry",   "searchMenuEntry",  "mathMenuEntry",
                           "limitsMenuEntry",  "saveRecallMenuEntry"};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        plugin->applicationSettings().setTheme(dark ? apptheme::Theme::Dark : apptheme::Theme::Light);
        QStringList faults;
        ASSERT_FALSE(items(QStringLiteral("mainMenuPage")).isEmpty());
        QQuickItem* page = items(QStringLiteral("mainMenuPage")).first();
        for (const char* entryName : menus) {
            QQuickItem* entry = menuEntry(entryName);
            ASSERT_NE(entry, nullptr) << entryName;
            if (!entry->isVisible())
                continue;
            QMetaObject::invokeMethod(entry, "clicked");
            ASSERT_TRUE(waitFor([&] { return page && page->isVisible(); })) << entryName;
            // The page is looked at once it stands still, laid out and come in whole.
            ASSERT_TRUE(dud::core::testing::standsStill(page)) << entryName;
            walk(page, entryName, faults);
            QMetaObject::invokeMethod(entry, "clicked");
            ASSERT_TRUE(waitFor([&] { return !page->isVisible(); })) << entryName;
        }
        walk(item(QStringLiteral("sidebarMainMenu")), "side menu", faults);
        for (QQuickItem* footer : items(QStringLiteral("channelFooter")))
            walk(footer, "channel footer", faults);
        if (QQuickItem* status = item(QStringLiteral("statusBar")))
            walk(status, "status bar", faults);
        keepPicture(window, dark ? QStringLiteral("glance-dark") : QStringLiteral("glance-light"));
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }

    // The channel footer of every sweep, chosen in the channel menu, once the menu closed; the segment
    // sweep's with the power and IF bandwidth that all its segments share, which the footer then shows.
    for (const QString& sweep : {QStringLiteral("Logarithmic"), QStringLiteral("Power"), QStringLiteral("CW Mode"),
                                 QStringLiteral("Segment"), QStringLiteral("Linear")}) {
        SCOPED_TRACE(sweep.toStdString());
        // (The footer shows a sweep picker of the same name as the menu's.)
        openMenu("channelMenuEntry", QStringLiteral("mainMenuPage"));
        choose(QStringLiteral("stimulusTypeComboBox"), sweep);
        QStringList faults;
        if (sweep == QStringLiteral("Segment")) {
            ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("powerColumnSwitch")) != nullptr; }));
            for (const QString& column : {QStringLiteral("powerColumnSwitch"), QStringLiteral("ifbwColumnSwitch")}) {
                // "Off": the column leaves the table, its value is shared.
                QList<QQuickItem*> buttons;
                collect(item(column), QString(), buttons);
                QQuickItem* off = nullptr;
                for (QQuickItem* button : buttons)
                    if (button->inherits("QQuickAbstractButton") && button->property("text").toString() == "Off")
                        off = button;
                ASSERT_NE(off, nullptr) << column.toStdString();
                ASSERT_TRUE(dud::core::testing::standsStill(off));
                click(off);
                ASSERT_TRUE(waitFor([&] { return off->property("highlighted").toBool(); })) << column.toStdString();
            }
        }
        click(menuEntry("channelMenuEntry"));
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("mainMenuPage")) == nullptr; }));
        if (sweep == QStringLiteral("Segment")) {
            ASSERT_TRUE(waitFor([&] {
                return item(QStringLiteral("sharedPowerInput")) && item(QStringLiteral("sharedIfbwInput"));
            }));
        }
        QQuickItem* footer = nullptr;
        ASSERT_TRUE(waitFor([&] {
            footer = item(QStringLiteral("channelFooterStimulus"));
            QObject* shown = footer ? footer->property("item").value<QObject*>() : nullptr;
            return shown && QString::fromLatin1(shown->metaObject()->className()).contains(
                                sweep == QStringLiteral("Segment") ? "Segment" : sweep == QStringLiteral("Power") ? "Power"
                                : sweep == QStringLiteral("CW Mode") ? "ContinuousWave" : "LinLog");
        }));
        ASSERT_TRUE(dud::core::testing::standsStill(footer));
        walk(footer, "footer of the sweep", faults);
        keepPicture(window, QStringLiteral("footer-") + sweep.toLower().replace(' ', '-'));
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }

    // The CSV dialog of the save/recall menu shows its scope, format and decimal separator.
    openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
    clickNamed(QStringLiteral("saveCsvButton"));
    for (const char* name : {"csv_scope", "csv_format", "csv_decimalSeparator"}) {
        SCOPED_TRACE(name);
        QQuickItem* box = nullptr;
        ASSERT_TRUE(waitFor([&] { return (box = item(QString::fromLatin1(name))) != nullptr; }));
        EXPECT_GT(box->property("count").toInt(), 0);
        EXPECT_FALSE(box->property("displayText").toString().isEmpty());
    }
    keepPicture(window, QStringLiteral("glance-csv-dialog"));
}

// An extension's menu-footer record (the address of a QML file) adds its button to the side
// menu's footer, beside "Settings".
TEST_F(SideMenus, ExtensionFooterButtonAppearsInTheMenu)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("ExtensionButton.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import dud.menu\nMenuButton { objectName: \"extensionFooterButton\"; name: \"Extension\" }\n");
    file.close();
    EXPECT_EQ(item(QStringLiteral("extensionFooterButton")), nullptr);
    qmlextensions::ExtensionComponent record;
    record.component = QUrl::fromLocalFile(file.fileName());
    plugin->applicationQmlExtensions()->appendExtension(qmlextensions::ExtensionPoint::MenuFooter, record);
    QObject* button = nullptr;
    ASSERT_TRUE(waitFor([&] {
        button = sidebar()->findChild<QObject*>(QStringLiteral("extensionFooterButton"));
        return button != nullptr;
    }));
    EXPECT_EQ(button->property("name").toString(), QStringLiteral("Extension"));
    // Drawn in the footer with "Settings".
    const auto footerTexts = [&] {
        QStringList texts;
        for (QQuickItem* footer : items(QStringLiteral("menuFooter"))) {
            const std::function<void(QQuickItem*)> gather = [&](QQuickItem* at) {
                if (at->inherits("QQuickItemDelegate") && at->isVisible())
                    texts << at->property("text").toString();
                for (QQuickItem* child : at->childItems())
                    gather(child);
            };
            gather(footer);
        }
        return texts;
    };
    EXPECT_TRUE(waitFor([&] { return footerTexts().contains(QStringLiteral("Extension")); }))
        << footerTexts().join(',').toStdString();
    EXPECT_TRUE(footerTexts().contains(QStringLiteral("Settings")));
    keepPicture(window, QStringLiteral("extension-footer"));
}

// The external-device list of the settings window: every row shows its device's icon; tapping a
// row opens the page of that power sensor or module.
TEST_F(SideMenus, ExternalDeviceRowsShowIconsAndOpenTheirPages)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NO_FATAL_FAILURE(showSettingsPage(plugin->engine(), "ExternalDevices"));
    QList<QQuickItem*> icons;
    ASSERT_TRUE(waitFor([&] {
        icons.clear();
        for (QQuickItem* icon : items(QStringLiteral("deviceIcon")))
            if (icon->isVisible())
                icons << icon;
        return !icons.isEmpty();
    }));
    const QList<QQuickItem*> titles = items(QStringLiteral("deviceTitle"));
    EXPECT_EQ(icons.size(), titles.size());
    for (QQuickItem* icon : icons) {
        EXPECT_FALSE(icon->property("source").toUrl().isEmpty());
        EXPECT_TRUE(waitFor([&] { return icon->property("status").toInt() == 1; })) << "the icon is drawn";
    }
    keepPicture(qobject_cast<QQuickWindow*>(icons.first()->window()), QStringLiteral("external-devices"));

    // The first row's page: a power sensor's shows its model, a module's its parameters.
    click(titles.first());
    EXPECT_TRUE(waitFor([&] {
        return item(QStringLiteral("modelValue")) != nullptr || item(QStringLiteral("parametersCard")) != nullptr;
    }));
    icons.first()->window()->close();
}

// Device kinds whose names a translation renders otherwise than the pages' own texts.
class RenamingTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        const QByteArray from(context);
        if (from.endsWith("DeviceItem") && (qstrcmp(source, "Power Sensor") == 0 || qstrcmp(source, "ACM") == 0))
            return QStringLiteral("Gerät: ") + QString::fromLatin1(source);
        return {};
    }
};

// The analyzers' table of the settings window switches the program to the analyzer of a row: by
// the row's Connect button (shown while the mouse is over the row) and by a double click on the
// row; after a Disconnect, Connect on another row connects that row's analyzer, never the one
// selected before. A USB analyzer on the simulated bus and the demo analyzers alike.
TEST_F(SideMenus, AnalyzerListSwitchesToTheRowsAnalyzer)
{
    start(QStringLiteral("hb6382"));
    ASSERT_NE(plugin->deviceManager()->plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 4321), nullptr);
    // Opened on another page first, as the window opens on the page last shown; then its entry clicked.
    ASSERT_NO_FATAL_FAILURE(showSettingsPage(plugin->engine(), "Appearance"));
    // The settings window's first entry, not the main window's.
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QQuickItem* candidate : items(QStringLiteral("menuEntry0")))
            if (candidate->isVisible() && candidate->window() != window)
                entry = candidate;
        return entry != nullptr;
    }));
    ASSERT_TRUE(dud::core::testing::standsStill(entry));
    click(entry);
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] { return (table = item(QStringLiteral("devicesTable"))) != nullptr; }));
    auto* view = table->property("tableView").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    QQuickWindow* settings = table->window();
    ASSERT_NE(settings, nullptr);
    DeviceSelector* selector = plugin->deviceSelector();

    const auto cellAt = [&](int column, int row) {
        QQuickItem* cell = nullptr;
        QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(QPoint, QPoint(column, row)));
        return cell;
    };
    const auto named = [&](QQuickItem* in, const QString& name) -> QQuickItem* {
        QList<QQuickItem*> found;
        collect(in, name, found);
        return found.isEmpty() ? nullptr : found.first();
    };
    // The row the table shows for the analyzer of that model and serial number; -1 while there is none.
    const auto rowOf = [&](const QString& model, const QString& serial) {
        const int rows = view->property("rows").toInt();
        for (int row = 0; row < rows; ++row) {
            QQuickItem* modelLabel = named(cellAt(0, row), QStringLiteral("rowModel"));
            QQuickItem* serialLabel = named(cellAt(1, row), QStringLiteral("rowSerial"));
            if (modelLabel && serialLabel && modelLabel->property("text").toString() == model &&
                serialLabel->property("text").toString() == serial)
                return row;
        }
        return -1;
    };
    // "model/serial" of every row the table lays out, for the failure messages.
    const auto shownRows = [&] {
        QStringList shown;
        const int rows = view->property("rows").toInt();
        for (int at = 0; at < rows; ++at) {
            QQuickItem* modelLabel = named(cellAt(0, at), QStringLiteral("rowModel"));
            QQuickItem* serialLabel = named(cellAt(1, at), QStringLiteral("rowSerial"));
            shown << (modelLabel ? modelLabel->property("text").toString() : QStringLiteral("?")) + "/" +
                         (serialLabel ? serialLabel->property("text").toString() : QStringLiteral("?"));
        }
        return shown.join(' ').toStdString();
    };
    const auto centreOf = [&](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    // Moves the mouse over the row, then clicks the button its Connect column shows.
    const auto pressRowButton = [&](int row, const QString& text) {
        QQuickItem* cell = cellAt(4, row);
        ASSERT_NE(cell, nullptr);
        QQuickItem* button = named(cell, QStringLiteral("rowConnectButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(settings->contentItem()->contains(centreOf(cell))) << "the Connect column lies outside the window";
        QTest::mouseMove(settings, centreOf(cell) - QPoint(30, 0));
        QTest::mouseMove(settings, centreOf(cell));
        ASSERT_TRUE(waitFor([&] { return button->isVisible() && button->property("text").toString() == text; }))
            << button->property("text").toString().toStdString();
        // The whole text: the button as wide as its text and margins take, inside its column's cell.
        EXPECT_GE(button->width() + 0.5, button->implicitWidth()) << text.toStdString() << " is cut";
        EXPECT_TRUE(cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()))
                        .adjusted(-0.5, -0.5, 0.5, 0.5)
                        .contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))))
            << text.toStdString() << " reaches out of its column";
        // The columns share the list's width: it has nothing to scroll sideways, no scroll bar under it.
        EXPECT_LE(view->property("contentWidth").toDouble(), view->width() + 0.5)
            << "the list scrolls sideways";
        auto* sideways = table->property("horizontalScrollBar").value<QQuickItem*>();
        ASSERT_NE(sideways, nullptr);
        EXPECT_FALSE(sideways->isVisible()) << "a scroll bar under the list";
        keepPicture(settings, QStringLiteral("analyzer-list-") + text.toLower());
        QTest::mouseClick(settings, Qt::LeftButton, {}, centreOf(button));
    };
    const auto selectedIs = [&](const QString& model, const QString& serial, dud::devices::InterfaceType kind,
                                dud::devices::VnaBase::ConnectionState state) {
        return waitFor([&] {
            const dud::devices::VnaBase* vna = selector->selectedVna();
            return selector->selectionFuture().isFinished() && vna && vna->modelName() == model &&
                   vna->serialNumber() == serial && vna->interfaceType() == kind && vna->connectionState() == state;
        });
    };

    // The USB analyzer as the list names it (its serial number as the device reports it).
    const dud::devices::VnaDeviceList* list = selector->devicesList();
    QString usbSerial;
    ASSERT_TRUE(waitFor([&] {
        for (int at = 0; at < list->rowCount(); ++at) {
            const QModelIndex index = list->index(at, 0);
            if (list->data(index, dud::devices::VnaDeviceList::InterfaceRole).toInt() == 1)
                usbSerial = list->data(index, dud::devices::VnaDeviceList::SerialRole).toString();
        }
        return usbSerial.endsWith(QStringLiteral("4321"));
    }));

    // "Detected": the USB analyzer's Connect.
    int row = -1;
    ASSERT_TRUE(waitFor([&] { return (row = rowOf(QStringLiteral("hb6382"), usbSerial)) >= 0; }))
        << shownRows();
    ASSERT_NO_FATAL_FAILURE(pressRowButton(row, QStringLiteral("Connect")));
    ASSERT_TRUE(selectedIs(QStringLiteral("hb6382"), usbSerial, dud::devices::InterfaceType::Usb,
                           dud::devices::VnaBase::Connected));
    // Its Disconnect, then the demo analyzers: Connect on a demo row connects that row's analyzer.
    ASSERT_TRUE(waitFor([&] { return (row = rowOf(QStringLiteral("hb6382"), usbSerial)) >= 0; }))
        << shownRows();
    ASSERT_NO_FATAL_FAILURE(pressRowButton(row, QStringLiteral("Disconnect")));
    ASSERT_TRUE(waitFor([&] { return selector->selectedVna()->connectionState() != dud::devices::VnaBase::Connected; }));
    QObject* demoAction = item(QStringLiteral("vnaDevicesPage"))->findChild<QObject*>(QStringLiteral("demoAction"));
    ASSERT_NE(demoAction, nullptr);
    QMetaObject::invokeMethod(demoAction, "trigger");
    // Two demo analyzers of other models than the USB one, as the list names them.
    QStringList demoModels;
    QStringList demoSerials;
    for (int at = 0; at < list->rowCount() && demoModels.size() < 2; ++at) {
        const QModelIndex index = list->index(at, 0);
        const QString model = list->data(index, dud::devices::VnaDeviceList::ModelNameRole).toString();
        if (list->data(index, dud::devices::VnaDeviceList::InterfaceRole).toInt() == 0 && model != QStringLiteral("hb6382")) {
            demoModels << model;
            demoSerials << list->data(index, dud::devices::VnaDeviceList::SerialRole).toString();
        }
    }
    ASSERT_EQ(demoModels.size(), 2);
    ASSERT_TRUE(waitFor([&] { return (row = rowOf(demoModels[0], demoSerials[0])) >= 0; })) << shownRows();
    ASSERT_NO_FATAL_FAILURE(pressRowButton(row, QStringLiteral("Connect")));
    ASSERT_TRUE(selectedIs(demoModels[0], demoSerials[0], dud::devices::InterfaceType::Demo,
                           dud::devices::VnaBase::Connected));
    // A double click on another demo row.
    ASSERT_TRUE(waitFor([&] { return (row = rowOf(demoModels[1], demoSerials[1])) >= 0; })) << shownRows();
    QTest::mouseDClick(settings, Qt::LeftButton, {}, centreOf(cellAt(1, row)));
    ASSERT_TRUE(selectedIs(demoModels[1], demoSerials[1], dud::devices::InterfaceType::Demo,
                           dud::devices::VnaBase::Connected));
    // And back to the USB analyzer by a double click on its row under "Detected".
    QObject* detectedAction = item(QStringLiteral("vnaDevicesPage"))->findChild<QObject*>(QStringLiteral("detectedAction"));
    ASSERT_NE(detectedAction, nullptr);
    QMetaObject::invokeMethod(detectedAction, "trigger");
    ASSERT_TRUE(waitFor([&] { return (row = rowOf(QStringLiteral("hb6382"), usbSerial)) >= 0; }))
        << shownRows();
    QTest::mouseDClick(settings, Qt::LeftButton, {}, centreOf(cellAt(0, row)));
    ASSERT_TRUE(selectedIs(QStringLiteral("hb6382"), usbSerial, dud::devices::InterfaceType::Usb,
                           dud::devices::VnaBase::Connected));
}

// The settings window's device pages: the analyzers' table has its four headed columns and shows the
// interface each analyzer has (the demo analyzers and one on the simulated USB bus); a row of the
// external devices opens the page of its kind of device, whatever a translation calls that kind.
TEST_F(SideMenus, DevicePagesShowEachDeviceByItsKind)
{
    start(QStringLiteral("hb6382"));
    RenamingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });
    ASSERT_NE(plugin->deviceManager()->plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 4321), nullptr);

    const auto openPage = [&](const char* page) { showSettingsPage(plugin->engine(), page); };
    openPage("VnaDevices");
    QQuickItem* table = nullptr;
    ASSERT_TRUE(waitFor([&] { return (table = item(QStringLiteral("devicesTable"))) != nullptr; }));
    {
        // "Always connect to this Device" stands inside the selected analyzer's card, its box and text
        // clear of the card's border as the analyzer's name above it is.
        QQuickItem* always = item(QStringLiteral("alwaysConnectCheckBox"));
        QQuickItem* name = item(QStringLiteral("selectedTitle"));
        ASSERT_NE(always, nullptr);
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(dud::core::testing::standsStill(always));
        QQuickItem* card = always->parentItem();
        while (card && !(card->inherits("QQuickRectangle") && card->property("radius").toDouble() > 0))
            card = card->parentItem();
        ASSERT_NE(card, nullptr);
        const auto inScene = [](QQuickItem* at, double width) { return at->mapRectToScene(QRectF(0, 0, width, at->height())); };
        const QRectF cardArea = inScene(card, card->width());
        auto* box = always->property("indicator").value<QQuickItem*>();
        auto* text = always->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(box, nullptr);
        ASSERT_NE(text, nullptr);
        const QRectF boxArea = inScene(box, box->width());
        const QRectF textArea = inScene(text, text->property("contentWidth").toDouble() + text->property("leftPadding").toDouble());
        EXPECT_GE(boxArea.left(), inScene(name, name->width()).left() - 0.5) << "the box stands left of the name";
        for (const QRectF& part : {boxArea, textArea})
            EXPECT_TRUE(cardArea.adjusted(4, 4, -4, -4).contains(part))
                << part.x() << "," << part.y() << " " << part.width() << " x " << part.height() << " on the border of "
                << cardArea.x() << "," << cardArea.y() << " " << cardArea.width() << " x " << cardArea.height();
        keepPicture(always->window(), QStringLiteral("vna-devices-page"));
    }
    QStringList headers;
    for (int column = 0; column < 6; ++column) {
        QList<QQuickItem*> labels;
        collect(table, QStringLiteral("headerLabel_%1").arg(column), labels);
        headers << (labels.isEmpty() ? QString() : labels.first()->property("text").toString());
    }
    EXPECT_EQ(headers, QStringList({QStringLiteral("Model"), QStringLiteral("S/N"), QStringLiteral("Interface"),
                                    QStringLiteral("Status"), QString(), QString()}));
    // Every row's interface cell against the device list's own record of it.
    auto* view = table->property("tableView").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    // "serial:interface" of every row the table lays out.
    const auto shownInterfaces = [&] {
        QStringList interfaces;
        const int rows = view->property("rows").toInt();
        for (int row = 0; row < rows; ++row) {
            QQuickItem* cells[2] = {nullptr, nullptr};
            for (int column : {1, 2})
                QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cells[column - 1]),
                                          Q_ARG(QPoint, QPoint(column, row)));
            QList<QQuickItem*> serial;
            QList<QQuickItem*> kind;
            collect(cells[0], QStringLiteral("rowSerial"), serial);
            collect(cells[1], QStringLiteral("rowInterface"), kind);
            if (serial.isEmpty() || kind.isEmpty())
                return QStringList();
            interfaces << serial.first()->property("text").toString() + ":" + kind.first()->property("text").toString();
        }
        return interfaces;
    };
    // The device list's own record of each analyzer's interface (0 the demo analyzers, 1 USB).
    dud::devices::VnaDeviceList* list = plugin->deviceSelector()->devicesList();
    const auto expectedInterface = [&](const QString& serial) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QModelIndex at = list->index(row, 0);
            if (list->data(at, dud::devices::VnaDeviceList::SerialRole).toString() == serial)
                return list->data(at, dud::devices::VnaDeviceList::InterfaceRole).toInt() == 0 ? QStringLiteral("Demo")
                                                                                               : QStringLiteral("USB");
        }
        return QStringLiteral("<not listed>");
    };
    const auto agree = [&](const QStringList& interfaces) {
        for (const QString& entry : interfaces) {
            if (entry.section(QLatin1Char(':'), 1) != expectedInterface(entry.section(QLatin1Char(':'), 0, 0)))
                return false;
        }
        return !interfaces.isEmpty();
    };
    // "Detected": the analyzer on the USB bus; "Demo": the demo analyzers.
    QStringList interfaces;
    ASSERT_TRUE(waitFor([&] {
        interfaces = shownInterfaces();
        return interfaces.filter(QStringLiteral(":USB")).size() == 1 && agree(interfaces);
    })) << interfaces.join(' ').toStdString();
    keepPicture(qobject_cast<QQuickWindow*>(table->window()), QStringLiteral("vna-devices-detected"));
    QObject* demoAction = item(QStringLiteral("vnaDevicesPage"))->findChild<QObject*>(QStringLiteral("demoAction"));
    ASSERT_NE(demoAction, nullptr);
    QMetaObject::invokeMethod(demoAction, "trigger");
    ASSERT_TRUE(waitFor([&] {
        interfaces = shownInterfaces();
        return interfaces.size() >= 2 && interfaces.filter(QStringLiteral(":Demo")).size() == interfaces.size()
               && agree(interfaces);
    })) << interfaces.join(' ').toStdString();
    keepPicture(qobject_cast<QQuickWindow*>(table->window()), QStringLiteral("vna-devices"));

    // The external devices: each row opens its own kind of page.
    openPage("ExternalDevices");
    QList<QQuickItem*> titles;
    ASSERT_TRUE(waitFor([&] { return !(titles = items(QStringLiteral("deviceTitle"))).isEmpty(); }));
    QQuickItem* page = item(QStringLiteral("externalDevicesPage"));
    ASSERT_NE(page, nullptr);
    int sensors = 0;
    int modules = 0;
    for (int k = 0; k < titles.size(); ++k) {
        QQuickItem* title = items(QStringLiteral("deviceTitle")).value(k);
        ASSERT_NE(title, nullptr);
        QObject* device = nullptr;
        for (QQuickItem* up = title; up && !device; up = up->parentItem())
            device = up->property("deviceItem").value<QObject*>();
        ASSERT_NE(device, nullptr);
        const bool sensor = device->inherits("dud::core::PowerSensorDeviceItem");
        EXPECT_TRUE(device->property("deviceType").toString().startsWith(QStringLiteral("Gerät: ")));
        (sensor ? sensors : modules) += 1;
        // What a tap on the row opens.
        QVariant opened;
        QMetaObject::invokeMethod(page, "openDevice", Q_RETURN_ARG(QVariant, opened),
                                  Q_ARG(QVariant, QVariant::fromValue(device)));
        QObject* pushed = opened.value<QObject*>();
        ASSERT_NE(pushed, nullptr) << device->property("deviceModel").toString().toStdString();
        EXPECT_EQ(pushed->property(sensor ? "sensorDevice" : "acmDevice").value<QObject*>(), device)
            << device->property("deviceModel").toString().toStdString();
        QMetaObject::invokeMethod(page, "popPage");
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("deviceTitle")) != nullptr; }));
    }
    EXPECT_GT(sensors, 0);
    EXPECT_GT(modules, 0);
    page->window()->close();
}

// The About page shows the analyzer's temperature to one decimal.
TEST_F(SideMenus, AboutPageShowsTheTemperatureToOneDecimal)
{
    const auto temperatureRow = [&]() -> QQuickItem* {
        showSettingsPage(plugin->engine(), "AboutPage");
        QQuickItem* row = nullptr;
        EXPECT_TRUE(waitFor([&] { return (row = item(QStringLiteral("temperatureRow"))) != nullptr; }));
        return row;
    };
    start(QStringLiteral("hb6382"));
    QQuickItem* row = temperatureRow();
    ASSERT_NE(row, nullptr);
    const double temperature = plugin->deviceSelector()->selectedVna()->currentTemperature();
    EXPECT_TRUE(waitFor([&] {
        return row->property("value").toString() == QStringLiteral("%1 °C").arg(temperature, 0, 'f', 1);
    })) << row->property("value").toString().toStdString() << " for " << temperature;
    row->window()->close();
    stop();

    // An analyzer on the bench's USB bus tells no temperature: the page says so as the status bar does.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString error = openMainWindowOnBench(R"({"speed": 0, "usb": [{"model": "hb6382", "serial": 1234}]})",
                                                home.path(), QStringLiteral("hb6382"),
                                                {{QStringLiteral("serial-number"), QStringLiteral("1234")}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    DeviceSelector* selector = plugin->deviceSelector();
    ASSERT_TRUE(waitFor([&] {
        const dud::devices::VnaBase* vna = selector->selectedVna();
        return selector->selectionFuture().isFinished() && vna && vna->interfaceType() == dud::devices::InterfaceType::Usb &&
               vna->connectionState() == dud::devices::VnaBase::Connected;
    }, 60000));
    ASSERT_FALSE(std::isfinite(selector->selectedVna()->currentTemperature()));
    ASSERT_NE(row = temperatureRow(), nullptr);
    EXPECT_TRUE(waitFor([&] { return row->property("value").toString() == QStringLiteral("N/A"); }))
        << row->property("value").toString().toStdString();
    EXPECT_TRUE(waitFor([&] { return text(QStringLiteral("temperatureLabel")) == QStringLiteral("Temperature: N/A"); }))
        << text(QStringLiteral("temperatureLabel")).toStdString();
    row->window()->close();
}

// A source-power correction made along the level on a power sweep at 1 GHz, whichever way a client makes it
// (collected with the bench's sensor behind its pad, assembled from coefficients, written as its data), holds
// at that frequency: the trace it drives shows "PC" there; where the sweep's frequency has moved, above or
// below, it stays in force as it was made, beyond its range, and the label says so, "PC!"; back at 1 GHz,
// "PC". The remote queries say what is in force: the port's correction on, its values as made, its axis the
// level. A state stored with the frequency moved comes back with the mark.
TEST_F(SideMenus, PowerCorrectionAlongTheLevelIsMarkedWhereThePowerSweepsFrequencyMoved)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    failOnProgramQmlWarnings = true;
    const QString error = openMainWindowOnBench(R"({"speed": 0, "sensors": [{"port": 0, "pad_loss": 6}]})",
                                                home.path(), QStringLiteral("hb6382"), {}, QSize(1600, 900));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto ask = [&](const QString& line) { return client.ask(line, 60000); };
    const auto errors = [&] { return dud::core::testing::readErrorQueue(client.socket); };
    // The power correction labels the main window shows on its traces.
    const auto labels = [&] {
        QStringList shown;
        QList<QQuickItem*> found;
        collect(window->contentItem(), QStringLiteral("powerCorrectionLabel"), found);
        for (QQuickItem* label : found)
            if (label->property("shown").toBool())
                shown << label->property("text").toString();
        return shown;
    };
    const auto labelsBecome = [&](const QStringList& expected) {
        EXPECT_TRUE(waitFor([&] { return labels() == expected; })) << labels().join('|').toStdString();
    };

    ASSERT_EQ(ask("*RST;*OPC?"), "1");
    // One trace, S11, driven by port 1; the sensor is found, zeroed and read behind its pad.
    ASSERT_EQ(ask("SENS:SWE:TYPE POW;:SENS:SWE:POIN 11;:SENS:FREQ 1e9;:SOUR:POW:STAR -20;STOP 0;"
                  ":SOUR:POW:PORT:CORR:COLL:TABL:LOSS:DATA 2,1e8,6,9e9,6;:SOUR:POW:PORT:CORR:COLL:TABL:LOSS ON;"
                  "*OPC?"),
              "1");
    ASSERT_EQ(errors(), QStringList());
    ASSERT_TRUE(waitFor(
        [&] {
            ask("SYST:COMM:PSEN:ZERO;*OPC?");
            return errors().isEmpty();
        },
        60000));
    QStringList values;
    for (int i = 0; i < 11; ++i)
        values << QString::number(0.25 + 0.05 * i);
    struct Way
    {
        const char* name;
        QString commands;
    };
    const Way ways[] = {
        {"collected with the sensor", QStringLiteral("SOUR:POW:PORT1:CORR:COLL")},
        {"assembled from coefficients", "SOUR:POW:CORR:COEF:BEG 1;:SOUR:POW:PORT1:CORR:COEF " + values.join(',') +
                                            ";:SOUR:POW:CORR:COEF:SAVE"},
        {"written as its data", "SOUR:POW:PORT1:CORR:DATA " + values.join(',')},
    };
    struct Move
    {
        const char* frequency;
        const char* label;
    };
    const Move moves[] = {{"1.5e9", "PC!"}, {"0.5e9", "PC!"}, {"1e9", "PC"}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_EQ(ask("SENS:FREQ 1e9;*OPC?"), "1");
        while (ask("SOUR:POW:CORR:CAT:COUN?") != "0")
            ASSERT_EQ(ask("SOUR:POW:CORR:CAT1:DEL;*OPC?"), "1");
        ASSERT_EQ(ask(way.commands + ";*OPC?"), "1");
        ASSERT_EQ(errors(), QStringList());
        ASSERT_EQ(ask("SOUR:POW:CORR:CAT:COUN?"), "1");
        const QString made = ask("SOUR:POW:PORT1:CORR:DATA?");
        ASSERT_EQ(made.split(',').size(), 11) << made.toStdString();
        labelsBecome({QStringLiteral("PC")});
        for (const Move& move : moves) {
            SCOPED_TRACE(move.frequency);
            ASSERT_EQ(ask(QStringLiteral("SENS:FREQ %1;*OPC?").arg(QLatin1String(move.frequency))), "1");
            labelsBecome({QLatin1String(move.label)});
            EXPECT_EQ(ask("SOUR:POW:PORT1:CORR?"), "1");
            EXPECT_EQ(ask("SOUR:POW:PORT1:CORR:DATA?"), made);
            EXPECT_EQ(ask("SOUR:POW:CORR:CAT1:AXIS?"), "\"POW\"");
            EXPECT_EQ(ask("SOUR:POW:CORR:CAT1:STAT?"), "1");
            EXPECT_EQ(errors(), QStringList());
        }
    }

    // Stored with the frequency moved, the state comes back marked.
    const QString state = home.filePath("moved.sta");
    ASSERT_EQ(ask("SENS:FREQ 2e9;*OPC?"), "1");
    labelsBecome({QStringLiteral("PC!")});
    const QString made = ask("SOUR:POW:PORT1:CORR:DATA?");
    ASSERT_EQ(ask("MMEM:STOR:STAT '" + state + "';*OPC?"), "1");
    ASSERT_EQ(ask("*RST;*OPC?"), "1");
    labelsBecome({});
    ASSERT_EQ(ask("MMEM:LOAD:STAT '" + state + "';*OPC?"), "1");
    labelsBecome({QStringLiteral("PC!")});
    keepPicture(window, QStringLiteral("power-correction-along-the-level-moved"));
    EXPECT_EQ(ask("SOUR:POW:PORT1:CORR?"), "1");
    EXPECT_EQ(ask("SOUR:POW:PORT1:CORR:DATA?"), made);
    ASSERT_EQ(ask("SENS:FREQ 1e9;*OPC?"), "1");
    labelsBecome({QStringLiteral("PC")});
    EXPECT_EQ(errors(), QStringList());
}

// Values finer than the menus' number boxes show, set by a remote client: opening every side menu
// that shows them, twice over, changes none of them (a box never reports its shown, rounded text
// as an edit).
TEST_F(SideMenus, OpeningTheMenusKeepsValuesFinerThanTheyShow)
{
    start(QStringLiteral("hb6382"));
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    QTcpSocket& remote = client.socket;
    const auto ask = [&](const QString& line) { return client.ask(line); };

    struct Setting
    {
        const char* what;
        QString set;
        QString query;
        double value;
    };
    // The menus show these in their boxes: channel, scale, trace, time domain, marker, search, math
    // and limits.
    const QList<Setting> settings = {
        {"sweep start", "SENS1:FREQ:STAR 1.23456789E6", "SENS1:FREQ:STAR?", 1.23456789e6},
        {"sweep stop", "SENS1:FREQ:STOP 4.56789012345E9", "SENS1:FREQ:STOP?", 4.56789012345e9},
        {"scale", "DISP:WIND1:TRAC1:Y:PDIV 1.234E-5", "DISP:WIND1:TRAC1:Y:PDIV?", 1.234e-5},
        {"reference level", "DISP:WIND1:TRAC1:Y:RLEV -12.3456789", "DISP:WIND1:TRAC1:Y:RLEV?", -12.3456789},
        {"electrical delay", "CALC1:CORR:EDEL:TIME 1.23456789E-9", "CALC1:CORR:EDEL:TIME?", 1.23456789e-9},
        {"smoothing aperture", "CALC1:SMO:APER 3.46", "CALC1:SMO:APER?", 3.46},
        {"time-domain start", "CALC1:TRAN:TIME:STAR -1.23456789E-9", "CALC1:TRAN:TIME:STAR?", -1.23456789e-9},
        {"time-domain stop", "CALC1:TRAN:TIME:STOP 7.65432101E-9", "CALC1:TRAN:TIME:STOP?", 7.65432101e-9},
        {"gate start", "CALC1:FILT:GATE:TIME:STAR -1.23456789E-10", "CALC1:FILT:GATE:TIME:STAR?", -1.23456789e-10},
        {"gate stop", "CALC1:FILT:GATE:TIME:STOP 1.23456789E-9", "CALC1:FILT:GATE:TIME:STOP?", 1.23456789e-9},
        {"DC value", "CALC1:TRAN:TIME:DC:VAL 0.123456789", "CALC1:TRAN:TIME:DC:VAL?", 0.123456789},
        {"marker on", "CALC1:MARK1 ON", "CALC1:MARK1?", 1},
        {"active marker", "CALC1:MARK1:X 3.0000004567E9", "CALC1:MARK1:X?", 3.0000004567e9},
        {"search target", "CALC1:MARK1:FUNC:TARG -12.3456789", "CALC1:MARK1:FUNC:TARG?", -12.3456789},
        {"peak excursion", "CALC1:MARK1:FUNC:PEXC 3.0123456", "CALC1:MARK1:FUNC:PEXC?", 3.0123456},
        {"search range start", "CALC1:MARK:FUNC:DOM:STAR 1.23456789E9", "CALC1:MARK:FUNC:DOM:STAR?", 1.23456789e9},
        {"search range stop", "CALC1:MARK:FUNC:DOM:STOP 2.3456789E9", "CALC1:MARK:FUNC:DOM:STOP?", 2.3456789e9},
        {"search range on", "CALC1:MARK:FUNC:DOM ON", "CALC1:MARK:FUNC:DOM?", 1},
        {"bandwidth level", "CALC1:MARK1:BWID:THR -3.0123456", "CALC1:MARK1:BWID:THR?", -3.0123456},
        {"peak test", "CALC1:PLIM:DATA 2,1,1.23456789E9,2.3456789E9,-3.0123456,-10.0123456,1.1234567E9,2.8765432E9",
         "CALC1:PLIM:DATA?", 2},
    };
    QStringList answers;
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.what);
        EXPECT_EQ(ask(setting.set + QStringLiteral(";*OPC?")), QStringLiteral("1"));
        answers << ask(setting.query);
        const double read = answers.last().section(QLatin1Char(','), 0, 0).toDouble();
        EXPECT_NEAR(read, setting.value, std::abs(setting.value) * 1e-9) << answers.last().toStdString();
    }
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote), QStringList());

    const QList<std::pair<const char*, QString>> menus = {
        {"channelMenuEntry", QStringLiteral("stimulusTypeComboBox")},
        {"traceMenuEntry", QStringLiteral("smoothingAperture")},
        {"timeDomainMenuEntry", QStringLiteral("timeDomainMenu")},
        {"scaleMenuEntry", QStringLiteral("scaleMenu")},
        {"markerMenuEntry", QStringLiteral("markerStimulus")},
        {"searchMenuEntry", QStringLiteral("searchGroup")},
        {"mathMenuEntry", QStringLiteral("bandwidthGroup")},
        {"limitsMenuEntry", QStringLiteral("limitGroup")},
    };
    for (int round = 1; round <= 2; ++round) {
        for (const auto& [entry, content] : menus) {
            SCOPED_TRACE(QStringLiteral("round %1, %2").arg(round).arg(QLatin1String(entry)).toStdString());
            openMenu(entry, content);
            // No number box refused the text it shows (a suffix box its own suffix).
            QStringList refused;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
                if (!at->property("errorText").toString().isEmpty())
                    refused << at->objectName() + ": " + at->property("errorText").toString();
                for (QQuickItem* child : at->childItems())
                    walk(child);
            };
            walk(window->contentItem());
            EXPECT_TRUE(refused.isEmpty()) << refused.join('\n').toStdString();
            for (qsizetype i = 0; i < settings.size(); ++i)
                EXPECT_EQ(ask(settings[i].query), answers[i]) << settings[i].what;
        }
    }
    keepPicture(window, QStringLiteral("fine-values-limits-menu"));
    EXPECT_EQ(dud::core::testing::readErrorQueue(remote), QStringList());
}

// The diagram shows the marker read-outs of every trace, rectangular, polar and Smith, while the
// marker menu's "Active Only" is off: each list with its markers' values whole, off the circle the
// round traces are drawn in, also where the open side menu leaves the chart little room beside
// the circle; switched on by a click, only the active trace's list shows. So again after going
// back to one diagram from 16, and after a recall of a saved state.
TEST_F(SideMenus, MarkerListsOfEveryTraceShowUnlessActiveOnly)
{
    start(QStringLiteral("hb6382"));
    window->resize(1280, 800);
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto send = [&](const QString& line) { EXPECT_EQ(client.ask(line + QStringLiteral(";*OPC?")), "1") << line.toStdString(); };
    for (const char* line : {"*RST", "INIT:CONT ON", "CALC1:PAR:COUN 3", "CALC1:PAR1:SEL", "CALC1:MARK1 ON",
                             "CALC1:MARK1:X 2E9", "CALC1:PAR2:SEL", "CALC1:FORM POL", "CALC1:MARK1 ON",
                             "CALC1:MARK1:X 3E9", "CALC1:PAR3:SEL", "CALC1:FORM SMIT", "CALC1:MARK1 ON",
                             "CALC1:MARK1:X 4E9"})
        send(QString::fromLatin1(line));
    TraceController* traces = plugin->channelController()->activeChannel()->traceController();
    ASSERT_EQ(traces->traces()->size(), 3);
    openMenu("markerMenuEntry", QStringLiteral("markerActiveOnly"));

    // The switch's button of that text, and whether it is the one shown chosen.
    const auto button = [&](const QString& text) -> QQuickItem* {
        QQuickItem* found = nullptr;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!found && at->property("text").toString() == text && at->property("highlighted").isValid())
                found = at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* activeOnly = item(QStringLiteral("markerActiveOnly")))
            walk(activeOnly);
        return found;
    };
    const auto chosen = [&](const QString& text) { return button(text) && button(text)->property("highlighted").toBool(); };
    // The traces whose list shows, each with all its markers and each value's text whole in its
    // label, within the diagram and off the round traces' square; the faults found, else empty.
    const auto shownLists = [&](QStringList& faults) {
        QSet<QObject*> shown;
        QQuickItem* view = item(QStringLiteral("markersListsView"));
        if (!view)
            return shown;
        const QRectF area = view->property("roundChartArea").toRectF();
        const QRectF circle = view->mapRectToScene(area);
        const QRectF diagram = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        QList<QQuickItem*> lists;
        collect(view, QStringLiteral("freeMarkerList"), lists);
        for (QQuickItem* list : lists) {
            if (!list->isVisible())
                continue;
            auto* trace = list->property("trace").value<TraceView*>();
            // (A trace without markers has a list with nothing in it.)
            if (trace && trace->markers()->size() == 0)
                continue;
            const QString name = trace ? trace->name() : QStringLiteral("?");
            if (!trace || list->property("shownRows").toInt() != trace->markers()->size()) {
                faults << name + QStringLiteral(": markers left out");
                continue;
            }
            QList<QQuickItem*> labels;
            collect(list, QStringLiteral("responseLabel"), labels);
            int values = 0;
            for (QQuickItem* label : labels) {
                if (!label->isVisible())
                    continue;
                ++values;
                const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
                if (label->property("text").toString().isEmpty()
                    || label->property("contentWidth").toReal() > label->width() + 0.5
                    || !diagram.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box)
                    || (area.width() > 0 && circle.intersects(box.adjusted(0.5, 0.5, -0.5, -0.5))))
                    faults << name + QStringLiteral(": value \"%1\" not whole or over the circle")
                                         .arg(label->property("text").toString());
            }
            if (values == 0)
                faults << name + QStringLiteral(": no value");
            shown.insert(trace);
        }
        return shown;
    };
    // The traces with markers: those whose lists show while "Active Only" is off.
    const auto marked = [&] {
        QSet<QObject*> found;
        for (TraceView* view : *traces->traces())
            if (view->markers()->size() > 0)
                found.insert(view);
        return found;
    };
    const QSet<QObject*> all = marked();
    ASSERT_EQ(all.size(), 3);
    const auto expectLists = [&](const QSet<QObject*>& wanted, const char* when) {
        SCOPED_TRACE(when);
        QStringList faults;
        const bool reached = waitFor([&] {
            faults.clear();
            return shownLists(faults) == wanted && faults.isEmpty();
        });
        EXPECT_TRUE(reached) << faults.join('\n').toStdString() << " (" << shownLists(faults).size() << " lists shown)";
    };

    // "Active Only" is on as the program starts and after a preset; the switch says so.
    EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:ANN:MARK:SING?")), "1");
    ASSERT_TRUE(waitFor([&] { return chosen(QStringLiteral("On")); }));
    expectLists({traces->activeTrace()}, "Active Only at the start");
    click(button(QStringLiteral("Off")));
    ASSERT_TRUE(waitFor([&] { return chosen(QStringLiteral("Off")); }));
    EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:ANN:MARK:SING?")), "0");
    expectLists(all, "every list beside the side menu");
    keepPicture(window, QStringLiteral("marker-lists-round-and-rectangular"));

    click(button(QStringLiteral("On")));
    expectLists({traces->activeTrace()}, "Active Only switched on");
    click(button(QStringLiteral("Off")));
    expectLists(all, "Active Only switched off again");

    send(QStringLiteral("DISP:WIND1:SPL 16"));
    send(QStringLiteral("DISP:WIND1:SPL 1"));
    expectLists(all, "back to one diagram from 16");

    // A saved state brings its setting back, whichever was set meanwhile.
    send(QStringLiteral("MMEM:STOR \"marker lists\""));
    click(button(QStringLiteral("On")));
    expectLists({traces->activeTrace()}, "Active Only before the recall");
    send(QStringLiteral("MMEM:LOAD \"marker lists\""));
    EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:ANN:MARK:SING?")), "0");
    traces = plugin->channelController()->activeChannel()->traceController();
    ASSERT_EQ(marked().size(), 3);
    expectLists(marked(), "after the recall");
    EXPECT_TRUE(waitFor([&] { return chosen(QStringLiteral("Off")); }));
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList());
}

// The marker menu's switches and its alignment list show the settings in force, in the window's
// control and while a remote client has it (the side menu then disabled): each as the client sets
// it, read back by the client's query.
TEST_F(SideMenus, MarkerSwitchesShowTheirSettingsWhileARemoteClientHasControl)
{
    start(QStringLiteral("hb6382"));
    window->resize(1280, 800);
    RemoteClient client;
    ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    const auto send = [&](const QString& line) {
        EXPECT_EQ(client.ask(line + QStringLiteral(";*OPC?")), "1") << line.toStdString();
    };
    send(QStringLiteral("*RST"));
    send(QStringLiteral("CALC1:PAR:COUN 2"));
    openMenu("markerMenuEntry", QStringLiteral("markerActiveOnly"));

    // The text of the switch's button shown chosen; empty while none is, or both are.
    const auto shown = [&](const char* name) {
        QStringList chosen;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->inherits("QQuickAbstractButton") && at->property("highlighted").toBool() && at->isVisible())
                chosen << at->property("text").toString();
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (QQuickItem* at = item(QLatin1String(name)))
            walk(at);
        return chosen.size() == 1 ? chosen.first() : QString();
    };
    struct Switch
    {
        const char* name;
        const char* command;
    };
    const Switch switches[] = {{"markerActiveOnly", "DISP:WIND1:ANN:MARK:SING"}, {"markerCoupled", "CALC1:MARK:COUP"}};
    struct Mode
    {
        const char* command;
        bool local;
    };
    for (const Mode& mode : {Mode{"SYST:LOC", true}, Mode{"SYST:REM", false}, Mode{"SYST:RWL", false}}) {
        SCOPED_TRACE(mode.command);
        send(QLatin1String(mode.command));
        QQuickItem* activeOnly = item(QStringLiteral("markerActiveOnly"));
        ASSERT_NE(activeOnly, nullptr);
        ASSERT_TRUE(waitFor([&] { return activeOnly->isEnabled() == mode.local; }))
            << "the side menu is " << (activeOnly->isEnabled() ? "enabled" : "disabled");
        for (const Switch& each : switches) {
            SCOPED_TRACE(each.name);
            // As it stands, then set by the client on, off and on again.
            const QString now = client.ask(QLatin1String(each.command) + QStringLiteral("?"));
            ASSERT_TRUE(now == "1" || now == "0") << now.toStdString();
            EXPECT_TRUE(waitFor([&] { return shown(each.name) == (now == "1" ? "On" : "Off"); }))
                << "shows \"" << shown(each.name).toStdString() << "\" while the setting is " << now.toStdString();
            for (const bool on : {true, false, true}) {
                send(QLatin1String(each.command) + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
                EXPECT_EQ(client.ask(QLatin1String(each.command) + QStringLiteral("?")), on ? "1" : "0");
                EXPECT_TRUE(waitFor([&] { return shown(each.name) == (on ? "On" : "Off"); }))
                    << "shows \"" << shown(each.name).toStdString() << "\" while the setting is " << on;
            }
        }
        // The alignment list as the client sets it (horizontal while the markers are coupled).
        ASSERT_EQ(client.ask(QStringLiteral("CALC1:MARK:COUP?")), "1");
        QQuickItem* alignment = item(QStringLiteral("markerAlignment"));
        ASSERT_NE(alignment, nullptr);
        for (const auto& [keyword, text] : {std::pair{"VERT", "Vertical"}, std::pair{"HOR", "Horizontal"},
                                            std::pair{"NONE", "Off"}}) {
            send(QStringLiteral("DISP:WIND1:ANN:MARK:ALIG ") + QLatin1String(keyword));
            EXPECT_EQ(client.ask(QStringLiteral("DISP:WIND1:ANN:MARK:ALIG?")), QLatin1String(keyword));
            EXPECT_TRUE(waitFor([&] { return alignment->property("displayText").toString() == QLatin1String(text); }))
                << "shows \"" << alignment->property("displayText").toString().toStdString() << "\" for " << keyword;
        }
        if (!mode.local)
            keepPicture(window, QStringLiteral("marker-switches-under-remote-control"));
    }
    send(QStringLiteral("SYST:LOC"));
    EXPECT_EQ(dud::core::testing::readErrorQueue(client.socket), QStringList());
}

// A preset asked for in the window while a recall runs is not dropped: it waits for the recall
// and then runs, from the action bar's button, the shortcut and the save/recall menu alike.
TEST_F(SideMenus, APresetAskedDuringARecallRunsAfterIt)
{
    start(QStringLiteral("hb6382"));
    ApplicationState* state = plugin->applicationState();
    ChannelController* controller = plugin->channelController();
    controller->addChannels(2);
    ASSERT_TRUE(waitFor([&] { return controller->channels()->size() == 3; }));
    ASSERT_TRUE(state->saveToStorage(QStringLiteral("Three")));
    controller->requestSetChannelsCount(1);
    ASSERT_TRUE(waitFor([&] { return controller->channels()->size() == 1 && !state->isOperationRunning(); }));

    struct Way
    {
        const char* what;
        std::function<void()> open;
    };
    const QList<Way> ways = {
        {"the action bar", [&] { clickNamed(QStringLiteral("presetBarButton")); }},
        {"the shortcut", [&] { QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier); }},
        {"the save/recall menu",
         [&] {
             openMenu("saveRecallMenuEntry", QStringLiteral("saveRecallMenu"));
             clickNamed(QStringLiteral("presetButton"));
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        way.open();
        QQuickItem* accept = nullptr;
        ASSERT_TRUE(waitFor([&] {
            accept = item(QStringLiteral("acceptButton"));
            return accept && accept->isEnabled() && accept->property("text").toString() == QStringLiteral("Preset");
        }));
        dud::core::testing::bringIntoView(accept);
        // The recall runs (the trigger system stops first) while the user confirms the preset.
        QFuture<void> recall = state->recallFromStorage(QStringLiteral("Three"));
        ASSERT_FALSE(recall.isFinished());
        click(accept);
        ASSERT_TRUE(waitFor([&] { return recall.isFinished(); }));
        EXPECT_FALSE(recall.isCanceled());
        // The recall brought three channels; the preset that followed leaves one.
        EXPECT_TRUE(waitFor([&] { return !state->isOperationRunning() && controller->channels()->size() == 1; }))
            << controller->channels()->size() << " channels";
        ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("acceptButton")) == nullptr; }));
    }
}

// A limit or ripple table that cannot be saved or recalled says so in the notification center.
TEST_F(SideMenus, AFailedTableFileShowsInTheNotificationCenter)
{
    start(QStringLiteral("hb6382"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile damaged(folder.filePath(QStringLiteral("damaged.lim")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("no table here\n");
    damaged.close();
    ASSERT_TRUE(QFile::copy(damaged.fileName(), folder.filePath(QStringLiteral("damaged.rlm"))));
    // A "%2" in a path is the path's own: the message names the file whole, its reason after it.
    ASSERT_TRUE(QFile::copy(damaged.fileName(), folder.filePath(QStringLiteral("damaged %2.rlm"))));
    const QString missingFolder = folder.filePath(QStringLiteral("gone/table"));
    const QString missingOddFolder = folder.filePath(QStringLiteral("gone %2/table %1"));
    notifications::NotificationCenter* center = plugin->notificationCenter();

    struct Case
    {
        const char* button;
        const char* chooser;
        QString path;
        QString id;
        QString title;
    };
    const Case cases[] = {
        {"saveLimitsButton", "limitChooser", missingFolder, "limit-table-file", "Limit table not saved"},
        {"recallLimitsButton", "limitChooser", folder.filePath("damaged.lim"), "limit-table-file",
         "Limit table not recalled"},
        {"saveRipplesButton", "rippleChooser", missingFolder, "ripple-table-file", "Ripple table not saved"},
        {"recallRipplesButton", "rippleChooser", folder.filePath("damaged.rlm"), "ripple-table-file",
         "Ripple table not recalled"},
        {"saveLimitsButton", "limitChooser", missingOddFolder, "limit-table-file", "Limit table not saved"},
        {"recallRipplesButton", "rippleChooser", folder.filePath("damaged %2.rlm"), "ripple-table-file",
         "Ripple table not recalled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        center->remove(c.id);
        openMenu("limitsMenuEntry", QStringLiteral("limitGroup"));
        clickNamed(QLatin1String(c.button));
        QObject* dialog = nullptr;
        QQuickItem* chooser = nullptr;
        ASSERT_TRUE(waitFor([&] {
            chooser = items(QLatin1String(c.chooser)).value(0);
            dialog = chooser ? chooser->property("dialog").value<QObject*>() : nullptr;
            return dialog && dialog->property("visible").toBool();
        }));
        // The file the user picks: what the dialog hands to the menu once accepted.
        QMetaObject::invokeMethod(dialog, "reject");
        QJSValue chosen = chooser->property("acceptedCallback").value<QJSValue>();
        ASSERT_TRUE(chosen.isCallable());
        chosen.call({QJSValue(c.path)});
        ASSERT_TRUE(waitFor([&] { return center->contains(c.id); }));
        const QVariantMap shown = center->notificationData(c.id);
        EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), c.title);
        const QString message = shown.value(QStringLiteral("message")).toString();
        EXPECT_TRUE(message.startsWith(QStringLiteral("\"%1\" was not ").arg(c.path))) << message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(missingFolder).path()));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(missingOddFolder).path()));
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));
    }
    keepPicture(window, QStringLiteral("limit-table-file-failed"));
}

// The figures of the statistics and the band search, switched on in the math menu by clicks, stand
// in the chart's bottom left corner on a backing of the diagram's fill: the grid lines that run
// through that corner without the list do not show through its texts (nor does a trace's line).
TEST_F(SideMenus, StatisticsFiguresStandOnTheirBacking)
{
    start(QStringLiteral("hb6382"));
    openMenu("mathMenuEntry", QStringLiteral("statisticsGroup"));
    clickNamed(QStringLiteral("statisticsSwitch"));
    clickNamed(QStringLiteral("bandwidthSwitch"));
    // Both lists show their figures: mean, deviation and peak to peak, then the band's six.
    ASSERT_TRUE(waitFor([&] {
        const QList<QQuickItem*> values = items(QStringLiteral("statisticsValue"));
        return values.size() == 2 &&
               std::all_of(values.begin(), values.end(), [](QQuickItem* value) {
                   return value->property("text").toString().count(QLatin1Char('\n')) >= 2;
               });
    }));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitFor([&] { return (list = item(QStringLiteral("statisticsList"))) != nullptr; }));
    ASSERT_TRUE(dud::core::testing::standsStill(list));
    ASSERT_GT(list->width(), 40);
    ASSERT_GT(list->height(), 100);

    // Pixels of the grid: grey, darker than the white fill of the light theme the program starts in.
    // The corner's left column (the chart's frame) is left out.
    const QRect corner =
        list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).toAlignedRect().adjusted(3, 0, 0, 0);
    const auto greyPixels = [&] {
        if (!dud::core::testing::nextFrame(window))
            return -1;
        const QImage shot = window->grabWindow();
        int grey = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y) {
            for (int x = corner.left(); x <= corner.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                const int low = std::min({c.red(), c.green(), c.blue()});
                const int high = std::max({c.red(), c.green(), c.blue()});
                if (high - low <= 8 && high < 240)
                    ++grey;
            }
        }
        return grey;
    };
    // Without the list the grid runs through the corner.
    list->setOpacity(0);
    const int under = greyPixels();
    EXPECT_GT(under, 2 * corner.height()) << "no grid under the list to see through it";
    list->setOpacity(1);
    const int through = greyPixels();
    keepPicture(window, QStringLiteral("statistics-on-backing"));
    EXPECT_EQ(through, 0) << "of the " << under << " grid pixels under the statistics " << corner.width() << " x "
                          << corner.height() << " the grid shows through";
    // The chart's frame along the list's left edge stays whole beside it.
    const QImage shot = window->grabWindow();
    const int edge = corner.left() - 3;
    int gaps = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y) {
        const auto frameAt = [&](int x) {
            const QColor c = shot.pixelColor(x, y);
            return std::max({c.red(), c.green(), c.blue()}) <= 160;
        };
        if (!frameAt(edge - 1) && !frameAt(edge))
            ++gaps;
    }
    EXPECT_EQ(gaps, 0) << "rows of the list beside which the chart's frame is not drawn";
}

} // namespace
