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
#include <dud/core/calibrationworkflow/calibrationtype.h>
#include <dud/core/calibrationworkflow/standardmeasure.h>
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

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

using namespace dud::core;

// A source level at which the zero offset of a sensor that is not zeroed weighs in its readings.
constexpr double kLowSourceDbm = -45.0;

class CalibrationRefusals : public dud::core::testing::SideMenusWindow
{
protected:
    // Clicks the item of that name once it shows enabled (within `limitMs`); where it does not, the failure
    // tells what the window's `status` line, if one is named, says.
    void clickOnceEnabled(const QString& name, int limitMs = 30000, const QString& status = {})
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = item(name)) && target->isEnabled(); }, limitMs))
            << name.toStdString() << (status.isEmpty() ? std::string() : ": " + text(status).toStdString());
        click(target);
    }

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

    // Starts the program on the bench with the USB power sensor 100001; `sensor` are its further keys
    // (", " and the first key's name first).
    void startOnUsbSensorBench(const QByteArray& sensor)
    {
        ASSERT_NO_FATAL_FAILURE(
            startOnBench(R"({"speed": 0, "usb": [{"model": "power_sensor", "serial": 100001)" + sensor + "}]}"));
    }
    // Starts the program on the bench with the USB power sensor behind its 6 dB pad on port 1; `keys` are
    // the sensor's further keys.
    void startWithUsbSensor(const QByteArray& keys)
    {
        ASSERT_NO_FATAL_FAILURE(startOnUsbSensorBench(R"(, "ports": [0], "pad_loss": 6)" + keys));
    }
    // Opens the window of the calibration menu's button.
    void openCalibrationWindow(const char* button, const char* property, QQuickWindow*& shown)
    {
        openMenu("calibrationMenuEntry", QLatin1String(button));
        clickNamed(QLatin1String(button));
        ASSERT_TRUE(waitFor([&] { return (shown = dud::core::testing::shownWindowWith(property)) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    }
    // Opens the kit calibration window from the calibration menu and picks how many ports it calibrates.
    void openKitCalibration(int portCount, QQuickWindow*& shown, BasicCalibration*& guided)
    {
        ASSERT_NO_FATAL_FAILURE(openCalibrationWindow("kitWizard", "calibrationKeeper", shown));
        auto* keeper =
            qobject_cast<BasicCalibrationKeeper*>(shown->property("calibrationKeeper").value<QObject*>());
        ASSERT_NE(keeper, nullptr);
        ASSERT_TRUE(waitFor([&] { return keeper->calibration() != nullptr; }));
        guided = keeper->calibration();
        clickNamed(QStringLiteral("portCount%1").arg(portCount));
        ASSERT_TRUE(waitFor([&] {
            return guided->portPresetModel()->selectedPortCount() == portCount &&
                   guided->errorStatus() == BasicCalibration::NoError;
        })) << guided->errorMessage().toStdString();
    }
    // After Apply, the kit calibration window's error dialog tells a refusal, shown whole, the window stays
    // open and nothing is applied: `text` is what it tells.
    void expectRefusalTold(QQuickWindow* calibration, QString& text)
    {
        QObject* failure = calibration->findChild<QObject*>(QStringLiteral("calibrationFailure"));
        ASSERT_NE(failure, nullptr);
        ASSERT_TRUE(waitFor([&] { return failure->property("visible").toBool(); }, 60000));
        text = failure->property("text").toString();
        EXPECT_TRUE(text.startsWith(QLatin1String("Calibration failed: "))) << text.toStdString();
        EXPECT_TRUE(waitFor([&] { return showsText(calibration, text); }))
            << "the dialog shows " << text.toStdString();
        EXPECT_TRUE(dud::core::testing::popupsAtRest(calibration));
        EXPECT_TRUE(calibration->isVisible());
        EXPECT_TRUE(measurement()->correctionManager()->activeCorrectors().empty());
        EXPECT_EQ(shownCorrectionLabels(), QStringList());
    }
    // Opens the calibration window of the calibration menu's button; it takes the USB sensor (found on the
    // port it calibrates, or chosen in the window's sensor list when `choose` names that list) and names it.
    void openSensorCalibrationWindow(const char* button, const char* property, QQuickWindow*& shown,
                                     const char* choose = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(openCalibrationWindow(button, property, shown));
        if (choose) {
            ASSERT_NO_FATAL_FAILURE(chooseSensor(QLatin1String(choose), QStringLiteral("100001")));
        }
        ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("usedPowerSensor")).endsWith(QStringLiteral("#100001")); },
                            60000))
            << text(QStringLiteral("usedPowerSensor")).toStdString();
    }
    // Chooses the sensor of the serial number in the window's sensor list, as a pick from the list does.
    void chooseSensor(const QString& comboName, const QString& serial)
    {
        QQuickItem* combo = nullptr;
        int index = -1;
        ASSERT_TRUE(waitFor(
            [&] {
                combo = item(comboName);
                const int count = combo ? combo->property("count").toInt() : 0;
                for (int i = 0; i < count && index < 0; ++i) {
                    QVariant value;
                    QMetaObject::invokeMethod(combo, "valueAt", Q_RETURN_ARG(QVariant, value), Q_ARG(int, i));
                    const QObject* sensor = value.value<QObject*>();
                    if (sensor && sensor->property("serialNumber").toString() == serial)
                        index = i;
                }
                return index >= 0;
            },
            60000))
            << comboName.toStdString() << " lists no sensor " << serial.toStdString();
        combo->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    }
    // Zeroes the sensor in use with the window's "Zeroing" button and waits until the status line says so.
    void zeroInTheWindow(const QString& statusName)
    {
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("zeroing")));
        ASSERT_TRUE(waitFor(
            [&] {
                QQuickItem* status = item(statusName);
                return status &&
                       status->property("text").toString() == QLatin1String("Zeroing completed successfully");
            },
            60000))
            << text(statusName).toStdString();
    }
    // The texts of the window that do not show whole: cut short, a row title narrower than its text, or
    // reaching past the window's right edge.
    static QStringList textsNotWhole(QQuickWindow* in)
    {
        QStringList faults;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            const QVariant shown = at->property("text");
            if (at->property("truncated").isValid() && shown.isValid() && !shown.toString().isEmpty()) {
                const QString text = shown.toString();
                const QRectF rect = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
                if (at->property("truncated").toBool())
                    faults << QStringLiteral("\"%1\" cut short").arg(text);
                else if (at->objectName() == QLatin1String("rowTitle") &&
                         at->width() + 0.5 < at->implicitWidth())
                    faults << QStringLiteral("title \"%1\" %2 wide for %3")
                                  .arg(text)
                                  .arg(at->width())
                                  .arg(at->implicitWidth());
                else if (rect.right() > in->width() + 0.5 || rect.left() < -0.5)
                    faults << QStringLiteral("\"%1\" from %2 to %3 in %4")
                                  .arg(text)
                                  .arg(rect.left())
                                  .arg(rect.right())
                                  .arg(in->width());
            }
            for (QQuickItem* child : at->childItems())
                walk(child);
        };
        walk(in->contentItem());
        return faults;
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
        QRectF shown;
        EXPECT_TRUE(waitFor(
            [&] {
                shown = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
                return QRectF(0, 0, in->width(), in->height()).contains(shown);
            },
            5000))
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

        QQuickWindow* calibration = nullptr;
        BasicCalibration* guided = nullptr;
        ASSERT_NO_FATAL_FAILURE(openKitCalibration(1, calibration, guided));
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
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("applyCalibration")));

        CorrectionManager* corrections = measurement()->correctionManager();
        if (c.refused) {
            QString text;
            ASSERT_NO_FATAL_FAILURE(expectRefusalTold(calibration, text));
            for (const char* reason : {"measured alike", "Connect each standard before measuring it"})
                EXPECT_TRUE(text.contains(QLatin1String(reason))) << reason << " in " << text.toStdString();
            keepPicture(calibration, QStringLiteral("standards-alike-refused-%1-points").arg(c.points));
            QObject* failure = calibration->findChild<QObject*>(QStringLiteral("calibrationFailure"));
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

// A two-port full calibration of ports 1 and 2 on the bench as it ships (noise on), its thru measured
// as the unknown thru (the card picked on the thru's step), the band typed into the stimulus footer.
// The ports' connectors are coaxial, so the thru is told its kind of line; yet over a band of 10 kHz at
// 1 GHz (11 points, or 3) its phase cannot tell its transmission from its negative (the noise moves the
// intercept of its line by far more than half a turn): Apply refuses, the window's error dialog tells
// the whole reason with what would tell the sign, and no correction is applied. The same calibration
// over 1 to 3 GHz at 11 points, or 100 MHz to 3 GHz at 51, tells the sign and is applied.
TEST_F(CalibrationRefusals, UnknownThruWhoseSignTheSweepCannotTellIsRefusedInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* start;
        const char* stop;
        double startHz, stopHz;
        int points;
        bool refused;
    };
    const Case cases[] = {
        {"10 kHz at 1 GHz, 11 points", "1 GHz", "1.00001 GHz", 1e9, 1.00001e9, 11, true},
        {"10 kHz at 1 GHz, 3 points", "1 GHz", "1.00001 GHz", 1e9, 1.00001e9, 3, true},
        {"1 to 3 GHz, 11 points", "1 GHz", "3 GHz", 1e9, 3e9, 11, false},
        {"100 MHz to 3 GHz, 51 points", "100 MHz", "3 GHz", 100e6, 3e9, 51, false},
    };
    const QString reason = QStringLiteral(
        "The unknown thru's transmission cannot be told from its negative over this sweep: start the sweep at "
        "a lower frequency, or set the ports' connector types (coaxial or waveguide) where they are not set");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnBench(R"({"speed": 0})"));
        ASSERT_NO_FATAL_FAILURE(setPoints(c.points));
        auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(channel()->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            typeInFooter(QStringLiteral("startOrCenterInput"), QLatin1String(c.start),
                         [&] { return std::abs(stimulus->startFrequency() - c.startHz) < 0.5; }));
        ASSERT_NO_FATAL_FAILURE(typeInFooter(QStringLiteral("stopOrSpanInput"), QLatin1String(c.stop), [&] {
            return std::abs(stimulus->stopFrequency() - c.stopHz) < 0.5;
        }));
        EXPECT_EQ(shownCorrectionLabels(), QStringList());

        QQuickWindow* calibration = nullptr;
        BasicCalibration* guided = nullptr;
        ASSERT_NO_FATAL_FAILURE(openKitCalibration(2, calibration, guided));
        ASSERT_EQ(guided->calibrationType(), CalibrationType::FullNPort);
        clickNamed(QStringLiteral("startCalibration"));
        ASSERT_TRUE(waitFor([&] { return guided->currentCalibration() != nullptr; }));
        ICalibrationProcess* process = guided->currentCalibration();

        // Measure on the card of each step the window shows, until the process is ready; on the thru's
        // step the unknown thru's card is picked first.
        bool unknownThruMeasured = false;
        for (int guard = 0; guard < 16; ++guard) {
            QQuickItem* measure = nullptr;
            ICalibrationStep* step = nullptr;
            ASSERT_TRUE(dud::core::testing::waitForReadyOrAStepToMeasure(
                process, [&] { return items(QStringLiteral("measureStep")); }, measure, step))
                << "no step to measure at " << guard;
            if (!measure)
                break;
            if (step->classType() == dud::calibration::ClassType::Thru) {
                QQuickItem* card = nullptr;
                ASSERT_TRUE(waitFor([&] {
                    for (QQuickItem* shown : items(QStringLiteral("standard_Unknown-Thru")))
                        if (shown->isVisible())
                            card = shown;
                    return card != nullptr;
                })) << "no unknown thru's card";
                click(card);
                ASSERT_TRUE(waitFor([&] {
                    const IStandardMeasureStep* active = step->steps()->activeStep();
                    return active && active->name() == QLatin1String("Unknown-Thru");
                }));
                unknownThruMeasured = true;
            }
            click(measure);
            ASSERT_TRUE(waitFor([&] { return step->isMeasured() && !step->inProgress(); }, 60000))
                << "step " << guard;
        }
        ASSERT_TRUE(unknownThruMeasured);
        ASSERT_TRUE(process->isReady());
        // The ports' connectors are coaxial: the thru is told its kind of line.
        const auto* base = dynamic_cast<const CalibrationProcessBase*>(process);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->dataPool().unknownThruMedium(0, 1), dud::calibration::ThruMedium::coaxial());
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("applyCalibration")));

        CorrectionManager* corrections = measurement()->correctionManager();
        if (c.refused) {
            QString text;
            ASSERT_NO_FATAL_FAILURE(expectRefusalTold(calibration, text));
            EXPECT_EQ(text, QStringLiteral("Calibration failed: ") + reason);
            keepPicture(calibration, QStringLiteral("unknown-thru-sign-refused"));
            calibration->close();
        } else {
            ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }, 60000));
            EXPECT_EQ(corrections->activeCorrectors().size(), 1u);
            EXPECT_TRUE(waitFor([&] { return !shownCorrectionLabels().isEmpty(); }));
        }
        stop();
    }
}

