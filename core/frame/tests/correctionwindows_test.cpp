// The correction windows of the main window on the simulated analyzer: the calibration set, the
// fixture simulator with its Z-conversion page, the port extension and the cable library. Each
// opens by its window identifier (from its button where the side menu has one), keeps its
// geometry, and edits the same objects as the remote commands: what the window changes is read
// back over SCPI and what a command changes shows in the window.
#include "fake_client.h"
#include "pluginwindow.h"

#include <file_size_limit.h>

#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calibration/cablecorrectionsettings.h>
#include <dud/core/calibration/calibrationsetmodel.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channels/traceviewsettings.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/vnabase.h>
#include <dud/framekeeper/framekeeper.h>

#include <modhost/objectpool.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace dud;
using namespace dud::core;

class CorrectionWindows : public ::testing::Test, protected dud::core::testing::PluginWindow
{
protected:
    void SetUp() override
    {
        // The windows' QML runs through every test here: none of its warnings may pass.
        failOnProgramQmlWarnings = true;
        // Its own home: the cable records the test adds are written there at shutdown.
        ASSERT_TRUE(home.isValid());
        dud::core::testing::useHome(home.path());
        const QString error = openMainWindow(QStringLiteral("hb6382"),
                                             {{QStringLiteral("state"), QStringLiteral("default")}},
                                             QSize(1600, 900));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_TRUE(waitFor([&] {
            const devices::VnaBase* vna = plugin->deviceSelector()->selectedVna();
            return vna && vna->connectionState() == devices::VnaBase::Connected;
        }));
        bench().setSpeedFactor(0.0);
        bench().setNoiseEnabled(false);
        client = std::make_unique<test::FakeClient>(plugin->automationControl()->commands());
    }

    void TearDown() override
    {
        client.reset();
        closeMainWindow();
    }

    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        return dud::core::testing::eventually(condition, timeoutMs);
    }

    devices::sim::SimBench& bench() { return plugin->deviceManager()->simBench(); }
    RatioMeasurement* ratio() const
    {
        return (*plugin->channelController()->channels())[0]->ratioMeasurement();
    }

    std::string ask(std::string_view message) { return client->ask(message); }
    void send(std::string_view message)
    {
        client->send(message);
        EXPECT_EQ(client->errors(), std::vector<int>{}) << message;
    }

    // Every item of that name at or below the item, visible or not.
    static void collect(QQuickItem* at, const QString& name, QList<QQuickItem*>& found, bool visibleOnly)
    {
        if (!at || (visibleOnly && !at->isVisible()))
            return;
        if (at->objectName() == name)
            found << at;
        for (QQuickItem* child : at->childItems())
            collect(child, name, found, visibleOnly);
    }
    static QList<QQuickItem*> itemsIn(QQuickWindow* in, const QString& name, bool visibleOnly = true)
    {
        QList<QQuickItem*> found;
        collect(in->contentItem(), name, found, visibleOnly);
        return found;
    }
    static QQuickItem* itemIn(QQuickWindow* in, const QString& name)
    {
        const QList<QQuickItem*> found = itemsIn(in, name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The visible top-level window whose object name is given.
    static QQuickWindow* shownWindow(const char* objectName)
    {
        for (QWindow* top : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(top);
            if (quick && quick->isVisible() && quick->objectName() == QLatin1String(objectName))
                return quick;
        }
        return nullptr;
    }
    QQuickWindow* openWindow(const char* windowId, const char* objectName)
    {
        windows::Framekeeper::instance().show(QString::fromLatin1(windowId));
        QQuickWindow* shown = nullptr;
        EXPECT_TRUE(waitFor([&] { return (shown = shownWindow(objectName)) != nullptr; })) << windowId;
        if (shown) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
        }
        return shown;
    }
    // Clicks the item's centre with the mouse, as the user does.
    static void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(waitFor([&] { return target->isEnabled() && target->width() > 0; }));
        // The click lands where the item stands once whatever brings it in has ended.
        ASSERT_TRUE(dud::core::testing::standsStill(target));
        QQuickWindow* in = target->window();
        ASSERT_NE(in, nullptr);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(in, button, {}, centre.toPoint());
    }
    // Waits for the item of that name in the window and clicks it.
    static void clickIn(QQuickWindow* in, const char* name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = itemIn(in, QString::fromLatin1(name))) != nullptr; })) << name;
        click(target);
    }
    // Types text into a number box and confirms it.
    static void type(QQuickItem* field, const QString& text)
    {
        click(field);
        ASSERT_TRUE(waitFor([&] { return field->property("editMode").toBool(); }));
        QQuickWindow* in = field->window();
        QTest::keySequence(in, QKeySequence::SelectAll);
        for (const QChar c : text)
            QTest::keyClick(in, c.toLatin1());
        if (field->property("editMode").toBool())
            QTest::keyClick(in, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !field->property("editMode").toBool(); }));
    }
    // Opens the side menu of the entry (by the menu's object name) unless it is open already.
    void openMenu(const char* menuName, const char* content)
    {
        QQuickItem* sidebar = itemIn(window, QStringLiteral("sidebarMainMenu"));
        ASSERT_NE(sidebar, nullptr);
        if (QQuickItem* shown = itemIn(window, QString::fromLatin1(content)); shown && shown->isVisible())
            return;
        QObject* entryMenu = sidebar->findChild<QObject*>(QLatin1String(menuName));
        ASSERT_NE(entryMenu, nullptr) << menuName;
        QQmlListReference list(sidebar, "menus");
        QQuickItem* entry = nullptr;
        for (qsizetype i = 0; i < list.count(); ++i) {
            if (list.at(i) == entryMenu)
                entry = itemIn(window, QStringLiteral("menuEntry%1").arg(i));
        }
        ASSERT_NE(entry, nullptr) << menuName;
        QMetaObject::invokeMethod(entry, "clicked");
        ASSERT_TRUE(waitFor([&] { return itemIn(window, QString::fromLatin1(content)) != nullptr; })) << content;
    }
    // Chooses the file in the chooser as the user's pick in its dialog.
    // A reflection normalization of port 1 on an open, made over SCPI, with the open on the bench.
    void normalizeOnAnOpen()
    {
        const std::string catalog = ask("SENS:CORR:COLL:CKIT:CAT?");
        send("SENS:CORR:COLL:CKIT " + catalog.substr(0, catalog.find(',')));
        bench().connectOpen(0);
        send("SENS:CORR:COLL:METH:OPEN 1");
        send("SENS:CORR:COLL:OPEN 1");
        send("SENS:CORR:COLL:SAVE");
        bench().connectDutEverywhere();
    }
    // "Save To File" in the row's menu, opened as its button or a right click opens it (the table
    // is not sorted) once the previous row's menu has gone.
    void clickSaveToFile(QQuickWindow* set, int row)
    {
        ASSERT_TRUE(waitFor([&] { return itemIn(set, QStringLiteral("saveToFile")) == nullptr; }));
        QMetaObject::invokeMethod(set, "openMenu", Q_ARG(QVariant, row));
        QQuickItem* save = nullptr;
        ASSERT_TRUE(waitFor([&] {
            save = itemIn(set, QStringLiteral("saveToFile"));
            return save && save->window() && save->height() > 0;
        }));
        click(save);
    }
    static void choose(QQuickWindow* in, const char* chooserName, const QString& path)
    {
        QObject* chooser = in->findChild<QObject*>(QLatin1String(chooserName));
        if (!chooser) {
            for (QQuickItem* found : itemsIn(in, QString::fromLatin1(chooserName), false))
                chooser = found;
        }
        ASSERT_NE(chooser, nullptr) << chooserName;
        QJSValue callback = chooser->property("acceptedCallback").value<QJSValue>();
        ASSERT_TRUE(callback.isCallable()) << chooserName << " was not opened";
        QMetaObject::invokeMethod(chooser, "close");
        const QJSValue result = callback.call({QJSValue(path)});
        ASSERT_FALSE(result.isError()) << result.toString().toStdString();
    }
    // The cells of the column that the table lays out at its rows, top to bottom, each as the item
    // of that name inside it. The table keeps the cells of rows that went for reuse: they are
    // neither drawn nor reached by the pointer, but stay among the window's items.
    static QList<QQuickItem*> shownCells(QQuickWindow* in, const char* table, int column, const QString& name)
    {
        QList<QQuickItem*> cells;
        QQuickItem* base = itemIn(in, QString::fromLatin1(table));
        auto* view = base ? base->property("tableView").value<QQuickItem*>() : nullptr;
        if (!view)
            return cells;
        const int rows = view->property("rows").toInt();
        for (int row = 0; row < rows; ++row) {
            QQuickItem* cell = nullptr;
            QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(QPoint, QPoint(column, row)));
            QList<QQuickItem*> found;
            collect(cell, name, found, false);
            cells << (found.isEmpty() ? nullptr : found.first());
        }
        return cells;
    }
    static QStringList shownCableTypes(QQuickWindow* in)
    {
        QStringList types;
        for (QQuickItem* cell : shownCells(in, "cableTable", 0, QStringLiteral("cableType")))
            types << (cell ? cell->property("text").toString() : QString());
        return types;
    }
    // The type cell of the cable's row.
    static QQuickItem* cableRow(QQuickWindow* in, const QString& type)
    {
        for (QQuickItem* cell : shownCells(in, "cableTable", 0, QStringLiteral("cableType"))) {
            if (cell && cell->property("text").toString() == type)
                return cell;
        }
        return nullptr;
    }
    // A menu item of an open popup menu, by its object name.
    static QQuickItem* menuItem(QQuickWindow* in, const char* name)
    {
        QQuickItem* found = nullptr;
        waitFor([&] {
            found = itemIn(in, QString::fromLatin1(name));
            return found && found->height() > 0;
        });
        return found;
    }
    // Keeps a picture of the window in <build>/artifacts/correction.
    static void keepPicture(QQuickWindow* in, const QString& name)
    {
        const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + QStringLiteral("/artifacts/correction");
        QDir().mkpath(dir);
        // What was pending (layouts, a popup's or a page's transition) is in the picture.
        EXPECT_TRUE(dud::core::testing::nextFrame(in));
        if (dud::core::testing::showsAPopup(in)) {
            EXPECT_TRUE(dud::core::testing::popupsOpened(in));
        }
        in->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    // The window's remembered geometry as the window manager writes it into the state.
    static QRect rememberedGeometry(const QString& windowId)
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("windows.ini")), QSettings::IniFormat);
        windows::Framekeeper::instance().save(settings);
        const int size = settings.beginReadArray(QStringLiteral("windows"));
        QRect geometry;
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            if (settings.value(QStringLiteral("windowId")).toString() == windowId)
                geometry = settings.value(QStringLiteral("geometry")).toRect();
        }
        settings.endArray();
        return geometry;
    }
    // Resizes the window, closes it and checks that the window manager keeps the new size for it.
    void closeRememberingGeometry(QQuickWindow* in, const QString& windowId)
    {
        const QSize wanted(std::min(in->maximumWidth(), in->minimumWidth() + 37), in->minimumHeight() + 23);
        in->resize(wanted);
        ASSERT_TRUE(waitFor([&] { return in->size() == wanted; })) << in->width() << "x" << in->height();
        in->close();
        EXPECT_TRUE(waitFor([&] { return rememberedGeometry(windowId).size() == wanted; }))
            << windowId.toStdString() << " keeps " << rememberedGeometry(windowId).width() << "x"
            << rememberedGeometry(windowId).height();
    }

    // One bus-triggered sweep; the complex values of a trace.
    std::vector<std::complex<double>> sweepTrace(int trace)
    {
        EXPECT_EQ(ask("TRIG:SING;*OPC?"), "1");
        std::vector<double> values;
        std::stringstream list(ask("CALC1:TRAC" + std::to_string(trace) + ":DATA:SDAT?"));
        for (std::string item; std::getline(list, item, ',');)
            values.push_back(std::stod(item));
        std::vector<std::complex<double>> points;
        for (std::size_t i = 0; i + 1 < values.size(); i += 2)
            points.emplace_back(values[i], values[i + 1]);
        return points;
    }
    std::vector<double> frequencies()
    {
        std::vector<double> values;
        std::stringstream list(ask("CALC1:TRAC1:DATA:XAX?"));
        for (std::string item; std::getline(list, item, ',');)
            values.push_back(std::stod(item));
        return values;
    }

    QTemporaryDir home;
    std::unique_ptr<test::FakeClient> client;
};

