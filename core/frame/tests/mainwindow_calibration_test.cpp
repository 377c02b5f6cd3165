// The calibration windows of the core plug-in's main window on the simulated analyzer, offscreen:
// source power, external devices, ACM characterization, a one-port calibration with the simulation
// bench, and a USB analyzer unplugged and plugged back there; the window grabber's pace.

#include "calibrationsteps.h"
#include "mainwindow_fixture.h"

#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/connectortablemodels.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationstep.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channels/measurement.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/windowgrabber.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/charts/refreshpulse.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/traceviews/traceviewtests.h>
#include <dud/core/trigger/sweeptimer.h>
#include <dud/devices/devicemanager.h>
#include <quickwindow_support.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/simusb/simusbfunction.h>
#include <sdk/timescale.h>
#include <dud/framekeeper/framekeeper.h>

#include <file_size_limit.h>
#include <wait_until.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace dud::core;
using MainWindow = dud::core::testing::MainWindowFixture;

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
// folder, the failure is told as a full disk and the pictures stop; with room on the disk both come.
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
            // A full disk is told as one, with the picture's place.
            const QString message = failed.at(0).at(0).toString();
            EXPECT_TRUE(message.endsWith(QStringLiteral("window-1.png: the disk is full"))) << message.toStdString();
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

// The quick calibration windows, opened by the calibration menu's buttons, draw every character of
// their texts: each is one that the text's font, or a font of the system it falls back on, holds,
// so that none shows as an empty box; their information buttons show the icon at a size that reads.
TEST_F(MainWindow, QuickCalibrationWindowsDrawEveryCharacterOfTheirTexts)
{
    start(QStringLiteral("hb6382"));
    const struct
    {
        const char* button;
        const char* property;
    } windows[] = {
        {"acmWizard", "basicAcmCalibration"},
        {"kitWizard", "calibrationKeeper"},
        {"sourcePowerCalibrationButton", "basicPowerCalibration"},
        {"receiverCalibrationButton", "receiverPowerCalibration"},
    };
    const QStringList families = QFontDatabase::families();
    std::map<char32_t, bool> anyFontHolds;
    const auto drawable = [&](const QFont& font, char32_t character) {
        if (QFontMetrics(font).inFontUcs4(character))
            return true;
        const auto known = anyFontHolds.find(character);
        if (known != anyFontHolds.end())
            return known->second;
        const bool held = std::any_of(families.begin(), families.end(), [&](const QString& family) {
            return QRawFont::fromFont(QFont(family)).supportsCharacter(character);
        });
        anyFontHolds.emplace(character, held);
        return held;
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.button);
        openMenu("calibrationMenuEntry", QLatin1String(w.button));
        click(item(QLatin1String(w.button)));
        QQuickWindow* calibration = nullptr;
        ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith(w.property)) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
        int texts = 0;
        QStringList missing;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            const QVariant text = at->property("text");
            const QVariant font = at->property("font");
            if (text.typeId() == QMetaType::QString && font.canConvert<QFont>() && !text.toString().isEmpty()) {
                ++texts;
                for (const char32_t character : text.toString().toUcs4()) {
                    if (QChar::isPrint(character) && !QChar::isSpace(character) &&
                        !drawable(font.value<QFont>(), character))
                        missing << QStringLiteral("U+%1 in \"%2\" (%3)")
                                       .arg(quint32(character), 4, 16, QLatin1Char('0'))
                                       .arg(text.toString(), at->objectName());
                }
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(calibration->contentItem());
        EXPECT_GT(texts, 3) << "the window's texts were found";
        // An information button shows its icon at a size that reads as its sign, not as a dot.
        for (const char* name : {"openExternalDevices", "externalDevicesInfo", "externalDevicesSettings"}) {
            QQuickItem* button = findIn(calibration, QLatin1String(name));
            if (!button)
                continue;
            QList<QQuickItem*> images;
            const std::function<void(QQuickItem*)> collectImages = [&](QQuickItem* at) {
                if (at->isVisible() && at->property("sourceSize").isValid() && !at->property("source").toUrl().isEmpty())
                    images << at;
                for (QQuickItem* child : at->childItems())
                    collectImages(child);
            };
            collectImages(button);
            ASSERT_EQ(images.size(), 1) << name;
            EXPECT_GE(images.first()->width(), 16.0) << name;
            EXPECT_GE(images.first()->height(), 16.0) << name;
        }
        EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral("; ")).toStdString();
        calibration->close();
        ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }));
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
        ASSERT_NO_FATAL_FAILURE(chooseOnBenchPage(settings, 0, kind));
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