// The refusals of a kit calibration that the window tells, each worked from the calibration menu as a
// user does: a standard left unmeasured keeps Apply off (nothing to refuse yet, nothing applied); an
// open-short normalization whose open and short both read the bench's load at port 1 is refused as
// alike (its tracking would be the noise), while the same normalization with each standard connected is
// applied. A refusal is shown with its reason in the window's error dialog, whole, and no correction is
// applied.
TEST_F(CalibrationRefusals, KitCalibrationRefusalsAreToldInTheWindow)
{
    enum class Outcome
    {
        Applied,
        Refused,
        ApplyOff,
    };
    struct Case
    {
        const char* name;
        const char* bench;
        int points;
        int portCount;
        int type; // the calibration type chosen in the window; -1 keeps the one it offers
        bool leaveLastUnmeasured;
        Outcome outcome;
        QStringList reasons;
    };
    // clang-format off
    const Case cases[] = {
        {"the load left unmeasured", R"({"speed": 0})", 11, 1, -1, true, Outcome::ApplyOff, {}},
        {"open and short on a load at port 1", R"({"speed": 0, "ports": {"0": "load"}})", 11, 1,
         int(CalibrationType::ResponseOpenShort), false, Outcome::Refused,
         {QStringLiteral("measured alike"), QStringLiteral("Connect each standard before measuring it")}},
        {"open and short connected", R"({"speed": 0})", 11, 1, int(CalibrationType::ResponseOpenShort), false,
         Outcome::Applied, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnBench(c.bench));
        ASSERT_NO_FATAL_FAILURE(setPoints(c.points));
        EXPECT_EQ(shownCorrectionLabels(), QStringList());

        QQuickWindow* calibration = nullptr;
        BasicCalibration* guided = nullptr;
        ASSERT_NO_FATAL_FAILURE(openKitCalibration(c.portCount, calibration, guided));
        if (c.type >= 0) {
            // The type picked from the window's "Calibration Type" list.
            QQuickItem* choice = nullptr;
            int row = -1;
            ASSERT_TRUE(waitFor([&] {
                choice = item(QStringLiteral("typeChoice"));
                const int count = choice ? choice->property("count").toInt() : 0;
                for (int i = 0; i < count && row < 0; ++i) {
                    QVariant value;
                    QMetaObject::invokeMethod(choice, "valueAt", Q_RETURN_ARG(QVariant, value),
                                              Q_ARG(int, i));
                    if (value.toInt() == c.type)
                        row = i;
                }
                return row >= 0;
            })) << "no type "
                << c.type << " in the list";
            choice->setProperty("currentIndex", row);
            QMetaObject::invokeMethod(choice, "activated", Q_ARG(int, row));
            ASSERT_TRUE(waitFor([&] { return int(guided->calibrationType()) == c.type; }));
        }
        clickNamed(QStringLiteral("startCalibration"));
        ASSERT_TRUE(waitFor([&] { return guided->currentCalibration() != nullptr; }));
        ICalibrationProcess* process = guided->currentCalibration();

        // Measure on the card of each step the window shows, until the process is ready (or only the
        // step left out waits).
        const int steps = process->steps()->rowCount();
        int measured = 0;
        for (int guard = 0; guard < 16; ++guard) {
            QQuickItem* measure = nullptr;
            ICalibrationStep* step = nullptr;
            ASSERT_TRUE(dud::core::testing::waitForReadyOrAStepToMeasure(
                process, [&] { return items(QStringLiteral("measureStep")); }, measure, step))
                << "no step to measure at " << guard;
            if (!measure || (c.leaveLastUnmeasured && measured == steps - 1))
                break;
            click(measure);
            ASSERT_TRUE(waitFor([&] { return step->isMeasured() && !step->inProgress(); }, 60000))
                << "step " << guard;
            ++measured;
        }
        QQuickItem* apply = nullptr;
        ASSERT_TRUE(waitFor([&] { return (apply = item(QStringLiteral("applyCalibration"))) != nullptr; }));
        CorrectionManager* corrections = measurement()->correctionManager();
        if (c.outcome == Outcome::ApplyOff) {
            EXPECT_EQ(measured, steps - 1);
            EXPECT_FALSE(process->isReady());
            EXPECT_FALSE(apply->isEnabled());
            click(apply);
            EXPECT_TRUE(calibration->isVisible());
            EXPECT_TRUE(corrections->activeCorrectors().empty());
            EXPECT_EQ(shownCorrectionLabels(), QStringList());
            calibration->close();
            stop();
            continue;
        }
        ASSERT_TRUE(process->isReady());
        ASSERT_TRUE(waitFor([&] { return apply->isEnabled(); }));
        click(apply);
        if (c.outcome == Outcome::Refused) {
            QString text;
            ASSERT_NO_FATAL_FAILURE(expectRefusalTold(calibration, text));
            for (const QString& reason : c.reasons)
                EXPECT_TRUE(text.contains(reason)) << reason.toStdString() << " in " << text.toStdString();
            calibration->close();
        } else {
            ASSERT_TRUE(waitFor([&] { return !calibration->isVisible(); }));
            EXPECT_EQ(corrections->activeCorrectors().size(), 1u);
            EXPECT_TRUE(waitFor([&] { return !shownCorrectionLabels().isEmpty(); }));
        }
        stop();
    }
}