// "Setup..." of the calibration menu opens the calibration set of the channel: a corrector made
// over SCPI shows as a row; its switch turns it off (the corrected data go back to the raw
// data) and the row's "Delete" removes it.
TEST_F(CorrectionWindows, CalibrationSetShowsSwitchesAndDeletesTheChannelsCorrectors)
{
    send("CALC1:PAR1:DEF S11;:SENS:SWE:POIN 11;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS");
    openMenu("calibrationMenuEntry", "calibrationSetButton");
    clickIn(window, "calibrationSetButton");
    QQuickWindow* set = nullptr;
    ASSERT_TRUE(waitFor([&] { return (set = shownWindow("calibrationSetWindow")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(set));
    EXPECT_EQ(set->title(), QStringLiteral("Calibration Set"));
    EXPECT_EQ(set->property("calibrationSetModel").value<QObject*>(), ratio()->calibrationSetModel());
    ASSERT_TRUE(waitFor([&] { return itemIn(set, QStringLiteral("noCalibrations")) != nullptr; }));

    bench().connectDutEverywhere();
    const auto raw = sweepTrace(1);
    ASSERT_FALSE(raw.empty());
    normalizeOnAnOpen();
    ASSERT_TRUE(waitFor([&] { return itemIn(set, QStringLiteral("calibrationSetEnabled")) != nullptr; }));
    EXPECT_EQ(itemIn(set, QStringLiteral("noCalibrations")), nullptr);
    EXPECT_EQ(ratio()->calibrationSetModel()->size(), 1);
    QQuickItem* enabled = itemIn(set, QStringLiteral("calibrationSetEnabled"));
    EXPECT_TRUE(enabled->property("checked").toBool());
    EXPECT_FALSE(itemIn(set, QStringLiteral("calibrationSetType"))->property("text").toString().isEmpty());
    EXPECT_EQ(ask("SENS:CORR:STAT?"), "1");
    const auto corrected = sweepTrace(1);
    ASSERT_EQ(corrected.size(), raw.size());
    double apart = 0.0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        apart = std::max(apart, std::abs(corrected[i] - raw[i]));
    EXPECT_GT(apart, 1e-3) << "the normalization corrects the data";
    keepPicture(set, QStringLiteral("calibration-set-window"));

    // Off in the window: the corrector is off in the channel's manager, the data are raw again.
    click(enabled);
    CorrectorCollection* correctors = ratio()->correctionManager()->correctorCollection();
    ASSERT_TRUE(waitFor([&] { return !correctors->get(0, CorrectorCollection::EnabledRole).toBool(); }));
    EXPECT_TRUE(waitFor([&] { return !enabled->property("checked").toBool(); }));
    ASSERT_TRUE(waitFor([&] {
        const auto now = sweepTrace(1);
        double worst = 0.0;
        for (std::size_t i = 0; i < now.size() && i < raw.size(); ++i)
            worst = std::max(worst, std::abs(now[i] - raw[i]));
        return now.size() == raw.size() && worst < 1e-9;
    }));
    // And on again.
    click(enabled);
    ASSERT_TRUE(waitFor([&] { return correctors->get(0, CorrectorCollection::EnabledRole).toBool(); }));

    // The row's menu: "Delete" asks first, then the corrector is gone.
    clickIn(set, "calibrationSetRowMenu");
    click(menuItem(set, "deleteCalibration"));
    QQuickItem* dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QQuickItem* found : itemsIn(set, QStringLiteral("messageLabel")))
            dialog = found;
        return dialog != nullptr;
    }));
    EXPECT_EQ(dialog->property("text").toString(),
              QStringLiteral("Are you sure you want to delete this calibration data?"));
    QObject* deleteDialog = set->findChild<QObject*>(QStringLiteral("deleteCalibrationDialog"));
    ASSERT_NE(deleteDialog, nullptr);
    QMetaObject::invokeMethod(deleteDialog, "accept");
    ASSERT_TRUE(waitFor([&] { return ratio()->calibrationSetModel()->size() == 0; }));
    EXPECT_TRUE(waitFor([&] { return itemIn(set, QStringLiteral("noCalibrations")) != nullptr; }));
    closeRememberingGeometry(set, QStringLiteral("calibration_set_window"));
}