// The kit library opened from the calibration menu: each row's model, description, connector and
// manufacturer start where their headers do, in every row, also when the window is wider than the
// columns.
TEST_F(MainWindow, TheKitLibrarysRowsStandUnderTheirHeaders)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
    std::vector<QQuickItem*> headers;
    QList<QQuickItem*> rows;
    ASSERT_TRUE(waitFor([&] {
        headers.clear();
        rows.clear();
        for (int column = 0; column < 4; ++column)
            if (QQuickItem* header = findIn(kits, QStringLiteral("kitHeader%1").arg(column)))
                headers.push_back(header);
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName().startsWith(QLatin1String("kitRow_")) && at->isVisible() && at->height() > 0)
                rows << at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(kits->contentItem());
        return headers.size() == 4 && rows.size() >= 2 && dud::core::testing::standsStill(rows.last());
    }));
    ASSERT_GT(kits->width(), 120 + 180 + 114 + 180 + 40 + 191) << "wider than the columns";
    for (QQuickItem* row : rows) {
        SCOPED_TRACE(row->objectName().toStdString());
        auto* content = row->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        const QList<QQuickItem*> cells = content->childItems();
        ASSERT_GE(cells.size(), 4);
        for (int column = 0; column < 4; ++column) {
            const double header = headers[std::size_t(column)]->mapToScene(QPointF(0, 0)).x();
            const double cell = cells[column]->mapToScene(QPointF(0, 0)).x();
            EXPECT_NEAR(cell, header, 1.0)
                << headers[std::size_t(column)]->property("text").toString().toStdString() << ": "
                << cells[column]->property("text").toString().toStdString();
        }
    }
    dud::test::saveScreenshot(kits, "mainwindow", "kit-library");
    kits->close();
}

// Calibration → Edit Kits… → New Kit: the kit popup stands in the middle of the library's window,
// with one "Cancel" and one "Add" below its fields; its Cancel closes it and adds no kit.
TEST_F(MainWindow, TheNewKitPopupStandsInTheLibrarysMiddleWithOneCancel)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
    auto* library = kits->property("kitsLibrary").value<QObject*>();
    ASSERT_NE(library, nullptr);
    QObject* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNewKitPopup(kits, popup));
    // The buttons of its footer, by their texts.
    QStringList buttons;
    auto* footer = popup->property("footer").value<QQuickItem*>();
    ASSERT_NE(footer, nullptr);
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible())
            buttons << at->property("text").toString();
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(footer);
    buttons.sort();
    EXPECT_EQ(buttons.join(QStringLiteral(", ")).toStdString(), "Add, Cancel");
    // Where it stands in the window: in its middle, whole.
    auto* background = popup->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
    const QRectF shown(QPointF(0, 0), kits->contentItem()->size());
    EXPECT_TRUE(shown.contains(box));
    EXPECT_NEAR(box.center().x(), shown.center().x(), 1.0);
    EXPECT_NEAR(box.center().y(), shown.center().y(), 1.0);
    dud::test::saveScreenshot(kits, "mainwindow", "kit-library-new-kit");
    QQuickItem* cancel = nullptr;
    const std::function<void(QQuickItem*)> find = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->property("text").toString() == QLatin1String("Cancel"))
            cancel = at;
        for (QQuickItem* child : at->childItems())
            find(child);
    };
    find(footer);
    const int before = library->property("kits").value<QObject*>()->property("size").toInt();
    click(cancel);
    ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    EXPECT_EQ(library->property("kits").value<QObject*>()->property("size").toInt(), before);
    kits->close();
}