// A source-power calibration of port 1 from the calibration menu's "Source..." window, the USB power
// sensor behind its 6 dB pad on port 1, 3 points: refused with its told cause in the window's status
// line, shown whole, and no power corrector applied. At +12 dBm with the pad left out of the loss table
// the sensor reads the port right but the correction would ask the source beyond the top of its range
// (the text names the source's range and the pad, never a sensor that did not read); at -50 dBm with a loss
// table of 20 dB, more than the pad, and the sensor zeroed, it would ask the source below the bottom of its range
// (the text names the loss the table holds, never the sensor's zero offset); a sensor that answers garbage or
// nothing gives no reading (the text names the sensor).
TEST_F(CalibrationRefusals, SourcePowerCalibrationRefusalsAreToldInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* sensor; // the USB sensor's further keys
        double power;       // the source's level, dBm
        double tableLossDb; // the loss table's, used when not 0
        QStringList reasons;
        QStringList untrue; // what the text must not say
    };
    const Case cases[] = {
        {"a pad the loss table leaves out at +12 dBm",
         "",
         12.0,
         0.0,
         {"The source of port 1 cannot bring it to 12.00 dBm", "the power sensor read", "outside its range of",
          "loss table does not hold"},
         {}},
        {"a loss table holding 20 dB, more than the pad, at -50 dBm with the sensor zeroed",
         "",
         -50.0,
         20.0,
         {"The source of port 1 cannot bring it to -50.00 dBm", "the power sensor read", "outside its range of",
          "a loss in the loss table that is not between the port and the sensor"},
         {"zero offset", "did not read the port", "does not hold"}},
        {"a sensor that answers garbage",
         R"(, "answers": "garbage")",
         -10.0,
         0.0,
         {"Measurement failed for port 1: the power sensor gave no reading", "Check the sensor"},
         {}},
        {"a sensor that answers nothing",
         R"(, "answers": "nothing")",
         -10.0,
         0.0,
         {"Measurement failed for port 1: the power sensor gave no reading", "Check the sensor"},
         {}},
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
        BasicPowerCalibrationConfig* config = plugin->powerCalibrationKeeper()->configuration();
        if (c.tableLossDb != 0.0) {
            config->lossCompensations()->setEntries({{1e8, c.tableLossDb}, {9e9, c.tableLossDb}});
            click(lossTable);
            ASSERT_TRUE(waitFor([&] { return config->lossCompensationEnabled(); }));
            ASSERT_NO_FATAL_FAILURE(zeroInTheWindow(QStringLiteral("operationStatus")));
        }
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("calibrate")));
        ASSERT_NO_FATAL_FAILURE(expectToldWhole(source, QStringLiteral("operationStatus"), c.reasons));
        for (const QString& untrue : c.untrue)
            EXPECT_FALSE(text(QStringLiteral("operationStatus")).contains(untrue))
                << untrue.toStdString() << " in " << text(QStringLiteral("operationStatus")).toStdString();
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
        config->setLossCompensationEnabled(false);
        config->lossCompensations()->setEntries({});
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
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("measureStep")));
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