// A full two-port calibration at 81 points from 1 to 9 GHz, made over SCPI: the trace list of the window
// labels the S-parameter traces it corrects "F2". A sweep of other points keeps the correction on by
// interpolating its terms: the label says so with "?"; a sweep that reaches beyond the calibrated range
// holds the terms at their ends there, and the label says "!". Back on the calibrated points the label is
// "F2" again; so it is over segments, a power sweep and a single frequency, by their points, and once the
// sweep it interpolated is calibrated again. The label follows the points of the sweep, never anything else.
TEST_F(CorrectionWindows, TraceLabelMarksATermCorrectionInterpolatedOrBeyondItsRange)
{
    Channel* channel = (*plugin->channelController()->channels())[0];
    channel->diagramController()->activeDiagram()->traceManagerSettings()->setTraceManagerMode(
        TraceManagerSettings::TraceManagerMode::Column);
    send("CALC1:PAR1:DEF S21;:SENS:SWE:POIN 81;:SENS:FREQ:STAR 1e9;STOP 9e9;:TRIG:SOUR BUS");
    const std::string catalog = ask("SENS:CORR:COLL:CKIT:CAT?");
    send("SENS:CORR:COLL:CKIT " + catalog.substr(0, catalog.find(',')));
    const auto calibrate = [&] {
        send("SENS:CORR:COLL:METH:SOLT2 1,2");
        for (const char* standard : {"OPEN", "SHOR", "LOAD"})
            for (const char* port : {"1", "2"})
                send(std::string("SENS:CORR:COLL:") + standard + " " + port);
        send("SENS:CORR:COLL:THRU 1,2");
        send("SENS:CORR:COLL:SAVE");
    };
    calibrate();
    ASSERT_EQ(ask("SENS:CORR:TYPE1?"), "SOLT2,1,2");

    const auto label = [&] {
        QQuickItem* shown = itemIn(window, QStringLiteral("termCorrectorLabel"));
        return shown ? shown->property("text").toString() : QString();
    };
    struct Sweep
    {
        const char* settings;
        const char* label;
        const char* picture; // empty: none kept
    };
    const Sweep sweeps[] = {
        {"SENS:SWE:POIN 81;:SENS:FREQ:STAR 1e9;STOP 9e9", "F2", ""},
        {"SENS:SWE:POIN 51", "F2?", "trace-label-interpolated-correction"},
        {"SENS:SWE:POIN 201", "F2?", ""},
        {"SENS:SWE:POIN 81", "F2", ""},
        // Every other point of the calibration's: no point needs interpolating.
        {"SENS:SWE:POIN 41", "F2", ""},
        {"SENS:SWE:POIN 81;:SENS:FREQ:STAR 0.5e9", "F2!", "trace-label-correction-beyond-its-range"},
        // Wholly below the calibrated range (its top is the analyzer's own).
        {"SENS:FREQ:STAR 1e8;STOP 9e8", "F2!", ""},
        {"SENS:FREQ:STAR 1e9;STOP 9e9", "F2", "trace-label-calibrated-points"},
        // Segments on the calibrated points, then one between them and one below them.
        {"SENS:SWE:TYPE SEGM;:SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,11,5e9,9e9,41", "F2", ""},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,1e9,2e9,11,5.05e9,6.05e9,11", "F2?", ""},
        {"SENS:SEGM:DATA 5,0,0,0,0,0,2,0.5e9,2e9,16,5e9,9e9,41", "F2!", ""},
        // A power sweep and a single frequency: every point at the sweep's frequency.
        {"SENS:SWE:TYPE POW;:SENS:SWE:POIN 11;:SENS:FREQ 3e9", "F2", ""},
        {"SENS:FREQ 3.05e9", "F2?", ""},
        {"SENS:FREQ 0.5e9", "F2!", ""},
        {"SENS:SWE:TYPE CW;:SENS:FREQ 4e9", "F2", ""},
        {"SENS:FREQ 4.05e9", "F2?", ""},
        {"SENS:SWE:TYPE LIN;:SENS:SWE:POIN 81;:SENS:FREQ:STAR 1e9;STOP 9e9", "F2", ""},
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.settings);
        send(sweep.settings);
        EXPECT_EQ(ask("*OPC?"), "1");
        EXPECT_TRUE(waitFor([&] { return label() == QLatin1String(sweep.label); })) << label().toStdString();
        EXPECT_EQ(ask("SENS:CORR:TYPE1?"), "SOLT2,1,2") << "the correction stays on";
        if (*sweep.picture)
            keepPicture(window, QString::fromLatin1(sweep.picture));
    }
    // Calibrated again at the points of a sweep it interpolated: the mark goes.
    send("SENS:SWE:POIN 51");
    EXPECT_TRUE(waitFor([&] { return label() == QLatin1String("F2?"); })) << label().toStdString();
    calibrate();
    EXPECT_EQ(ask("*OPC?"), "1");
    EXPECT_TRUE(waitFor([&] { return label() == QLatin1String("F2"); })) << label().toStdString();
    // User correction off: no label at all.
    send("SENS:CORR:STAT OFF");
    EXPECT_TRUE(waitFor([&] { return itemIn(window, QStringLiteral("termCorrectorLabel")) == nullptr; }));
}

