// Calibrations the program refuses, worked in its main window as a user does on the README's bench
// (its own modules and sensors kept, noise on): the sweep's points typed into the stimulus footer,
// the calibration window opened from the calibration menu, its buttons clicked. A refusal is shown
// with its reason in the window, and nothing of the calibration is applied: the traces' labels keep
// no correction.
#include "calibrationsteps.h"
#include "sidemenus_fixture.h"

#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibrationworkflow/basiccalibration.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/externaldevices/powersensordeviceview.h>
#include <dud/core/power/basicpowercalibrationconfig.h>
#include <dud/core/power/powercalibrationkeeper.h>
#include <dud/core/powercorrection/powercorrectionmanager.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/powerselector.h>
#include <dud/devices/vnabase.h>

#include <QTemporaryDir>

namespace {

using namespace dud::core;

class CalibrationRefusals : public dud::core::testing::SideMenusWindow
{
protected:
    // Starts the program on the demo analyzer with the bench file `json` (keys it leaves out keep
    // the bench as it ships), the main window at a size that holds its footer whole.
    void startOnBench(const QByteArray& json)
    {
        ASSERT_TRUE(home.isValid());
        failOnProgramQmlWarnings = true;
        const QString error = openMainWindowOnBench(json, home.path(), QStringLiteral("hb6382"), {}, QSize(1600, 900));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        DeviceSelector* selector = plugin->deviceSelector();
        ASSERT_TRUE(waitFor([&] {
            const dud::devices::VnaBase* vna = selector->selectedVna();
            return selector->selectionFuture().isFinished() && vna &&
                   vna->connectionState() == dud::devices::VnaBase::Connected;
        }));
    }

    Channel* channel() const { return plugin->channelController()->activeChannel(); }
    RatioMeasurement* measurement() const { return channel()->ratioMeasurement(); }

    // The number box inside the footer's item of that name (the item itself when it is one).
    QQuickItem* footerField(const QString& name) const
    {
        QQuickItem* at = item(name);
        const std::function<QQuickItem*(QQuickItem*)> box = [&](QQuickItem* in) -> QQuickItem* {
            if (in->property("editMode").isValid() && in->isVisible())
                return in;
            for (QQuickItem* child : in->childItems()) {
                if (QQuickItem* found = box(child))
                    return found;
            }
            return nullptr;
        };
        return at ? box(at) : nullptr;
    }
    // Types the value into the footer's field and waits until the channel holds it.
    void typeInFooter(const QString& name, const QString& text, const std::function<bool()>& taken)
    {
        QQuickItem* field = nullptr;
        ASSERT_TRUE(waitFor([&] { return (field = footerField(name)) != nullptr && field->isEnabled(); }))
            << name.toStdString();
        ASSERT_NO_FATAL_FAILURE(type(field, text));
        ASSERT_TRUE(waitFor(taken)) << name.toStdString() << " " << text.toStdString() << " shows "
                                    << field->property("value").toString().toStdString();
    }
    // The sweep's points, typed into the footer's "Points" field.
    void setPoints(int points)
    {
        auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeInFooter(QStringLiteral("pointsInput"), QString::number(points),
                                             [&] { return stimulus->pointCount() == points; }));
    }
    // The source's level, typed into the footer's power field with its unit.
    void setPower(double dbm)
    {
        auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
        ASSERT_TRUE(stimulus && stimulus->power());
        ASSERT_NO_FATAL_FAILURE(typeInFooter(QStringLiteral("powerView"), QString::number(dbm) + QStringLiteral(" dBm"),
                                             [&] { return stimulus->power()->value() == dbm; }));
    }

    // The texts of the labels of the traces' corrections that the main window shows.
    QStringList shownCorrectionLabels() const
    {
        QStringList shown;
        for (const char* name : {"termCorrectorLabel", "powerCorrectionLabel", "receiverCorrectionLabel"}) {
            QList<QQuickItem*> found;
            collect(window->contentItem(), QLatin1String(name), found);
            for (QQuickItem* label : found)
                if (label->property("shown").toBool())
                    shown << label->property("text").toString();
        }
        return shown;
    }
    // Whether a visible item of the window shows the text whole.
    static bool showsText(QQuickWindow* in, const QString& text)
    {
        const std::function<bool(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return false;
            if (at->property("text").toString().contains(text) && !at->property("truncated").toBool())
                return true;
            for (QQuickItem* child : at->childItems())
                if (walk(child))
                    return true;
            return false;
        };
        return walk(in->contentItem());
    }