// The calibration windows of the calibration menu at the size they open at, the USB sensor on port 1 found
// and named beside its list: every row title and every other text shows whole within the window (a title is
// never cut to make room for the sensor's name).
TEST_F(CalibrationRefusals, CalibrationWindowsShowEveryTitleWholeWithTheSensorNamed)
{
    struct Window
    {
        const char* button;
        const char* property;
        bool namesSensor;
    };
    const Window windows[] = {
        {"receiverCalibrationButton", "receiverPowerCalibration", true},
        {"sourcePowerCalibrationButton", "basicPowerCalibration", true},
        {"acmWizard", "basicAcmCalibration", false},
    };
    ASSERT_NO_FATAL_FAILURE(startWithUsbSensor(""));
    for (const Window& w : windows) {
        SCOPED_TRACE(w.button);
        QQuickWindow* shown = nullptr;
        if (w.namesSensor) {
            ASSERT_NO_FATAL_FAILURE(openSensorCalibrationWindow(w.button, w.property, shown));
        } else {
            ASSERT_NO_FATAL_FAILURE(openCalibrationWindow(w.button, w.property, shown));
        }
        if (w.namesSensor) {
            QQuickItem* used = item(QStringLiteral("usedPowerSensor"));
            ASSERT_NE(used, nullptr);
            EXPECT_TRUE(used->isVisible());
        }
        QStringList titles;
        QList<QQuickItem*> found;
        collect(shown->contentItem(), QStringLiteral("rowTitle"), found);
        for (QQuickItem* title : found)
            if (title->isVisible() && !title->property("text").toString().isEmpty())
                titles << title->property("text").toString();
        if (QLatin1String(w.button) == QLatin1String("receiverCalibrationButton")) {
            EXPECT_TRUE(titles.contains(QStringLiteral("Power Sensor"))) << titles.join('|').toStdString();
        }
        QStringList faults;
        EXPECT_TRUE(waitFor([&] { return (faults = textsNotWhole(shown)).isEmpty(); }, 5000))
            << faults.join(QLatin1String("; ")).toStdString();
        keepPicture(shown, QStringLiteral("whole-titles-") + QLatin1String(w.property));
        shown->close();
        ASSERT_TRUE(waitFor([&] { return !shown->isVisible(); }));
    }
}