// "Save To File" of a power or receiver row writes the record of that row, also while a power
// calibration keeps its record under way in the channel's manager (a record the calibration set does
// not list).
TEST_F(CorrectionWindows, CalibrationSetSavesTheRecordOfTheChosenRow)
{
    PowerCorrectionManager* manager = ratio()->powerCorrectionManager();
    ASSERT_NE(manager, nullptr);
    const auto table = [](int port, double level) {
        QMap<int, QList<PowerCorrectionPoint>> tables;
        tables.insert(port, {{1e9, level}, {2e9, level + 0.5}, {3e9, level + 1.0}});
        return tables;
    };
    const QUuid first = manager->appendPowerCorrector(table(0, 1.0), CorrectionAxisType::FrequencyAxis,
                                                      QStringLiteral("vna"), QStringLiteral("sensor"), false);
    // The record a running source power calibration holds until it is applied.
    const QUuid running = manager->appendPowerCorrector(table(0, -7.0), CorrectionAxisType::FrequencyAxis,
                                                        QStringLiteral("vna"), QStringLiteral("sensor"), true);
    const QUuid second = manager->appendPowerCorrector(table(1, 4.0), CorrectionAxisType::FrequencyAxis,
                                                       QStringLiteral("vna"), QStringLiteral("sensor"), false);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(running.isNull());
    ASSERT_FALSE(second.isNull());

    // And receiver records alike.
    ReceiverCorrectionManager* receivers = ratio()->receiverCorrectionManager();
    ASSERT_NE(receivers, nullptr);
    const auto receiverTable = [](double factor) {
        QMap<int, ReceiverCorrectionTable> tables;
        tables.insert(0, ReceiverCorrectionTable{{1e9, 2e9}, {{factor, 0.0}, {factor, 0.1}}});
        return tables;
    };
    const QUuid firstReceiver = receivers->appendReceiverCorrectorRecord(
        receiverTable(1.1), {}, CorrectionAxisType::FrequencyAxis, "vna", "sensor", "first", false);
    const QUuid runningReceiver = receivers->appendReceiverCorrectorRecord(
        receiverTable(0.5), {}, CorrectionAxisType::FrequencyAxis, "vna", "sensor", "running", true);
    const QUuid secondReceiver = receivers->appendReceiverCorrectorRecord(
        receiverTable(1.7), {}, CorrectionAxisType::FrequencyAxis, "vna", "sensor", "second", false);
    ASSERT_FALSE(firstReceiver.isNull());
    ASSERT_FALSE(runningReceiver.isNull());
    ASSERT_FALSE(secondReceiver.isNull());

    QQuickWindow* set = openWindow("calibration_set_window", "calibrationSetWindow");
    ASSERT_NE(set, nullptr);
    CalibrationSetModel* model = ratio()->calibrationSetModel();
    ASSERT_TRUE(waitFor([&] { return model->size() == 4; })) << model->size();
    ASSERT_TRUE(waitFor([&] { return itemsIn(set, QStringLiteral("calibrationSetRowMenu")).size() == 4; }));
    keepPicture(set, QStringLiteral("calibration-set-power-rows"));

    // Each row through its menu; the file holds what the manager writes for that record.
    const struct
    {
        QUuid id;
        int record;
        bool power;
    } rows[] = {{first, 0, true}, {second, 2, true}, {firstReceiver, 0, false}, {secondReceiver, 2, false}};
    for (const auto& [id, record, power] : rows) {
        SCOPED_TRACE(std::string(power ? "power " : "receiver ") + std::to_string(record));
        int row = -1;
        for (int r = 0; r < model->size(); ++r) {
            const int role = power ? CalibrationSetModel::PowerCorrectorIdRole : CalibrationSetModel::ReceiverCorrectorIdRole;
            if (model->get(r, role).toUuid() == id)
                row = r;
        }
        ASSERT_GE(row, 0);
        ASSERT_NO_FATAL_FAILURE(clickSaveToFile(set, row));
        const QString suffix = power ? QStringLiteral("pcor") : QStringLiteral("rcor");
        const QString saved = home.filePath(QStringLiteral("row%1.%2").arg(row).arg(suffix));
        choose(set, power ? "powerCorrectorSaveChooser" : "receiverCorrectorSaveChooser", saved);
        const QString expected = home.filePath(QStringLiteral("record%1.%2").arg(record).arg(suffix));
        if (power)
            manager->savePowerCorrector(expected, record);
        else
            receivers->saveReceiverCorrector(expected, record);
        QFile written(saved);
        QFile wanted(expected);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << saved.toStdString();
        ASSERT_TRUE(wanted.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), wanted.readAll());
    }
    set->close();
}

// "Save To File" of any row on a disk that fills up part-way: the old file stays as it was and
// the window's notification center says the file was not saved, and that the disk is full.
TEST_F(CorrectionWindows, CalibrationSetSavesThatCannotBeWrittenAreTold)
{
    // A corrector (an open normalization made over SCPI), a power and a receiver record.
    send("CALC1:PAR1:DEF S11;:SENS:SWE:POIN 11;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS");
    normalizeOnAnOpen();
    QMap<int, QList<PowerCorrectionPoint>> powerTables;
    powerTables.insert(0, {{1e9, 1.0}, {2e9, 1.5}, {3e9, 2.0}});
    ASSERT_FALSE(ratio()->powerCorrectionManager()
                     ->appendPowerCorrector(powerTables, CorrectionAxisType::FrequencyAxis, QStringLiteral("vna"),
                                            QStringLiteral("sensor"), false)
                     .isNull());
    QMap<int, ReceiverCorrectionTable> receiverTables;
    receiverTables.insert(0, ReceiverCorrectionTable{{1e9, 2e9}, {{1.1, 0.0}, {1.1, 0.1}}});
    ASSERT_FALSE(ratio()
                     ->receiverCorrectionManager()
                     ->appendReceiverCorrectorRecord(receiverTables, {}, CorrectionAxisType::FrequencyAxis, "vna",
                                                     "sensor", "receiver", false)
                     .isNull());

    QQuickWindow* set = openWindow("calibration_set_window", "calibrationSetWindow");
    ASSERT_NE(set, nullptr);
    CalibrationSetModel* model = ratio()->calibrationSetModel();
    ASSERT_TRUE(waitFor([&] { return model->size() == 3; })) << model->size();
    ASSERT_TRUE(waitFor([&] { return itemsIn(set, QStringLiteral("calibrationSetRowMenu")).size() == 3; }));
    notifications::NotificationCenter* center = plugin->notificationCenter();
    const QByteArray old = "the previous file\n";
    for (int row = 0; row < model->size(); ++row) {
        const int type = model->get(row, CalibrationSetModel::EntryTypeRole).toInt();
        const char* chooser = type == calibrationset::Power      ? "powerCorrectorSaveChooser"
                              : type == calibrationset::Receiver ? "receiverCorrectorSaveChooser"
                                                                 : "correctorSaveChooser";
        SCOPED_TRACE(chooser);
        const QString path = home.filePath(QStringLiteral("row%1.cor").arg(row));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        // Written whole with room on the disk; then over the old file with none.
        for (const bool room : {true, false}) {
            SCOPED_TRACE(room ? "room" : "full");
            ASSERT_NO_FATAL_FAILURE(clickSaveToFile(set, row));
            const QString target = room ? path + QStringLiteral(".whole") : path;
            {
                std::optional<dud::test::FileSizeLimit> full;
                if (!room) {
                    full.emplace(rlim_t(4));
                    ASSERT_TRUE(full->isSet());
                }
                choose(set, chooser, target);
            }
            if (room) {
                EXPECT_GT(QFileInfo(target).size(), 4);
                EXPECT_FALSE(center->contains(QStringLiteral("file-save-failed")));
                continue;
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), old);
            ASSERT_TRUE(center->contains(QStringLiteral("file-save-failed")));
            const QString message =
                center->notificationData(QStringLiteral("file-save-failed")).value(QStringLiteral("message")).toString();
            EXPECT_TRUE(message.contains(QStringLiteral("disk is full"))) << message.toStdString();
            EXPECT_TRUE(message.contains(QFileInfo(path).fileName())) << message.toStdString();
            center->remove(QStringLiteral("file-save-failed"));
        }
    }
    set->close();
}

// A Touchstone file whose network is a matched line of the delay, at the frequencies.
static void writeLine(const QString& path, const std::vector<double>& frequencies, double delay)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    out.setRealNumberPrecision(17);
    out << "# HZ S RI R 50\n";
    for (const double f : frequencies) {
        const std::complex<double> s21 = std::polar(1.0, -2.0 * std::numbers::pi * f * delay);
        out << f << " 0 0 " << s21.real() << ' ' << s21.imag() << ' ' << s21.real() << ' ' << s21.imag()
            << " 0 0\n";
    }
}