// A kit added in the library (New Kit → Add, a favourite) and given one standard (a double click on
// it, then "+": an open) is the one the kit calibration window (Calibration → Kit…) offers first; its
// error, that the kit does not fit the calibration, shows whole in the window, wrapped beside the
// Start button, which it leaves disabled.
TEST_F(MainWindow, TheKitCalibrationWindowShowsItsErrorWhole)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
    QObject* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(openNewKitPopup(kits, popup));
    click(findIn(kits, QStringLiteral("kitPopupConfirm")));
    ASSERT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }));
    ASSERT_NO_FATAL_FAILURE(openKit(kits, [](QObject* kit) {
        QObject* meta = kit->property("meta").value<QObject*>();
        return meta && meta->property("name").toString() == QLatin1String("New Kit");
    }));
    ASSERT_NO_FATAL_FAILURE(waitForKitPage(kits));
    click(findIn(kits, QStringLiteral("kitPageAdd")));
    ASSERT_TRUE(waitFor([&] { return findIn(kits, QStringLiteral("standardEditor")) != nullptr; }));
    kits->close();

    openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
    click(item(QStringLiteral("kitWizard")));
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("calibrationKeeper")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
    QQuickItem* error = nullptr;
    QQuickItem* startButton = nullptr;
    ASSERT_TRUE(waitFor([&] {
        error = findIn(calibration, QStringLiteral("errorStatus"));
        startButton = findIn(calibration, QStringLiteral("startCalibration"));
        return error && startButton && error->property("text").toString().startsWith(QLatin1String("Invalid configuration.")) &&
               dud::core::testing::standsStill(error);
    })) << (error ? error->property("text").toString().toStdString() : "no error line");
    EXPECT_FALSE(startButton->isEnabled());
    EXPECT_FALSE(error->property("truncated").toBool()) << error->property("text").toString().toStdString();
    const QRectF box = error->mapRectToScene(QRectF(0, 0, error->width(), error->height()));
    const QRectF drawn = error->mapRectToScene(
        QRectF(0, 0, error->property("contentWidth").toReal(), error->property("contentHeight").toReal()));
    EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn));
    EXPECT_TRUE(QRectF(QPointF(0, 0), calibration->contentItem()->size()).contains(box));
    const QRectF button = startButton->mapRectToScene(QRectF(0, 0, startButton->width(), startButton->height()));
    EXPECT_FALSE(box.intersects(button));
    dud::test::saveScreenshot(calibration, "mainwindow", "kit-calibration-error");
    calibration->close();
}

// Calibration → Edit Kits…, a double click on the first kit and a click on its "Open -M-": the
// standard editor shows each coefficient as the kit gives it ("49.433" of 49.433e-15 F), not the
// last binary digits of its division by the field's scale.
TEST_F(MainWindow, TheStandardEditorShowsTheCoefficientsAsTheKitGivesThem)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitLibrary(kits));
    ASSERT_NO_FATAL_FAILURE(openFirstKit(kits));
    ASSERT_NO_FATAL_FAILURE(waitForKitPage(kits));
    QQuickItem* name = findIn(kits, QStringLiteral("kitPageName"));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->property("text").toString(), QStringLiteral("85033D/E"));
    QQuickItem* open = nullptr;
    ASSERT_NO_FATAL_FAILURE(waitForRow(kits, QStringLiteral("kitPageStandards"), [](QQuickItem* at) {
        auto* standard = at->property("standardView").value<QObject*>();
        return standard && standard->property("name").toString() == QLatin1String("Open -M-");
    }, open));
    click(open);
    // Each field's text as the editor shows it.
    const auto fieldText = [&](const QString& label) {
        QQuickItem* field = nullptr;
        waitFor([&] {
            field = findIn(kits, QStringLiteral("field_") + label);
            return field && field->isVisible();
        }, 5000);
        return field ? field->property("text").toString() : QStringLiteral("<no field %1>").arg(label);
    };
    const std::pair<const char*, const char*> shown[] = {{"C0xe-15 F", "49.433"},
                                                        {"C1xe-27 F/Hz", "-310.13"},
                                                        {"C2xe-36 F/Hz2", "23.168"},
                                                        {"C3xe-45 F/Hz3", "-0.15966"},
                                                        {"Offset Delay", "2.9243e-11"},
                                                        {"Offset Z0", "50"}};
    for (const auto& [label, text] : shown)
        EXPECT_EQ(fieldText(QString::fromLatin1(label)).toStdString(), text) << label;
    dud::test::saveScreenshot(kits, "mainwindow", "kit-standard-coefficients");
    kits->close();
}