// A source-power calibration of port 1 in the "Source..." window with the USB sensor where the user put it:
// cabled to port 2 and chosen in the window's list, it is refused before anything is measured, naming the
// port it is on; not zeroed at a level where its zero offset weighs, it is refused after the reading, naming
// the offset. Each refusal is told whole in the status line and applies no corrector. Zeroed in the window
// first, the same low-level calibration is applied.
TEST_F(CalibrationRefusals, SourcePowerCalibrationWithASensorElsewhereOrUnzeroedIsToldInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* sensor; // the USB sensor's further keys
        bool choose;        // chosen in the window's list (none is found for port 1)
        double power;       // the source's level, dBm
        bool zeroFirst;
        QStringList reasons; // empty: applied
    };
    const Case cases[] = {
        {"on port 2, chosen",
         R"(, "ports": [1])",
         true,
         -10.0,
         false,
         {"The power sensor", "#100001 is connected to port 2, not to port 1 that is measured",
          "Connect it to port 1"}},
        {"not zeroed, at a low level",
         R"(, "ports": [0])",
         false,
         kLowSourceDbm,
         false,
         {"The power sensor 100001 is not zeroed", "Zero the sensor with the RF output off"}},
        {"zeroed, at a low level", R"(, "ports": [0])", false, kLowSourceDbm, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnUsbSensorBench(c.sensor));
        ASSERT_NO_FATAL_FAILURE(setPoints(3));
        ASSERT_NO_FATAL_FAILURE(setPower(c.power));
        QQuickWindow* source = nullptr;
        ASSERT_NO_FATAL_FAILURE(openSensorCalibrationWindow("sourcePowerCalibrationButton",
                                                            "basicPowerCalibration", source,
                                                            c.choose ? "powerSensor" : nullptr));
        if (c.zeroFirst) {
            ASSERT_NO_FATAL_FAILURE(zeroInTheWindow(QStringLiteral("operationStatus")));
        }
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("calibrate")));
        PowerCorrectionManager* powers = measurement()->powerCorrectionManager();
        if (c.reasons.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(
                clickOnceEnabled(QStringLiteral("apply"), 120000, QStringLiteral("operationStatus")));
            ASSERT_TRUE(waitFor([&] { return powers->powerCorrectors().size() == 1; }));
            EXPECT_TRUE(waitFor([&] { return !shownCorrectionLabels().isEmpty(); }));
        } else {
            ASSERT_NO_FATAL_FAILURE(expectToldWhole(source, QStringLiteral("operationStatus"), c.reasons));
            QObject* progress = source->findChild<QObject*>(QStringLiteral("powerCalibrationProgress"));
            ASSERT_NE(progress, nullptr);
            EXPECT_TRUE(waitFor([&] { return !progress->property("visible").toBool(); }));
            EXPECT_TRUE(dud::core::testing::popupsAtRest(source));
            keepPicture(source, QStringLiteral("source-power-sensor-refused-") + QString::number(&c - cases));
            EXPECT_TRUE(powers->powerCorrectors().empty());
            EXPECT_EQ(item(QStringLiteral("apply")), nullptr);
            EXPECT_EQ(shownCorrectionLabels(), QStringList());
        }
        source->close();
        stop();
    }
}