// The fixture simulator: a de-embedding network chosen in the window for port 1 shows over SCPI
// and removes the line's delay from S11 exactly as the de-embedding arithmetic does; the stage
// switches made over SCPI show in the window and the other way round; the Z-conversion page edits
// the same output impedances as the remote commands.
TEST_F(CorrectionWindows, FixtureSimulatorDeembedsAndConvertsLikeTheRemoteCommands)
{
    send("CALC1:PAR1:DEF S11;:SENS:SWE:POIN 11;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS");
    QQuickWindow* fixture = openWindow("fixture_simulator_window", "fixtureSimulationWindow");
    ASSERT_NE(fixture, nullptr);
    EXPECT_EQ(fixture->title(), QStringLiteral("Fixture Simulator"));

    const std::vector<double> f = frequencies();
    ASSERT_EQ(f.size(), 11u);
    const double delay = 0.1e-9;
    QTemporaryDir files;
    const QString line = files.filePath(QStringLiteral("line.s2p"));
    writeLine(line, f, delay);
    bench().connectDutEverywhere();
    const auto before = sweepTrace(1);

    clickIn(fixture, "deembeddingPageButton");
    QQuickItem* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = itemIn(fixture, QStringLiteral("deembeddingPage"))) != nullptr; }));
    QList<QQuickItem*> fileTexts;
    ASSERT_TRUE(waitFor([&] {
        fileTexts.clear();
        collect(page, QStringLiteral("fixtureFile"), fileTexts, true);
        return fileTexts.size() == 2;
    }));
    EXPECT_EQ(fileTexts[0]->property("text").toString(), QStringLiteral("Select touchstone file"));
    QList<QQuickItem*> ports;
    collect(page, QStringLiteral("fixturePort"), ports, true);
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0]->property("text").toString(), QStringLiteral("1"));
    // The text is as wide as its column: the user clicks its beginning.
    QTest::mouseClick(fixture, Qt::LeftButton, {},
                      fileTexts[0]->mapToScene(QPointF(10, fileTexts[0]->height() / 2)).toPoint());
    EXPECT_LT(fileTexts[0]->mapToScene(QPointF(0, 0)).x(), fixture->width())
        << " page at " << page->mapToScene(QPointF(0, 0)).x() << " width " << page->width() << " label width "
        << fileTexts[0]->width();
    QObject* chooser = nullptr;
    for (QObject* candidate : page->findChildren<QObject*>(QStringLiteral("fixtureFileChooser")))
        chooser = candidate;
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(waitFor([&] { return chooser->property("acceptedCallback").value<QJSValue>().isCallable(); }));
    QMetaObject::invokeMethod(chooser, "close");
    chooser->property("acceptedCallback").value<QJSValue>().call({QJSValue(line)});

    EmbedDeembedManager* deembedding = ratio()->deembeddingManager();
    ASSERT_TRUE(waitFor([&] { return deembedding->get(0, EmbedDeembedManager::UserFile).toString() == line; }));
    EXPECT_TRUE(waitFor([&] { return fileTexts[0]->property("text").toString() == line; }));
    // The port's switch and the stage's switch in the window, read back over SCPI.
    QList<QQuickItem*> portSwitches;
    collect(page, QStringLiteral("fixturePortSwitch"), portSwitches, true);
    ASSERT_EQ(portSwitches.size(), 2);
    if (ask("CALC:FSIM:SEND:DEEM:PORT1:STAT?") != "1")
        click(portSwitches[0]);
    EXPECT_TRUE(waitFor([&] { return ask("CALC:FSIM:SEND:DEEM:PORT1:STAT?") == "1"; }));
    QQuickItem* stage = nullptr;
    collect(page, QStringLiteral("stageSwitch"), fileTexts, true);
    stage = fileTexts.last();
    EXPECT_FALSE(stage->property("checked").toBool());
    click(stage);
    EXPECT_TRUE(waitFor([&] { return ask("CALC:FSIM:SEND:DEEM:STAT?") == "1"; }));
    keepPicture(fixture, QStringLiteral("fixture-simulator-window"));

    // De-embedding a matched line of delay t from port 1: S11 times exp(+j 4 pi f t).
    std::vector<std::complex<double>> after;
    ASSERT_TRUE(waitFor([&] {
        after = sweepTrace(1);
        if (after.size() != before.size())
            return false;
        double worst = 0.0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const std::complex<double> expected = before[i] * std::polar(1.0, 4.0 * std::numbers::pi * f[i] * delay);
            worst = std::max(worst, std::abs(after[i] - expected));
        }
        return worst < 1e-9;
    }));

    // Over SCPI off: the window's switch follows.
    send("CALC:FSIM:SEND:DEEM:STAT OFF");
    EXPECT_TRUE(waitFor([&] { return !stage->property("checked").toBool(); }));
    // The file's close button clears the port.
    QList<QQuickItem*> clear;
    collect(page, QStringLiteral("fixtureClearFile"), clear, true);
    ASSERT_FALSE(clear.isEmpty());
    click(clear.first());
    EXPECT_TRUE(waitFor([&] { return deembedding->get(0, EmbedDeembedManager::UserFile).toString().isEmpty(); }));

    // The Z-conversion page: its switch and the output impedances.
    clickIn(fixture, "zconversionPageButton");
    QQuickItem* conversion = nullptr;
    ASSERT_TRUE(waitFor([&] { return (conversion = itemIn(fixture, QStringLiteral("zconversionSwitch"))) != nullptr; }));
    send("CALC:FSIM:SEND:ZCON:PORT2:Z0:REAL 75");
    QList<QQuickItem*> reals;
    ASSERT_TRUE(waitFor([&] {
        reals = itemsIn(fixture, QStringLiteral("impedanceReal"));
        return reals.size() == 2 && std::abs(reals[1]->property("value").toDouble() - 75.0) < 1e-9;
    }));
    type(reals[0], QStringLiteral("60"));
    EXPECT_TRUE(waitFor([&] { return std::stod(ask("CALC:FSIM:SEND:ZCON:PORT1:Z0:REAL?")) == 60.0; }))
        << ask("CALC:FSIM:SEND:ZCON:PORT1:Z0:REAL?");
    click(conversion);
    EXPECT_TRUE(waitFor([&] { return ask("CALC:FSIM:SEND:ZCON:STAT?") == "1"; }));
    send("CALC:FSIM:SEND:ZCON:STAT OFF");
    EXPECT_TRUE(waitFor([&] { return !conversion->property("checked").toBool(); }));
    keepPicture(fixture, QStringLiteral("fixture-simulator-z-conversion"));
    closeRememberingGeometry(fixture, QStringLiteral("fixture_simulator_window"));
}

// The port extension: a delay typed in the window is the delay the remote command reads, and it
// makes the phase of an offset open on the bench flat; a loss set over SCPI shows in the window.
TEST_F(CorrectionWindows, PortExtensionFlattensAnOffsetOpen)
{
    send("CALC1:PAR1:DEF S11;:SENS:SWE:POIN 11;:SENS:FREQ:STAR 100e6;STOP 6e9;:TRIG:SOUR BUS");
    QQuickWindow* extension = openWindow("port_extension_settings_window", "portExtensionWindow");
    ASSERT_NE(extension, nullptr);
    EXPECT_EQ(extension->title(), QStringLiteral("Port Extension Settings"));
    const std::vector<double> f = frequencies();
    // An open behind 0.25 ns (one way).
    const double delay = 0.25e-9;
    bench().connectReflection(0, [delay](double frequency) {
        return std::polar(1.0, -4.0 * std::numbers::pi * frequency * delay);
    });
    // A sweep that was running when the open was put on the bench ends first; the next measures
    // the open at every point.
    sweepTrace(1);
    const auto before = sweepTrace(1);
    ASSERT_EQ(before.size(), f.size());

    QList<QQuickItem*> delays;
    ASSERT_TRUE(waitFor([&] { return (delays = itemsIn(extension, QStringLiteral("delayInput"))).size() == 2; }));
    send("SENS:CORR:EXT ON");
    type(delays[0], QStringLiteral("0.25 ns"));
    ASSERT_TRUE(waitFor([&] { return std::abs(std::stod(ask("SENS:CORR:EXT:PORT1:TIME?")) - delay) < 1e-18; }))
        << ask("SENS:CORR:EXT:PORT1:TIME?");
    std::vector<std::complex<double>> after;
    ASSERT_TRUE(waitFor([&] {
        after = sweepTrace(1);
        if (after.size() != before.size())
            return false;
        double worst = 0.0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const auto expected = before[i] * std::polar(1.0, 4.0 * std::numbers::pi * f[i] * delay);
            worst = std::max(worst, std::abs(after[i] - expected));
        }
        return worst < 1e-9;
    }));
    // The phase of the extended open no longer turns with frequency.
    double lowest = 1e9;
    double highest = -1e9;
    for (const auto& point : after) {
        lowest = std::min(lowest, std::arg(point));
        highest = std::max(highest, std::arg(point));
    }
    EXPECT_LT((highest - lowest) * 180.0 / std::numbers::pi, 5.0);
    keepPicture(extension, QStringLiteral("port-extension-window"));

    // Over SCPI: a loss mode and its loss show in the window's cells.
    send("SENS:CORR:EXT:PORT2:INCL1:STAT ON");
    send("SENS:CORR:EXT:PORT2:LOSS1 1.5");
    QList<QQuickItem*> losses;
    EXPECT_TRUE(waitFor([&] {
        losses = itemsIn(extension, QStringLiteral("loss1Input"));
        return losses.size() == 2 && std::abs(losses[1]->property("value").toDouble() - 1.5) < 1e-12 &&
               losses[1]->isEnabled() && !losses[0]->isEnabled();
    }));
    PortExtensionManager* manager = ratio()->portExtensionManager();
    EXPECT_EQ(manager->get(1, PortExtensionManager::LossCompensationMode).toInt(), 1);
    closeRememberingGeometry(extension, QStringLiteral("port_extension_settings_window"));
}