    // Starts the program on the bench with the USB power sensor behind its 6 dB pad on port 1; `keys` are
    // the sensor's further keys.
    void startWithUsbSensor(const QByteArray& keys)
    {
        ASSERT_NO_FATAL_FAILURE(startOnBench(R"({"speed": 0, "usb": [{"model": "power_sensor", "serial": 100001,)"
                                             R"( "ports": [0], "pad_loss": 6)" +
                                             keys + "}]}"));
    }
    // Opens the calibration window of the calibration menu's button; it takes the USB sensor on port 1
    // and names it.
    void openSensorCalibrationWindow(const char* button, const char* property, QQuickWindow*& shown)
    {
        openMenu("calibrationMenuEntry", QLatin1String(button));
        clickNamed(QLatin1String(button));
        ASSERT_TRUE(waitFor([&] { return (shown = dud::core::testing::shownWindowWith(property)) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("usedPowerSensor")).endsWith(QStringLiteral("#100001")); },
                            60000))
            << text(QStringLiteral("usedPowerSensor")).toStdString();
    }
    // Waits until the status text shows the first of the reasons, then checks that it holds every one
    // and that the window shows it whole.
    void expectToldWhole(QQuickWindow* in, const QString& name, const QStringList& reasons)
    {
        QQuickItem* status = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                status = item(name);
                return status && status->property("text").toString().contains(reasons.front());
            },
            120000))
            << (status ? status->property("text").toString().toStdString() : std::string("no status line"));
        const QString told = status->property("text").toString();
        for (const QString& reason : reasons)
            EXPECT_TRUE(told.contains(reason)) << reason.toStdString() << " in " << told.toStdString();
        EXPECT_FALSE(told.contains(QLatin1String("did not read the port"))) << told.toStdString();
        // The text on lines of the window: a status line holds it in its own label.
        QList<QQuickItem*> labels;
        collect(status, QStringLiteral("statusText"), labels);
        QQuickItem* label = labels.isEmpty() ? status : labels.first();
        EXPECT_TRUE(waitFor([&] { return !label->property("truncated").toBool(); })) << told.toStdString();
        const QRectF shown = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        EXPECT_TRUE(QRectF(0, 0, in->width(), in->height()).contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " in "
            << in->width() << "x" << in->height();
    }

    QTemporaryDir home;
};