// Check Power of port 1 in the "Source..." window with the USB sensor where the user put it: cabled to port 2
// and chosen in the window's list, the check is refused before anything is measured (the check never starts),
// its whole text in the status line naming the port the sensor is on; on port 1 the same check measures the
// port and tells the deviation. A check applies nothing either way: no power corrector, no label.
TEST_F(CalibrationRefusals, CheckPowerWithTheSensorOnAnotherPortIsToldInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* ports; // the USB sensor's
        bool choose;       // chosen in the window's list (none is found for port 1)
        QString whole;     // the status line's whole text; empty: the measured deviation
    };
    const Case cases[] = {
        {"on port 2, chosen", "[1]", true,
         QStringLiteral(
             "The power sensor NRP-SIM Power Sensor #100001 is connected to port 2, not to port 1 that is "
             "measured: it reads nothing of port 1. Connect it to port 1, or choose the sensor connected "
             "there, then calibrate again.")},
        {"on port 1", "[0]", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnUsbSensorBench(QByteArray(R"(, "ports": )") + c.ports));
        ASSERT_NO_FATAL_FAILURE(setPoints(3));
        QQuickWindow* source = nullptr;
        ASSERT_NO_FATAL_FAILURE(openSensorCalibrationWindow("sourcePowerCalibrationButton",
                                                            "basicPowerCalibration", source,
                                                            c.choose ? "powerSensor" : nullptr));
        QObject* calibration = source->property("basicPowerCalibration").value<QObject*>();
        ASSERT_NE(calibration, nullptr);
        QSignalSpy checking(calibration, SIGNAL(checkPowerInProgressChanged()));
        QSignalSpy completed(calibration, SIGNAL(checkPowerCompleted(bool, QString, double)));
        QQuickItem* check = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (check = item(QStringLiteral("checkPower"))) && check->isEnabled(); }));
        EXPECT_EQ(check->property("text").toString(), QStringLiteral("Check Power"));
        click(check);
        ASSERT_TRUE(waitFor([&] { return completed.count() == 1; }, 120000));
        const QString status = QStringLiteral("operationStatus");
        if (!c.whole.isEmpty()) {
            EXPECT_FALSE(completed.front().at(0).toBool());
            ASSERT_NO_FATAL_FAILURE(expectToldWhole(source, status, {c.whole}));
            EXPECT_EQ(text(status), c.whole);
            EXPECT_EQ(checking.count(), 0) << "the check started measuring";
            keepPicture(source, QStringLiteral("check-power-sensor-elsewhere"));
        } else {
            EXPECT_TRUE(completed.front().at(0).toBool()) << completed.front().at(1).toString().toStdString();
            EXPECT_EQ(checking.count(), 2) << "the check measured, and ended";
            const QRegularExpression told(
                QStringLiteral("^Measured deviation: \\d+\\.\\d{3} dB — (PASS|FAIL)$"));
            EXPECT_TRUE(waitFor([&] { return told.match(text(status)).hasMatch(); }))
                << text(status).toStdString();
        }
        EXPECT_EQ(check->property("text").toString(), QStringLiteral("Check Power"));
        EXPECT_TRUE(check->isEnabled());
        EXPECT_TRUE(measurement()->powerCorrectionManager()->powerCorrectors().empty());
        EXPECT_EQ(item(QStringLiteral("apply")), nullptr);
        EXPECT_EQ(shownCorrectionLabels(), QStringList());
        source->close();
        stop();
    }
}