// Fixture → Port Extension → Setup...: every cell shows its value whole inside its own frame and
// column (no loss or frequency squashed to dots, no delay or loss-mode text spilling out), and the
// column titles stay within their columns.
TEST_F(CorrectionWindows, PortExtensionTableShowsEveryValueWholeInItsColumn)
{
    // Both losses in use on port 1, with values as long as they come.
    send("SENS:CORR:EXT:PORT1:INCL1:STAT ON;:SENS:CORR:EXT:PORT1:INCL2:STAT ON");
    send("SENS:CORR:EXT:PORT1:LOSS1 -12.345;:SENS:CORR:EXT:PORT1:LOSS2 -23.456");
    send("SENS:CORR:EXT:PORT1:FREQ1 8.5e9;:SENS:CORR:EXT:PORT1:FREQ2 12.25e9;:SENS:CORR:EXT:PORT1:LDC -0.125");
    send("SENS:CORR:EXT:PORT1:TIME 123.456e-12;:SENS:CORR:EXT:PORT2:TIME -1.5e-9");
    openMenu("fixtureMenuEntry", "portExtensionWindowButton");
    clickIn(window, "portExtensionWindowButton");
    QQuickWindow* extension = nullptr;
    ASSERT_TRUE(waitFor([&] { return (extension = shownWindow("portExtensionWindow")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(extension));
    QQuickItem* table = itemIn(extension, QStringLiteral("portExtensionTable"));
    ASSERT_NE(table, nullptr);
    auto* view = table->property("tableView").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->property("rows").toInt() == 2; }));
    ASSERT_TRUE(waitFor([&] {
        const QList<QQuickItem*> losses = itemsIn(extension, QStringLiteral("loss2Input"));
        return losses.size() == 2 && losses[0]->isEnabled();
    }));
    // However narrow the window opens (a screen smaller than it), no column is squashed.
    QVariant last;
    QMetaObject::invokeMethod(table, "columnWidth", Q_RETURN_ARG(QVariant, last), Q_ARG(QVariant, 7));
    EXPECT_GE(last.toDouble(), 100.0) << "the last column at a window width of " << extension->width();
    // At its own width every column is in view.
    extension->resize(extension->minimumWidth(), extension->height());
    ASSERT_TRUE(waitFor([&] { return extension->width() == extension->minimumWidth(); }));
    // The cells' texts laid out at that width.
    ASSERT_TRUE(dud::core::testing::nextFrame(extension));
    const auto sceneRect = [](QQuickItem* at) { return at->mapRectToScene(at->boundingRect()); };
    const auto inside = [](const QRectF& inner, const QRectF& outer) {
        return inner.left() >= outer.left() - 0.5 && inner.right() <= outer.right() + 0.5 &&
               inner.top() >= outer.top() - 0.5 && inner.bottom() <= outer.bottom() + 0.5;
    };
    // The shown texts below an item: Text, TextInput and TextEdit items with something to show.
    const std::function<void(QQuickItem*, QList<QQuickItem*>&)> texts = [&](QQuickItem* at, QList<QQuickItem*>& found) {
        if (!at->isVisible() || at->opacity() == 0)
            return;
        if (at->metaObject()->indexOfProperty("contentWidth") >= 0 && at->metaObject()->indexOfProperty("text") >= 0 &&
            !at->property("text").toString().isEmpty())
            found << at;
        for (QQuickItem* child : at->childItems())
            texts(child, found);
    };
    QStringList faults;
    const char* inputs[] = {nullptr, "delayInput", "lossModeInput", "loss1Input", "freq1Input",
                            "loss2Input", "freq2Input", "lossAtDcInput"};
    for (int column = 1; column < 8; ++column) {
        for (int row = 0; row < 2; ++row) {
            QQuickItem* cell = nullptr;
            QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cell),
                                      Q_ARG(QPoint, QPoint(column, row)));
            ASSERT_NE(cell, nullptr) << column << "," << row;
            QList<QQuickItem*> named;
            collect(cell, QString::fromLatin1(inputs[column]), named, true);
            ASSERT_EQ(named.size(), 1) << inputs[column];
            QQuickItem* input = named.first();
            const QRectF frame = sceneRect(input);
            const QString where = QStringLiteral("%1 of port %2").arg(QLatin1String(inputs[column])).arg(row + 1);
            if (!inside(frame, sceneRect(cell)))
                faults << where + QStringLiteral(": the box leaves its column");
            QList<QQuickItem*> shown;
            texts(input, shown);
            if (shown.isEmpty())
                faults << where + QStringLiteral(": no text shown");
            for (QQuickItem* text : shown) {
                const QString value = text->property("text").toString();
                const double needed = text->property("contentWidth").toDouble();
                const QRectF drawn = sceneRect(text);
                if (needed > text->width() + 0.5 || text->property("truncated").toBool())
                    faults << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(where, value).arg(needed).arg(text->width());
                if (!inside(drawn, frame))
                    faults << QStringLiteral("%1: \"%2\" spills out of its frame (%3,%4 %5x%6 in %7,%8 %9x%10)")
                                  .arg(where, value)
                                  .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                                  .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
                if (!value.contains(QRegularExpression(QStringLiteral("[0-9A-Za-z]"))))
                    faults << QStringLiteral("%1: shows \"%2\"").arg(where, value);
            }
        }
    }
    // The column titles within their columns.
    for (int column = 0; column < 8; ++column) {
        QQuickItem* title = itemIn(extension, QStringLiteral("headerLabel_%1").arg(column));
        QQuickItem* cell = nullptr;
        QMetaObject::invokeMethod(view, "itemAtCell", Q_RETURN_ARG(QQuickItem*, cell), Q_ARG(QPoint, QPoint(column, 0)));
        ASSERT_NE(title, nullptr) << column;
        ASSERT_NE(cell, nullptr) << column;
        const QRectF drawn = sceneRect(title);
        const QRectF lane = sceneRect(cell);
        if (drawn.left() < lane.left() - 0.5 || drawn.left() + title->property("contentWidth").toDouble() > lane.right() + 0.5 ||
            title->property("truncated").toBool())
            faults << QStringLiteral("title \"%1\" leaves its column").arg(title->property("text").toString());
    }
    keepPicture(extension, QStringLiteral("port-extension-setup"));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    closeRememberingGeometry(extension, QStringLiteral("port_extension_settings_window"));
}