// A one-port kit calibration of port 1 whose short, open and load all read the same load (the bench's
// port 1 cabled to a load), swept at 2 and at 3 points with the bench's noise on: too few points to judge
// the noise by, and Apply refuses as alike, with the reason in the window's error dialog; no correction is
// applied. On the bench that connects each standard asked for, the same 2-point calibration is applied.
TEST_F(CalibrationRefusals, StandardsAlikeAtFewPointsAreRefusedInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* bench;
        int points;
        bool refused;
    };
    const Case cases[] = {
        {"a load at port 1, 2 points", R"({"speed": 0, "ports": {"0": "load"}})", 2, true},
        {"a load at port 1, 3 points", R"({"speed": 0, "ports": {"0": "load"}})", 3, true},
        {"the standards connected, 2 points", R"({"speed": 0})", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnBench(c.bench));
        ASSERT_NO_FATAL_FAILURE(setPoints(c.points));
        EXPECT_EQ(shownCorrectionLabels(), QStringList());

        openMenu("calibrationMenuEntry", QStringLiteral("kitWizard"));
        clickNamed(QStringLiteral("kitWizard"));
        QQuickWindow* calibration = nullptr;
        ASSERT_TRUE(waitFor([&] {
            return (calibration = dud::core::testing::shownWindowWith("calibrationKeeper")) != nullptr;
        }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(calibration));
        auto* keeper =
            qobject_cast<BasicCalibrationKeeper*>(calibration->property("calibrationKeeper").value<QObject*>());
        ASSERT_NE(keeper, nullptr);
        ASSERT_TRUE(waitFor([&] { return keeper->calibration() != nullptr; }));
        BasicCalibration* guided = keeper->calibration();
        clickNamed(QStringLiteral("portCount1"));
        ASSERT_TRUE(waitFor([&] {
            return guided->portPresetModel()->selectedPortCount() == 1 &&
                   guided->errorStatus() == BasicCalibration::NoError;
        })) << guided->errorMessage().toStdString();
        clickNamed(QStringLiteral("startCalibration"));
        ASSERT_TRUE(waitFor([&] { return guided->currentCalibration() != nullptr; }));
        ICalibrationProcess* process = guided->currentCalibration();

        // Measure on the card of each step the window shows, until the process is ready.
        for (int guard = 0; guard < 8; ++guard) {
            QQuickItem* measure = nullptr;
            ICalibrationStep* step = nullptr;
            ASSERT_TRUE(dud::core::testing::waitForReadyOrAStepToMeasure(
                process, [&] { return items(QStringLiteral("measureStep")); }, measure, step))
                << "no step to measure at " << guard;
            if (!measure)
                break;
            click(measure);
            ASSERT_TRUE(waitFor([&] { return step->isMeasured() && !step->inProgress(); }))
                << "step " << guard;
        }
        ASSERT_TRUE(process->isReady());
        QQuickItem* apply = nullptr;
        ASSERT_TRUE(waitFor([&] { return (apply = item(QStringLiteral("applyCalibration"))) && apply->isEnabled(); }));
        click(apply);

        CorrectionManager* corrections = measurement()->correctionManager();
        if (c.refused) {
            QObject* failure = calibration->findChild<QObject*>(QStringLiteral("calibrationFailure"));
            ASSERT_NE(failure, nullptr);
            ASSERT_TRUE(waitFor([&] { return failure->property("visible").toBool(); }));
            const QString text = failure->property("text").toString();
            EXPECT_TRUE(text.startsWith(QLatin1String("Calibration failed: "))) << text.toStdString();
            for (const char* reason : {"measured alike", "Connect each standard before measuring it"})
                EXPECT_TRUE(text.contains(QLatin1String(reason))) << reason << " in " << text.toStdString();
            EXPECT_TRUE(waitFor([&] { return showsText(calibration, text); })) << "the dialog shows " << text.toStdString();
            EXPECT_TRUE(dud::core::testing::popupsAtRest(calibration));
            keepPicture(calibration, QStringLiteral("standards-alike-refused-%1-points").arg(c.points));
            EXPECT_TRUE(calibration->isVisible());
            EXPECT_TRUE(corrections->activeCorrectors().empty());
            EXPECT_EQ(shownCorrectionLabels(), QStringList());
            // OK closes the dialog; the window stays for another calibration.
            QList<QQuickItem*> ok;
            collect(calibration->contentItem(), QStringLiteral("acceptButton"), ok);
            ASSERT_EQ(ok.size(), 1);
            EXPECT_EQ(ok.first()->property("text").toString(), QStringLiteral("OK"));
            click(ok.first());
            EXPECT_TRUE(waitFor([&] { return !failure->property("visible").toBool(); }));
            EXPECT_TRUE(calibration->isVisible());
            calibration->close();
        } else {
            ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }));
            EXPECT_EQ(corrections->activeCorrectors().size(), 1u);
            EXPECT_TRUE(waitFor([&] { return shownCorrectionLabels() == QStringList{QStringLiteral("F1")}; }))
                << shownCorrectionLabels().join('|').toStdString();
        }
        stop();
    }
}