// The segmented switches of the calibration windows show what is chosen: the chosen button stands
// out from the switch's ground, lighter than every other one (enabled or not), as the window draws
// it, for each choice clicked in turn: the kit calibration window's port count (one and two ports
// of a two-port analyzer), the connectors library's media (waveguide, then coaxial again) and the
// kit classes' family (TRL, then SOLT again).
TEST_F(MainWindow, SegmentedSwitchesOfTheCalibrationWindowsShowTheirChoice)
{
    start(QStringLiteral("hb6382"));
    // The lightness of a button where no text is drawn: its left end, halfway down.
    const auto lightness = [](QQuickWindow* shown, const QImage& image, QQuickItem* button) {
        const QPointF at = button->mapToScene(QPointF(4, button->height() / 2)) * shown->devicePixelRatio();
        const QColor pixel = image.pixelColor(at.toPoint());
        return (pixel.red() + pixel.green() + pixel.blue()) / 3;
    };
    // Clicks buttons[chosen], waits for the model to take it, and compares the drawn buttons.
    const auto choose = [&](QQuickWindow* shown, const QString& name, const std::vector<QQuickItem*>& buttons,
                            std::size_t chosen, const std::function<bool()>& taken) {
        click(buttons[chosen]);
        ASSERT_TRUE(waitFor(taken));
        // The pointer away from the switch, so that no button shows its hover.
        QTest::mouseMove(shown, QPoint(shown->width() / 2, shown->height() - 4));
        ASSERT_TRUE(waitFor([&] {
            return std::none_of(buttons.begin(), buttons.end(),
                                [](QQuickItem* b) { return b->property("hovered").toBool(); });
        }));
        ASSERT_TRUE(dud::core::testing::nextFrame(shown));
        const QImage image = shown->grabWindow();
        ASSERT_FALSE(image.isNull());
        const int raised = lightness(shown, image, buttons[chosen]);
        for (std::size_t other = 0; other < buttons.size(); ++other) {
            if (other == chosen)
                continue;
            EXPECT_GE(raised - lightness(shown, image, buttons[other]), 12)
                << buttons[chosen]->property("text").toString().toStdString() << " chosen, against "
                << buttons[other]->property("text").toString().toStdString()
                << (buttons[other]->isEnabled() ? "" : " (not offered)");
        }
        dud::test::saveScreenshot(shown, "mainwindow",
                                  QStringLiteral("segments-%1-%2").arg(name).arg(chosen));
    };

    // The kit calibration window from the calibration menu.
    openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
    click(item(QStringLiteral("kitWizard")));
    QQuickWindow* calibration = nullptr;
    ASSERT_TRUE(waitFor([&] { return (calibration = shownWindowWith("calibrationKeeper")) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
    auto* keeper =
        qobject_cast<BasicCalibrationKeeper*>(calibration->property("calibrationKeeper").value<QObject*>());
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(waitFor([&] { return keeper->calibration() != nullptr; }));
    BasicCalibration* guided = keeper->calibration();
    std::vector<QQuickItem*> counts;
    ASSERT_TRUE(waitFor([&] {
        counts.clear();
        for (int n = 1; n <= 4; ++n)
            if (QQuickItem* found = findIn(calibration, QStringLiteral("portCount%1").arg(n));
                found && found->isVisible() && found->width() > 0)
                counts.push_back(found);
        return counts.size() == 4 && dud::core::testing::standsStill(counts.back());
    }));
    ASSERT_TRUE(counts[1]->isEnabled()) << "a two-port analyzer";
    for (int chosen : {2, 1}) {
        SCOPED_TRACE(chosen);
        ASSERT_NO_FATAL_FAILURE(
            choose(calibration, QStringLiteral("kit-calibration"), counts, std::size_t(chosen - 1),
                   [&] { return guided->portPresetModel()->selectedPortCount() == chosen; }));
    }
    calibration->close();

    // The connectors library from the calibration menu: coaxial connectors first.
    QQuickWindow* connectors = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConnectorsLibrary(connectors));
    QObject* media = connectors->property("media").value<QObject*>();
    ASSERT_NE(media, nullptr);
    std::vector<QQuickItem*> kinds;
    ASSERT_TRUE(waitFor([&] {
        kinds.clear();
        QQuickItem* row = findIn(connectors, QStringLiteral("mediaSwitch"));
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->inherits("QQuickAbstractButton") && at->isVisible() && at->width() > 0)
                kinds.push_back(at);
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (row)
            walk(row);
        return kinds.size() == 2 && dud::core::testing::standsStill(kinds.back());
    }));
    ASSERT_EQ(kinds[0]->property("text").toString(), QStringLiteral("Coaxial"));
    ASSERT_EQ(kinds[1]->property("text").toString(), QStringLiteral("Waveguide"));
    const QVariant coaxial = media->property("proxyMedia");
    ASSERT_NO_FATAL_FAILURE(choose(connectors, QStringLiteral("connectors"), kinds, 1,
                                   [&] { return media->property("proxyMedia") != coaxial; }));
    ASSERT_NO_FATAL_FAILURE(choose(connectors, QStringLiteral("connectors"), kinds, 0,
                                   [&] { return media->property("proxyMedia") == coaxial; }));
    connectors->close();

    // The classes of the kit library's first kit, opened by a double click on its row: SOLT
    // first, then TRL, then SOLT again.
    QQuickWindow* kits = nullptr;
    QObject* classes = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitClasses(kits, classes));
    std::vector<QQuickItem*> families(2, nullptr);
    ASSERT_TRUE(waitFor([&] {
        auto* content = classes->property("contentItem").value<QQuickItem*>();
        families = {nullptr, nullptr};
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (at->objectName() == QLatin1String("soltFamily"))
                families[0] = at;
            if (at->objectName() == QLatin1String("trlFamily"))
                families[1] = at;
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        if (content)
            walk(content);
        return families[0] && families[1] && dud::core::testing::standsStill(families[1]);
    }));
    const auto family = [&](bool trl) {
        return [&, trl] { return classes->property("trl").toBool() == trl; };
    };
    ASSERT_FALSE(classes->property("trl").toBool());
    ASSERT_NO_FATAL_FAILURE(choose(kits, QStringLiteral("kit-classes"), families, 1, family(true)));
    ASSERT_NO_FATAL_FAILURE(choose(kits, QStringLiteral("kit-classes"), families, 0, family(false)));
    kits->close();
}