// The "Cable Correction" group of the time-domain menu: a cable type chosen there reaches the
// channel's setting (its change signal carries the new name); the "Correction" switch can be used
// only while the active trace has data to correct.
TEST_F(CorrectionWindows, TimeDomainMenuSetsTheChannelsCableCorrection)
{
    openMenu("timeDomainMenuEntry", "cableCorrectionSwitch");
    Channel* channel = plugin->channelController()->activeChannel();
    ASSERT_NE(channel, nullptr);
    CableCorrectionSettings* cable = channel->cableCorrectionSettings();
    QQuickItem* combo = itemIn(window, QStringLiteral("cableTypeComboBox"));
    ASSERT_NE(combo, nullptr);
    QQuickItem* menu = itemIn(window, QStringLiteral("timeDomainMenu"));
    ASSERT_NE(menu, nullptr);
    auto* cables = qobject_cast<CableCorrectionsCollection*>(menu->property("cableModel").value<QObject*>());
    ASSERT_NE(cables, nullptr);
    ASSERT_GT(cables->size(), 2);
    const auto* record = cables->get(2, CableCorrectionsCollection::Cable).value<CableCorrection*>();
    ASSERT_NE(record, nullptr);
    QSignalSpy named(cable, &CableCorrectionSettings::typeNameChanged);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 2));
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named.first().first().toString(), record->typeName());
    EXPECT_EQ(cable->typeName(), record->typeName());
    EXPECT_DOUBLE_EQ(cable->frequency(), record->frequency());
    EXPECT_DOUBLE_EQ(cable->loss(), record->loss());
    EXPECT_DOUBLE_EQ(cable->velocityFactor(), record->velocityFactor());
    EXPECT_TRUE(waitFor([&] { return combo->property("displayText").toString() == record->typeName(); }));
    // The same request from another thread runs on the setting's thread.
    QFuture<void> renamed;
    std::thread other([&] { renamed = cable->requestSetTypeName(QStringLiteral("Bench cable")); });
    other.join();
    ASSERT_TRUE(waitFor([&] { return renamed.isFinished(); }));
    EXPECT_EQ(cable->typeName(), QStringLiteral("Bench cable"));
    ASSERT_EQ(named.size(), 2);
    EXPECT_EQ(named.last().first().toString(), QStringLiteral("Bench cable"));

    // The switch follows the active trace: without a trace there is nothing to correct.
    QQuickItem* correction = itemIn(window, QStringLiteral("cableCorrectionSwitch"));
    ASSERT_NE(correction, nullptr);
    EXPECT_TRUE(correction->isEnabled());
    TraceController* traces = channel->traceController();
    traces->removeTraces(0, channel->traces()->size());
    ASSERT_TRUE(waitFor([&] { return traces->activeTrace() == nullptr; }));
    EXPECT_TRUE(waitFor([&] { return !correction->isEnabled(); }));
    keepPicture(window, QStringLiteral("time-domain-menu-without-trace"));
    traces->addTrace();
    EXPECT_TRUE(waitFor([&] { return correction->isEnabled(); }));
}

// The cable library: the time-domain menu's settings button opens it on the twelve predefined
// cables, locked; a new cable is created in its editor with the values typed there, and the
// search keeps the cables whose type holds the word.
TEST_F(CorrectionWindows, CableLibraryOpensAddsAndSearches)
{
    openMenu("timeDomainMenuEntry", "cableSettingsButton");
    clickIn(window, "cableSettingsButton");
    QQuickWindow* cables = nullptr;
    ASSERT_TRUE(waitFor([&] { return (cables = shownWindow("cableCorrectionsWindow")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cables));
    cables->resize(900, 700); // every row in view

    EXPECT_EQ(cables->title(), QStringLiteral("Cable Correction"));
    QList<QQuickItem*> types;
    ASSERT_TRUE(waitFor([&] { return (types = itemsIn(cables, QStringLiteral("cableType"))).size() >= 12; }));
    EXPECT_EQ(types[0]->property("text").toString(), QStringLiteral("RG142"));
    EXPECT_EQ(itemsIn(cables, QStringLiteral("cableLock")).size(), types.size());
    keepPicture(cables, QStringLiteral("cable-corrections-window"));

    // A new cable through the editor.
    clickIn(cables, "newCable");
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitFor([&] { return (name = itemIn(cables, QStringLiteral("cableTypeField"))) != nullptr; }));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("New Cable"));
    click(name);
    QTest::keySequence(cables, QKeySequence::SelectAll);
    for (const QChar c : QStringLiteral("Bench"))
        QTest::keyClick(cables, c.toLatin1());
    type(itemIn(cables, QStringLiteral("cableVelocityField")), QStringLiteral("0.7"));
    type(itemIn(cables, QStringLiteral("cableFrequencyField")), QStringLiteral("2 GHz"));
    clickIn(cables, "acceptCable");
    CableCorrectionsCollection* model = plugin->findChild<CableCorrectionsCollection*>();
    if (!model)
        model = cables->property("cableModel").value<CableCorrectionsCollection*>();
    ASSERT_NE(model, nullptr);
    const int bench = model->indexForValueAndRole(QStringLiteral("Bench"), CableCorrectionsCollection::TypeName);
    ASSERT_GE(bench, 12);
    const auto* record = model->get(bench, CableCorrectionsCollection::Cable).value<CableCorrection*>();
    ASSERT_NE(record, nullptr);
    EXPECT_DOUBLE_EQ(record->velocityFactor(), 0.7);
    EXPECT_DOUBLE_EQ(record->frequency(), 2e9);
    EXPECT_EQ(record->predefined(), CableCorrection::No);

    // Saved to a file through its menu.
    // The channel's cable correction takes the record's values over SCPI as from the menu.
    EXPECT_DOUBLE_EQ(std::stod(ask("SENS:CORR:TRAN:TIME:RVEL 0.7;RVEL?")), 0.7);

    // The search keeps only the cables whose type holds the word.
    QQuickItem* search = itemIn(cables, QStringLiteral("cableSearch"));
    ASSERT_NE(search, nullptr);
    search->setProperty("text", QStringLiteral("rg17"));
    QAbstractItemModel* shownRows = cables->property("sortModel").value<QAbstractItemModel*>();
    ASSERT_NE(shownRows, nullptr);
    ASSERT_TRUE(waitFor([&] { return shownRows->rowCount() == 4; })) << shownRows->rowCount();
    ASSERT_TRUE(waitFor([&] { return cableRow(cables, QStringLiteral("RG174")) != nullptr; }));
    // The table lays out exactly those rows, at once, without a resize.
    ASSERT_TRUE(waitFor([&] {
        const QStringList shown = shownCableTypes(cables);
        return shown.size() == 4 && std::all_of(shown.cbegin(), shown.cend(), [](const QString& type) {
                   return type.contains(QStringLiteral("rg17"), Qt::CaseInsensitive);
               });
    })) << shownCableTypes(cables).join(QStringLiteral(", ")).toStdString();
    search->setProperty("text", QString());
    ASSERT_TRUE(waitFor([&] { return shownCableTypes(cables).size() == model->size(); }))
        << shownCableTypes(cables).join(QStringLiteral(", ")).toStdString();
    closeRememberingGeometry(cables, QStringLiteral("cable_corrections_window"));
}