// A source-power calibration of port 1 from the calibration menu's "Source..." window, the USB power
// sensor behind its 6 dB pad on port 1, 3 points: refused with its told cause in the window's status
// line, shown whole, and no power corrector applied. At +12 dBm with the pad left out of the loss table
// the sensor reads the port right but the correction would ask the source beyond the top of its range
// (the text names the source's range and the pad, never a sensor that did not read); a sensor that
// answers garbage or nothing gives no reading (the text names the sensor).
TEST_F(CalibrationRefusals, SourcePowerCalibrationRefusalsAreToldInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* sensor; // the USB sensor's further keys
        double power;       // the source's level, dBm
        QStringList reasons;
    };
    const Case cases[] = {
        {"a pad the loss table leaves out at +12 dBm",
         "",
         12.0,
         {"The source of port 1 cannot bring it to 12.00 dBm", "the power sensor read", "outside its range of",
          "loss table does not hold"}},
        {"a sensor that answers garbage",
         R"(, "answers": "garbage")",
         -10.0,
         {"Measurement failed for port 1: the power sensor gave no reading", "Check the sensor"}},
        {"a sensor that answers nothing",
         R"(, "answers": "nothing")",
         -10.0,
         {"Measurement failed for port 1: the power sensor gave no reading", "Check the sensor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startWithUsbSensor(c.sensor));
        ASSERT_NO_FATAL_FAILURE(setPoints(3));
        ASSERT_NO_FATAL_FAILURE(setPower(c.power));
        QQuickWindow* source = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            openSensorCalibrationWindow("sourcePowerCalibrationButton", "basicPowerCalibration", source));
        QQuickItem* lossTable = nullptr;
        ASSERT_TRUE(waitFor([&] { return (lossTable = item(QStringLiteral("useLossTable"))) != nullptr; }));
        EXPECT_FALSE(lossTable->property("checked").toBool()) << "the pad is in no loss table";
        QQuickItem* calibrate = nullptr;
        ASSERT_TRUE(waitFor([&] { return (calibrate = item(QStringLiteral("calibrate"))) && calibrate->isEnabled(); }));
        click(calibrate);
        ASSERT_NO_FATAL_FAILURE(expectToldWhole(source, QStringLiteral("operationStatus"), c.reasons));
        // The run's progress has gone: the window is the user's again.
        QObject* progress = source->findChild<QObject*>(QStringLiteral("powerCalibrationProgress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(waitFor([&] { return !progress->property("visible").toBool(); }))
            << "opened " << progress->property("opened").toBool();
        EXPECT_TRUE(dud::core::testing::popupsAtRest(source));
        keepPicture(source, QStringLiteral("source-power-refused-") + QString::number(&c - cases));

        // Nothing applied: no corrector, no label; the window is back at its settings.
        EXPECT_TRUE(measurement()->powerCorrectionManager()->powerCorrectors().empty());
        EXPECT_EQ(item(QStringLiteral("apply")), nullptr);
        EXPECT_EQ(shownCorrectionLabels(), QStringList());
        source->close();
        stop();
    }
}

// The receiver calibration of the calibration menu's "Receiver..." window, with the USB power sensor on
// port 1 that answers garbage or nothing: the measurement of the reference receiver gets no reading,
// the window's status line tells it whole, naming the sensor, and no receiver corrector is applied.
TEST_F(CalibrationRefusals, ReceiverCalibrationWithoutASensorReadingIsToldInTheWindow)
{
    for (const char* answers : {"garbage", "nothing"}) {
        SCOPED_TRACE(answers);
        ASSERT_NO_FATAL_FAILURE(startWithUsbSensor(QByteArray(R"(, "answers": ")") + answers + '"'));
        ASSERT_NO_FATAL_FAILURE(setPoints(3));
        QQuickWindow* receiver = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            openSensorCalibrationWindow("receiverCalibrationButton", "receiverPowerCalibration", receiver));
        clickNamed(QStringLiteral("calibrate"));
        QQuickItem* measure = nullptr;
        ASSERT_TRUE(waitFor([&] { return (measure = item(QStringLiteral("measureStep"))) && measure->isEnabled(); }));
        click(measure);
        ASSERT_NO_FATAL_FAILURE(expectToldWhole(receiver, QStringLiteral("processStatus"),
                                                {QStringLiteral("the power sensor gave no reading"),
                                                 QStringLiteral("Check the sensor")}));
        EXPECT_TRUE(dud::core::testing::popupsAtRest(receiver));
        keepPicture(receiver, QStringLiteral("receiver-refused-") + QLatin1String(answers));
        EXPECT_EQ(measurement()->receiverCorrectionManager()->receiverCorrectorsCount(), 0);
        EXPECT_EQ(item(QStringLiteral("apply")), nullptr);
        EXPECT_EQ(shownCorrectionLabels(), QStringList());
        receiver->close();
        stop();
    }
}

} // namespace