// Where a text is drawn in the scene: its item's box, or as far as its lines reach beyond it.
QRectF drawnText(QQuickItem* text)
{
    const double width = std::max(text->width(), text->property("contentWidth").toReal());
    const double height = std::max(text->height(), text->property("contentHeight").toReal());
    return text->mapRectToScene(QRectF(0, 0, width, height));
}

// The visible texts under the item.
QList<QQuickItem*> textsIn(QQuickItem* under)
{
    QList<QQuickItem*> texts;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (!at->isVisible())
            return;
        if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty())
            texts << at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(under);
    return texts;
}

// Every text drawn at least `margin` from a window's left, right and top edges (its content `width` wide).
void expectTextsKeepMargin(const QList<QQuickItem*>& texts, double width, double margin)
{
    for (QQuickItem* text : texts) {
        const QRectF drawn = drawnText(text);
        const std::string name = text->property("text").toString().toStdString();
        EXPECT_GE(drawn.left(), margin - 0.5) << name;
        EXPECT_LE(drawn.right(), width - margin + 0.5) << name;
        EXPECT_GE(drawn.top(), margin - 0.5) << name;
    }
}

// The cards of a kit's classes hold their texts: each standard's type mark, name, definition,
// frequency range, offset delay ("… s" or "N/A") and handle lie inside its card and off every other
// card, in the SOLT family and in the TRL family, in the dialog opened from the calibration menu.
TEST_F(MainWindow, TheKitClassesCardsHoldTheirTexts)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    QObject* classes = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitClasses(kits, classes));
    for (const bool trl : {false, true}) {
        SCOPED_TRACE(trl ? "TRL" : "SOLT");
        if (trl) {
            click(findIn(kits, QStringLiteral("trlFamily")));
            ASSERT_TRUE(waitFor([&] { return classes->property("trl").toBool(); }));
        }
        QList<QQuickItem*> cards;
        ASSERT_TRUE(waitFor([&] {
            cards.clear();
            auto* content = classes->property("contentItem").value<QQuickItem*>();
            if (content)
                collect(content, QStringLiteral("standardCard"), cards);
            cards.removeIf([](QQuickItem* card) { return !card->isVisible() || card->height() <= 0; });
            return cards.size() >= 2 && std::all_of(cards.begin(), cards.end(), [trl](QQuickItem* card) {
                       return card->property("trl").toBool() == trl;
                   }) && dud::core::testing::standsStill(cards.last());
        }));
        ASSERT_TRUE(dud::core::testing::nextFrame(kits));
        int delays = 0;
        for (QQuickItem* card : cards) {
            const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            const QList<QQuickItem*> texts = textsIn(card);
            ASSERT_GE(texts.size(), 5) << "mark, name, definition, range, delay";
            for (QQuickItem* text : texts) {
                const QString shown = text->property("text").toString();
                if (shown.endsWith(QLatin1String(" s")) || shown == QLatin1String("N/A"))
                    ++delays;
                const QRectF drawn = drawnText(text);
                SCOPED_TRACE(shown.toStdString());
                EXPECT_TRUE(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn))
                    << "card " << box.top() << " to " << box.bottom() << ", text " << drawn.top() << " to "
                    << drawn.bottom();
                for (QQuickItem* other : cards) {
                    if (other == card)
                        continue;
                    const QRectF on =
                        drawn.intersected(other->mapRectToScene(QRectF(0, 0, other->width(), other->height())));
                    EXPECT_FALSE(on.width() > 0.5 && on.height() > 0.5)
                        << "over a card at " << other->mapToScene(QPointF(0, 0)).y();
                }
            }
        }
        EXPECT_EQ(delays, cards.size()) << "every card shows its delay";
        dud::test::saveScreenshot(kits, "mainwindow", QStringLiteral("kit-classes-cards-%1").arg(trl ? "trl" : "solt"));
    }
    kits->close();
}