// The cable library's row menu, opened by a right click on a row or by the "⋯" button of the row
// under the pointer: a user cable is edited, duplicated, saved to a file and deleted through it;
// a predefined cable offers neither "Edit" nor "Delete". Every predefined row shows the lock
// picture, and rows that come and go show at once, without a resize.
TEST_F(CorrectionWindows, CableLibraryRowMenuEditsDuplicatesSavesAndDeletes)
{
    openMenu("timeDomainMenuEntry", "cableSettingsButton");
    clickIn(window, "cableSettingsButton");
    QQuickWindow* cables = nullptr;
    ASSERT_TRUE(waitFor([&] { return (cables = shownWindow("cableCorrectionsWindow")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cables));
    cables->resize(900, 700); // every row in view
    ASSERT_TRUE(waitFor([&] { return itemsIn(cables, QStringLiteral("cableType")).size() >= 12; }));

    // Drawn as a picture (a lock glyph that the fonts lack draws as a box).
    QList<QQuickItem*> locks;
    ASSERT_TRUE(waitFor([&] {
        locks = shownCells(cables, "cableTable", 4, QStringLiteral("cableLock"));
        return locks.size() == 12 && !locks.contains(nullptr);
    })) << locks.size() << " lock cells, " << locks.count(nullptr) << " of them without the picture";
    for (QQuickItem* lock : locks) {
        EXPECT_EQ(lock->property("status").toInt(), 1); // ready
        EXPECT_TRUE(lock->property("source").toUrl().toString().endsWith(QStringLiteral("Lock.svg")));
        EXPECT_GT(lock->width(), 0);
    }

    // The lock and menu-button columns have no title (no role name in their header).
    const QStringList titles{QStringLiteral("Type"), QStringLiteral("Velocity Factor"), QStringLiteral("Loss"),
                             QStringLiteral("Frequency"), QString(), QString()};
    for (int column = 0; column < titles.size(); ++column) {
        QQuickItem* header = itemIn(cables, QStringLiteral("headerLabel_%1").arg(column));
        ASSERT_NE(header, nullptr) << column;
        EXPECT_EQ(header->property("text").toString(), titles[column]) << column;
    }

    auto* model = cables->property("cableModel").value<CableCorrectionsCollection*>();
    ASSERT_NE(model, nullptr);
    auto* manager = qobject_cast<CableCorrectionsManager*>(cables->property("cableCorrectionsManager").value<QObject*>());
    ASSERT_NE(manager, nullptr);
    const int predefined = model->size();
    CableCorrectionParameters bench;
    bench.typeName = QStringLiteral("Bench");
    bench.velocityFactor = 0.7;
    bench.frequency = 2e9;
    manager->createCableCorrection(bench);
    // The added row shows at once, at the window's size.
    ASSERT_TRUE(waitFor([&] { return cableRow(cables, QStringLiteral("Bench")) != nullptr; }));
    const QList<QQuickItem*> benchLocks = shownCells(cables, "cableTable", 4, QStringLiteral("cableLock"));
    ASSERT_EQ(benchLocks.size(), predefined + 1);
    EXPECT_FALSE(benchLocks.back()->isVisible()); // the user's cable is not locked

    // The row's menu shows once it has come in whole (it grows in).
    const auto menuShown = [&] {
        return waitFor([&] {
            QQuickItem* edit = itemIn(cables, QStringLiteral("editCable"));
            QObject* menu = edit ? edit->property("menu").value<QObject*>() : nullptr;
            return edit && edit->height() > 0 && menu && menu->property("opened").toBool();
        });
    };
    const auto menuClosed = [&] {
        return waitFor([&] { return itemIn(cables, QStringLiteral("editCable")) == nullptr; });
    };
    const auto rightClickRow = [&](const QString& type) {
        QQuickItem* row = cableRow(cables, type);
        ASSERT_NE(row, nullptr) << type.toStdString();
        click(row, Qt::RightButton);
    };

    // A predefined cable: its menu offers neither "Edit" nor "Delete".
    rightClickRow(QStringLiteral("RG142"));
    ASSERT_TRUE(menuShown());
    EXPECT_FALSE(menuItem(cables, "editCable")->isEnabled());
    EXPECT_FALSE(menuItem(cables, "deleteCable")->isEnabled());
    EXPECT_TRUE(menuItem(cables, "duplicateCable")->isEnabled());
    QTest::keyClick(cables, Qt::Key_Escape);
    ASSERT_TRUE(menuClosed());

    // "Duplicate" of the user cable: a second record with its values.
    rightClickRow(QStringLiteral("Bench"));
    ASSERT_TRUE(menuShown());
    EXPECT_TRUE(menuItem(cables, "editCable")->isEnabled());
    keepPicture(cables, QStringLiteral("cable-row-menu"));
    click(menuItem(cables, "duplicateCable"));
    ASSERT_TRUE(waitFor([&] { return model->size() == predefined + 2; })) << model->size();
    const auto* copy = model->get(predefined + 1, CableCorrectionsCollection::Cable).value<CableCorrection*>();
    ASSERT_NE(copy, nullptr);
    EXPECT_DOUBLE_EQ(copy->velocityFactor(), 0.7);
    EXPECT_DOUBLE_EQ(copy->frequency(), 2e9);
    ASSERT_TRUE(menuClosed());
    ASSERT_TRUE(waitFor([&] { return shownCableTypes(cables).count(copy->typeName()) ==
                                     (copy->typeName() == QStringLiteral("Bench") ? 2 : 1); }))
        << shownCableTypes(cables).join(QStringLiteral(", ")).toStdString();

    // "Edit" through the "⋯" button of the row under the pointer.
    QQuickItem* benchRow = cableRow(cables, QStringLiteral("Bench"));
    ASSERT_NE(benchRow, nullptr);
    const int benchIndex = model->indexForValueAndRole(QStringLiteral("Bench"), CableCorrectionsCollection::TypeName);
    const auto* record = model->get(benchIndex, CableCorrectionsCollection::Cable).value<CableCorrection*>();
    ASSERT_NE(record, nullptr);
    QTest::mouseMove(cables, benchRow->mapToScene(QPointF(benchRow->width() / 2, benchRow->height() / 2)).toPoint());
    QQuickItem* dots = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dots = itemIn(cables, QStringLiteral("cableRowMenu"))) != nullptr; }));
    click(dots);
    ASSERT_TRUE(menuShown());
    click(menuItem(cables, "editCable"));
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitFor([&] { return (name = itemIn(cables, QStringLiteral("cableTypeField"))) != nullptr; }));
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Bench"));
    type(itemIn(cables, QStringLiteral("cableVelocityField")), QStringLiteral("0.66"));
    clickIn(cables, "acceptCable");
    ASSERT_TRUE(waitFor([&] { return std::abs(record->velocityFactor() - 0.66) < 1e-12; })) << record->velocityFactor();
    EXPECT_EQ(record->predefined(), CableCorrection::No);
    ASSERT_TRUE(waitFor([&] { return itemIn(cables, QStringLiteral("cableTypeField")) == nullptr; })); // closed

    // "Save to File" writes the record where the chooser says.
    const QString path = home.filePath(QStringLiteral("bench.dat"));
    rightClickRow(QStringLiteral("Bench"));
    ASSERT_TRUE(menuShown());
    click(menuItem(cables, "saveCable"));
    choose(cables, "cableSaveChooser", path);
    EXPECT_TRUE(QFile::exists(path));
    // The chooser's dialog has gone and the window has its focus back.
    ASSERT_TRUE(waitFor([&] {
        QObject* chooser = cables->findChild<QObject*>(QStringLiteral("cableSaveChooser"));
        QObject* dialog = chooser ? chooser->property("dialog").value<QObject*>() : nullptr;
        return !dialog || !dialog->property("visible").toBool();
    }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(cables));
    // Its closing transition ends (a menu opened before that closes with it).
    ASSERT_TRUE(dud::core::testing::popupsAtRest(cables));

    // "Delete" asks first; the row goes at once.
    rightClickRow(QStringLiteral("Bench"));
    ASSERT_TRUE(menuShown());
    click(menuItem(cables, "deleteCable"));
    QObject* deleteDialog = cables->findChild<QObject*>(QStringLiteral("deleteCableDialog"));
    ASSERT_NE(deleteDialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return deleteDialog->property("opened").toBool(); }));
    QMetaObject::invokeMethod(deleteDialog, "accept");
    ASSERT_TRUE(waitFor([&] { return model->size() == predefined + 1; })) << model->size();
    EXPECT_EQ(model->indexForValueAndRole(QStringLiteral("Bench"), CableCorrectionsCollection::TypeName),
              copy->typeName() == QStringLiteral("Bench") ? predefined : -1);
    ASSERT_TRUE(waitFor([&] { return shownCableTypes(cables).count(QStringLiteral("Bench")) ==
                                     (copy->typeName() == QStringLiteral("Bench") ? 1 : 0); }))
        << shownCableTypes(cables).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(shownCableTypes(cables).size(), predefined + 1);
    cables->close();
}

} // namespace