// The reference receiver of port 1 calibrated in the "Receiver..." window with the USB sensor where the user
// put it: cabled to port 2 and chosen in the window's list, the measurement is refused, naming the port the
// sensor is on; not zeroed at a level where its zero offset weighs, Apply is refused, naming the offset. Each
// refusal is told whole in the status line and applies no receiver corrector. Zeroed in the window first, the
// same low-level calibration is applied, and so is one with the sensor not zeroed at the level the bench
// ships with, where its offset weighs nothing.
TEST_F(CalibrationRefusals, ReceiverCalibrationWithASensorElsewhereOrUnzeroedIsToldInTheWindow)
{
    struct Case
    {
        const char* name;
        const char* sensor; // the USB sensor's further keys
        bool choose;        // chosen in the window's list (none is found for port 1)
        double power;       // the source's level, dBm; NaN: as the bench starts
        bool zeroFirst;
        QStringList reasons; // empty: applied
    };
    const double shipped = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"on port 2, chosen",
         R"(, "ports": [1], "pad_loss": 6)",
         true,
         shipped,
         false,
         {"Measurement failed for step 1: The power sensor",
          "#100001 is connected to port 2, not to port 1 that is measured", "Connect it to port 1"}},
        {"not zeroed, at a low level",
         R"(, "ports": [0], "pad_loss": 6)",
         false,
         kLowSourceDbm,
         false,
         {"The power sensor 100001 is not zeroed", "Zero the sensor with the RF output off"}},
        {"zeroed, at a low level", R"(, "ports": [0], "pad_loss": 6)", false, kLowSourceDbm, true, {}},
        {"not zeroed, at the level as shipped",
         R"(, "ports": [0], "pad_loss": 6)",
         false,
         shipped,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startOnUsbSensorBench(c.sensor));
        ASSERT_NO_FATAL_FAILURE(setPoints(3));
        if (!std::isnan(c.power)) {
            ASSERT_NO_FATAL_FAILURE(setPower(c.power));
        }
        QQuickWindow* receiver = nullptr;
        ASSERT_NO_FATAL_FAILURE(openSensorCalibrationWindow("receiverCalibrationButton",
                                                            "receiverPowerCalibration", receiver,
                                                            c.choose ? "sensorCombo" : nullptr));
        if (c.zeroFirst) {
            ASSERT_NO_FATAL_FAILURE(zeroInTheWindow(QStringLiteral("processStatus")));
        }
        clickNamed(QStringLiteral("calibrate"));
        ASSERT_NO_FATAL_FAILURE(clickOnceEnabled(QStringLiteral("measureStep")));
        ReceiverCorrectionManager* receivers = measurement()->receiverCorrectionManager();
        if (!c.choose) {
            // The step is measured; Apply computes the correction.
            ASSERT_NO_FATAL_FAILURE(
                clickOnceEnabled(QStringLiteral("apply"), 120000, QStringLiteral("processStatus")));
        }
        if (c.reasons.isEmpty()) {
            ASSERT_TRUE(waitFor([&] { return receivers->receiverCorrectorsCount() == 1; }, 60000))
                << text(QStringLiteral("processStatus")).toStdString();
            EXPECT_TRUE(receivers->receiverCorrectors().front().enabled);
        } else {
            ASSERT_NO_FATAL_FAILURE(expectToldWhole(receiver, QStringLiteral("processStatus"), c.reasons));
            EXPECT_TRUE(dud::core::testing::popupsAtRest(receiver));
            keepPicture(receiver, QStringLiteral("receiver-sensor-refused-") + QString::number(&c - cases));
            EXPECT_EQ(receivers->receiverCorrectorsCount(), 0);
            EXPECT_EQ(item(QStringLiteral("apply")), nullptr);
            EXPECT_EQ(shownCorrectionLabels(), QStringList());
        }
        receiver->close();
        stop();
    }
}

} // namespace