// The connectors library opened from the calibration menu keeps the margins of the other windows
// of the calibration menu: its media switch stands 12 pixels below its top (the New Connector button
// beside it no nearer), the switch and the table 12 pixels off its left, the button and the table
// 12 pixels off its right and the table 12 pixels above its bottom, at the size it opens with and at its smallest; at the
// size it opens with, every text in it keeps those margins too.
TEST_F(MainWindow, TheConnectorsLibraryKeepsItsMargins)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* connectors = nullptr;
    ASSERT_NO_FATAL_FAILURE(openConnectorsLibrary(connectors));
    const QSize opened = connectors->size();
    for (const QSize size : {opened, connectors->minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        connectors->resize(size);
        QQuickItem* media = nullptr;
        QQuickItem* add = nullptr;
        QQuickItem* table = nullptr;
        ASSERT_TRUE(waitFor([&] {
            media = findIn(connectors, QStringLiteral("mediaSwitch"));
            add = findIn(connectors, QStringLiteral("newConnector"));
            table = findIn(connectors, QStringLiteral("connectorTable"));
            return media && add && table && connectors->contentItem()->size() == QSizeF(size) &&
                   dud::core::testing::standsStill(table);
        }));
        const double width = connectors->contentItem()->width();
        const double height = connectors->contentItem()->height();
        const auto place = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
        const QRectF switchPlace = place(media);
        const QRectF addPlace = place(add);
        const QRectF tablePlace = place(table);
        EXPECT_NEAR(switchPlace.left(), 12, 0.5) << "media switch, left";
        EXPECT_NEAR(switchPlace.top(), 12, 0.5) << "media switch, top";
        EXPECT_GE(addPlace.top(), 12 - 0.5) << "New Connector, top (centred beside the switch)";
        EXPECT_NEAR(width - addPlace.right(), 12, 0.5) << "New Connector, right";
        EXPECT_NEAR(tablePlace.left(), 12, 0.5) << "table, left";
        EXPECT_NEAR(width - tablePlace.right(), 12, 0.5) << "table, right";
        EXPECT_NEAR(height - tablePlace.bottom(), 12, 0.5) << "table, bottom";
        if (size != opened)
            continue;
        const QList<QQuickItem*> texts = textsIn(connectors->contentItem());
        ASSERT_GE(texts.size(), 10) << "the headers and the rows";
        expectTextsKeepMargin(texts, width, 12);
        dud::test::saveScreenshot(connectors, "mainwindow", "connectors-library-margins");
    }
    connectors->close();
}

// The kit library keeps the same margins, on its library page and on a kit's page, at the size it opens
// with and at its least.
TEST_F(MainWindow, TheKitLibraryKeepsItsMargins)
{
    start(QStringLiteral("hb6382"));
    QQuickWindow* kits = nullptr;
    QObject* classes = nullptr;
    ASSERT_NO_FATAL_FAILURE(openKitClasses(kits, classes));
    QMetaObject::invokeMethod(classes, "close");
    ASSERT_TRUE(waitFor([&] { return !classes->property("visible").toBool(); }));
    QObject* stack = kits->property("stack").value<QObject*>();
    ASSERT_NE(stack, nullptr);
    const auto place = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
    const QSize opened = kits->size();
    for (const bool kitPage : {true, false}) {
        if (!kitPage) {
            kits->resize(opened);
            QQuickItem* back = findIn(kits, QStringLiteral("kitPageBack"));
            ASSERT_NE(back, nullptr);
            ASSERT_TRUE(waitFor([&] { return dud::core::testing::standsStill(back, 1000); }));
            QTest::mouseClick(kits, Qt::LeftButton, {}, back->mapToScene(back->boundingRect().center()).toPoint());
            ASSERT_TRUE(waitFor([&] {
                return !stack->property("busy").toBool() && stack->property("depth").toInt() == 1;
            }));
        }
        for (const QSize size : {opened, kits->minimumSize()}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 x %3")
                             .arg(kitPage ? "kit page" : "library page")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            kits->resize(size);
            QQuickItem* page = nullptr;
            ASSERT_TRUE(waitFor([&] {
                page = stack->property("currentItem").value<QQuickItem*>();
                return page && kits->contentItem()->size() == QSizeF(size) && dud::core::testing::standsStill(page);
            }));
            const double width = kits->contentItem()->width();
            const double height = kits->contentItem()->height();
            const QRectF pagePlace = place(page);
            EXPECT_NEAR(pagePlace.left(), 12, 0.5) << "page, left";
            EXPECT_NEAR(pagePlace.top(), 12, 0.5) << "page, top";
            EXPECT_NEAR(width - pagePlace.right(), 12, 0.5) << "page, right";
            EXPECT_NEAR(height - pagePlace.bottom(), 12, 0.5) << "page, bottom";
            if (!kitPage) {
                QQuickItem* search = findIn(kits, QStringLiteral("kitSearch"));
                QQuickItem* add = findIn(kits, QStringLiteral("newKit"));
                ASSERT_TRUE(search && add);
                EXPECT_NEAR(place(search).left(), 12, 0.5) << "search, left";
                EXPECT_GE(place(search).top(), 12 - 0.5) << "search, top";
                EXPECT_NEAR(width - place(add).right(), 12, 0.5) << "New Kit, right";
            }
            if (size != opened)
                continue;
            const QList<QQuickItem*> texts = textsIn(page);
            ASSERT_GE(texts.size(), 4) << "the page's texts";
            expectTextsKeepMargin(texts, width, 12);
            dud::test::saveScreenshot(kits, "mainwindow", kitPage ? "kit-page-margins" : "kit-library-margins");
        }
    }
    kits->close();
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

// The simulation bench of a 16-port analyzer, whose port rows reach far below the window: the analyzers
// on the simulated USB bus show at once, each with its whole cable button inside the window, before any
// scrolling, at the window's size and at the screen's.
TEST_F(MainWindow, SimulationBenchShowsTheUsbAnalyzersAtOnce)
{
    start(QStringLiteral("lof3146_16"));
    ASSERT_EQ(plugin->deviceSelector()->selectedVna()->constraints().portsCount(), 16);
    dud::devices::DeviceManager* manager = plugin->deviceManager();
    ASSERT_TRUE(manager->plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), 1357));
    ASSERT_TRUE(manager->plugSimulatedUsbAnalyzer(QStringLiteral("hb6382"), 1358));

    QQuickWindow* settings = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSimulationBench(settings));
    QQuickItem* panel = findIn(settings, QStringLiteral("simulationPanel"));
    ASSERT_NE(panel, nullptr);
    QQuickItem* view = nullptr;
    for (QQuickItem* up = panel->parentItem(); up && !view; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            view = up;
    ASSERT_NE(view, nullptr);
    QQuickItem* lastPort = nullptr;
    ASSERT_TRUE(waitFor([&] { return (lastPort = findIn(settings, QStringLiteral("termination15"))) != nullptr; }));
    const auto inWindow = [&](QQuickItem* element) {
        const QRectF at = element->mapRectToScene(QRectF(0, 0, element->width(), element->height()));
        return QRectF(0, 0, settings->width(), settings->height()).contains(at);
    };
    for (const QSize size : {settings->size(), settings->screen()->availableSize()}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        settings->resize(size);
        ASSERT_TRUE(waitFor([&] { return settings->size() == size; }));
        ASSERT_TRUE(dud::core::testing::nextFrame(settings));
        EXPECT_EQ(view->property("contentY").toDouble(), 0.0);
        for (int row = 0; row < 2; ++row) {
            QQuickItem* cable = nullptr;
            ASSERT_TRUE(waitFor([&] {
                cable = findIn(settings, QStringLiteral("usbAnalyzerCable%1").arg(row));
                return cable && cable->isVisible() && cable->width() > 0;
            }));
            EXPECT_TRUE(inWindow(cable)) << "analyzer " << row << " below the fold, at "
                                         << cable->mapToScene(QPointF(0, 0)).y() << " of " << settings->height();
            EXPECT_GE(cable->width() + 0.5, cable->implicitWidth()) << "text cut";
        }
    }
    EXPECT_TRUE(dud::test::saveScreenshot(settings, QStringLiteral("mainwindow"), QStringLiteral("simulation-bench-16-ports")));
    settings->close();
}

// The settings window's simulation bench on a bench whose simulated USB bus holds a calibration module: the
// page lists that module under "Calibration modules" beside the bench's own two, with the analyzer ports its
// module ports are cabled to; no row reaches past the page's right edge, and every button shows its whole
// text. With ten analyzers on the bus the mouse wheel over the panel scrolls the page to its last row.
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
    // Ten analyzers on the simulated bus as well: with their rows the page holds more than the window.
    ASSERT_TRUE(plugin->deviceManager()->plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), 1357));
    for (int serial = 2001; serial <= 2009; ++serial)
        ASSERT_TRUE(plugin->deviceManager()->plugSimulatedUsbAnalyzer(QStringLiteral("hb3725"), serial));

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

    // The demo modules' rows (two ports and four), the USB module's, the USB analyzer's and the name of the
    // USB module beside the ports it drives lie within the page and the panel (none hidden inside it),
    // buttons whole.
    QStringList names{QStringLiteral("usbModule0"), QStringLiteral("usbModuleCabling0"),
                      QStringLiteral("usbAnalyzerCable0"), QStringLiteral("drivenBy0"), QStringLiteral("drivenBy1")};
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
        // Measured once laid out: shown at all, a row may still be placed in the next polish.
        ASSERT_TRUE(dud::core::testing::standsStill(element));
        const QPointF right = element->mapToItem(panel, QPointF(element->width(), 0));
        EXPECT_LE(right.x(), panel->width() + 0.5)
            << "right edge at " << right.x() << " of " << panel->width();
        EXPECT_GE(element->mapToItem(panel, QPointF(0, 0)).x(), -0.5);
        if (name.startsWith(QLatin1String("attach")) || name.startsWith(QLatin1String("detach")) ||
            name.startsWith(QLatin1String("usbAnalyzer"))) {
            EXPECT_GE(element->width() + 0.5, element->implicitWidth()) << "text cut";
        }
        const QPointF bottom = element->mapToItem(panel, QPointF(0, element->height()));
        EXPECT_LE(bottom.y(), panel->height() + 0.5) << "below the panel's bottom at " << panel->height();
    }
    // The panel as high as its rows, or as the page's room where that is more: its frame leaves no
    // empty room below it in the page's view.
    EXPECT_GE(panel->height() + 0.5, panel->implicitHeight());
    QQuickItem* view = nullptr;
    for (QQuickItem* up = panel->parentItem(); up && !view; up = up->parentItem())
        if (up->inherits("QQuickFlickable"))
            view = up;
    ASSERT_NE(view, nullptr);
    const double viewBottom = view->mapToScene(QPointF(0, view->height())).y();
    const double panelBottom = panel->mapToScene(QPointF(0, panel->height())).y();
    EXPECT_GE(panelBottom, viewBottom - 24) << "empty room under the panel";
    // Brought into view, the analyzer's button lies in the window.
    QQuickItem* cable = findIn(settings, QStringLiteral("usbAnalyzerCable0"));
    ASSERT_NE(cable, nullptr);
    dud::core::testing::bringIntoView(cable);
    ASSERT_TRUE(waitFor([&] {
        const QRectF at = cable->mapRectToScene(QRectF(0, 0, cable->width(), cable->height()));
        return QRectF(0, 0, settings->width(), settings->height()).contains(at);
    }));
    EXPECT_TRUE(dud::test::saveScreenshot(settings, QStringLiteral("mainwindow"), QStringLiteral("simulation-bench")));

    // The panel grows to its rows, and the mouse wheel over it scrolls the page (the panel does not
    // keep it for itself) until its last row, the USB module's cabling, shows.
    view->setProperty("contentY", 0);
    QQuickItem* last = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return findIn(settings, QStringLiteral("usbAnalyzerCable9")) != nullptr &&
               (last = findIn(settings, QStringLiteral("usbModuleCabling0"))) != nullptr;
    }));
    ASSERT_TRUE(waitFor([&] { return panel->height() + 0.5 >= panel->implicitHeight(); }));
    const auto lastInWindow = [&] {
        const QRectF at = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        return QRectF(0, 0, settings->width(), settings->height()).contains(at);
    };
    ASSERT_TRUE(dud::core::testing::nextFrame(settings));
    ASSERT_FALSE(lastInWindow()) << "the window holds every row";
    // The wheel turned a few notches at a time, each turn's scroll come to rest before the next, until
    // the row shows: how far a quick run of notches flicks the page depends on how fast its notches
    // come (on a busy machine a run of twenty moved it a third of the way).
    const QPointF over(panel->mapToScene(QPointF(panel->width() - 20, 0)).x(), settings->height() / 2.0);
    for (int turn = 0; turn < 20 && !lastInWindow(); ++turn) {
        for (int notch = 0; notch < 4; ++notch) {
            QWheelEvent wheel(over, settings->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(settings, &wheel);
        }
        ASSERT_TRUE(dud::core::testing::standsStill(last));
    }
    EXPECT_TRUE(lastInWindow()) << "the wheel over the panel leaves the last row below the window: contentY "
                                << view->property("contentY").toDouble() << " of "
                                << view->property("contentHeight").toDouble() << " in " << view->height();
    settings->close();
}


} // namespace
