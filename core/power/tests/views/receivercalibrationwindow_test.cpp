// The "Quick Receiver Calibration" window offscreen on the real calibration and a channel of the
// simulated analyzer: the selector follows the analyzer's port count, Calibrate shows the steps,
// each step's Measure measures what the bench connects, Apply is offered once every step is
// measured and brings the settings back with the corrector in the channel. A screenshot of the
// progress page with one step measured is kept.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/power/powerqml.h>
#include <dud/core/powercorrection/receivercorrectionmanager.h>
#include <dud/core/stimulus/stimulusqml.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "receiver_bench.h"

#include <quickwindow_support.h>

namespace {

using namespace power_test;
using Selection = ReceiverPowerCalibrationConfig::ReceiverSelection;
using devices::sim::SimAccessories;

// Each test drives the window by item names and reads the same calibration and config objects that
// the window is bound to, so a check can look at either side of the binding. The channels, the
// sensor and the simulated connections come from the base bench; this class adds the QML engine,
// the window and, for other port counts, a second analyzer.
class ReceiverCalibrationWindowTest : public ReceiverBench
{
protected:
    // The style and the QML types have to be in place before an engine loads the window, because
    // Qt Quick Controls settles its style when it is first imported.
    static void SetUpTestSuite()
    {
        PowerBench::SetUpTestSuite();
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        registerPowerQmlTypes();
        registerCalibrationWorkflowQmlTypes();
        registerStimulusQmlTypes();
        // The window identifiers of the application, as the core plug-in registers them.
        static QTemporaryDir dir;
        // The singleton is registered by URL, so it has to exist as a file when an engine first
        // needs it. The directory is static so that the file outlives this function.
        const QString path = dir.filePath("CoreWindowIds.qml");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(
                "pragma Singleton\nimport QtQml\nQtObject {\n"
                "  readonly property string settings: \"settings_window\"\n"
                "  readonly property string receiverReferenceLossTable: "
                "\"receiver_reference_loss_table_window\"\n"
                "  readonly property string receiverTestLossTable: \"receiver_test_loss_table_window\"\n}\n");
        // Closing flushes the text to disk before anything reads the file by its URL.
        file.close();
        qmlRegisterSingletonType(QUrl::fromLocalFile(path), "dud.core", 1, 0, "CoreWindowIds");
    }

    ReceiverCalibrationWindowTest()
    {
        engine.addImportPath(QStringLiteral("qrc:/resources/qml"));
        // The QML text in open() refers to these two names, so they have to be set before the
        // window is created.
        engine.rootContext()->setContextProperty("_receiverPowerCalibration", &calibration);
        engine.rootContext()->setContextProperty("_channelController", &controller);
        // A QML error such as a broken binding does not fail a test by itself. The messages are
        // gathered here, and two of the tests end by expecting none.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
    }
    ~ReceiverCalibrationWindowTest() override
    {
        // Hiding comes first because it takes the calibration back to Uninitialized, so no run is
        // in progress when the channels are cleared. There is nothing to hide when a test has
        // already reset the window.
        if (window)
            window->hide();
        window.reset();
        // The channels go before the analyzer whose plans they use.
        waitFinished(controller.requestClear(), 20000);
        // `other` is destroyed with the members of this class, so the calibration is first pointed
        // back at the bench's own analyzer.
        calibration.setVnaDeviceView(vna.get());
    }

    // Fills `window`, which the helpers below rely on, so a test calls this first and stops when
    // it returns null.
    QQuickWindow* open()
    {
        return test::showWindow(
            engine,
            "import dud.calibration\nReceiverCalibrationWindow { receiverPowerCalibration: "
            "_receiverPowerCalibration; channelController: _channelController }",
            window);
    }

    // Null for an item that is absent or hidden. The tests use this both ways: to wait for an item
    // to appear and to check that one has gone.
    QQuickItem* find(const QString& name) const { return test::findVisibleItem(window->contentItem(), name); }
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        return test::findVisibleItem(item, name);
    }
    // For names that repeat, such as one stepRow per calibration step. The tests take the order of
    // the list as the order of the steps.
    QList<QQuickItem*> all(const QString& name) const
    {
        QList<QQuickItem*> found;
        test::collectVisibleItems(window->contentItem(), name, found);
        return found;
    }
    // A missing item gives a text that no expectation uses, so the comparison fails with a
    // readable value instead of a null access.
    QString text(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // A failed ASSERT returns only from this function; the calling test goes on to its next
    // statement.
    void click(QQuickItem* item) { ASSERT_TRUE(test::clickItem(window.get(), item)); }
    // Waits for the item because pages are swapped some time after a state change. It does not
    // wait for the item to be enabled, so a test checks that itself where it matters.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitFor([&] { return find(name) != nullptr; }, 5000)) << name.toStdString();
        click(find(name));
    }
    void screenshot(const QString& name) { EXPECT_TRUE(test::saveScreenshot(window.get(), "power", name)); }

    // Another analyzer of the simulation with its channels, for the selector's layouts.
    bool selectAnalyzerOf(int ports)
    {
        // The order matters: the channels use the plans of the analyzer, so they are cleared
        // before `other` is destroyed, and the new channels and the device view are set up only
        // once the new analyzer exists.
        waitFinished(controller.requestClear(), 20000);
        other.reset();
        for (const devices::IDeviceInfo* info : *manager.foundVnaDevices()) {
            // The static cast requires every device that the manager lists to be a simulated one.
            const auto* demo = static_cast<const devices::DemoVnaDeviceInfo*>(info);
            if (demo->constraints().portsCount() == ports) {
                other = manager.createVna(*demo);
                break;
            }
        }
        if (!other)
            return false;
        controller.setup(other->measurePlanFactory(), other->constraints());
        calibration.setVnaDeviceView(other.get());
        // Success also needs an active channel, since the window calibrates a channel and not just
        // an analyzer.
        return controller.activeChannel() != nullptr;
    }

    // Declared before `window` and so destroyed after it: the window's QML objects must not
    // outlive their engine.
    QQmlEngine engine;
    QStringList warnings;
    // Null while a test uses the bench's own analyzer.
    std::unique_ptr<devices::VnaBase> other;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(ReceiverCalibrationWindowTest, BothReceiversThroughTheWindow)
{
    bench().setMatchedPorts(true);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window->title(), "Quick Receiver Calibration / Channel 1");
    ASSERT_EQ(calibration.state(), QuickCalibration::Configuration);

    // Two ports: a radio button per port and the source port as text; no sensor chosen yet, the
    // connected one on the receiver port is used and named.
    ASSERT_TRUE(waitFor([&] { return find("calibrate") != nullptr; }, 2000));
    EXPECT_EQ(all("receiverPortRadio").size(), 2);
    EXPECT_EQ(text("sourcePortText"), "Port 2");
    EXPECT_EQ(config()->powerSensor(), nullptr);
    EXPECT_EQ(config()->usedPowerSensor(), sensor());
    EXPECT_TRUE(find("calibrate")->isEnabled());
    EXPECT_EQ(find("sensorCombo")->property("displayText").toString(), "Automatic");
    EXPECT_EQ(text("usedPowerSensor"),
              QString("Calibrates with %1 #%2").arg(sensor()->modelName(), sensor()->serialNumber()));
    // With no sensor connected there is none to use.
    sensor()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return !find("calibrate")->isEnabled(); }, 5000));
    EXPECT_EQ(text("configurationStatus"), "Power sensor is not selected.");
    sensor()->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return find("calibrate")->isEnabled(); }, 5000));
    // From here on the sensor is chosen explicitly and no longer by the automatic rule checked
    // above.
    config()->setPowerSensor(sensor());
    click("selectBoth");
    ASSERT_TRUE(waitFor([&] { return config()->receiverSelection() == Selection::Both; }, 2000));
    ASSERT_TRUE(waitFor([&] { return find("configurationStatus") == nullptr; }, 2000));

    click("calibrate");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::InProgress; }, 2000));
    ASSERT_TRUE(waitFor([&] { return all("stepRow").size() == 3; }, 2000));
    // The row items are taken once and used for the whole run, so the test depends on the page
    // keeping these items while the steps are measured.
    QList<QQuickItem*> rows = all("stepRow");
    const auto rowText = [&](int row) { return find(rows[row], "stepText")->property("text").toString(); };
    // The property holds the source text and not the rendered one, so the bold tags are part of
    // the expected string.
    EXPECT_EQ(rowText(0), "Port 1. Connect Power Sensor <b>PS-SIM-1</b> to the port and click Measure for "
                          "Reference Receiver Calibration");
    EXPECT_EQ(rowText(1),
              "Port 2. Connect Power Sensor <b>PS-SIM-1</b> to the port and click Measure for Power "
              "Calibration");
    EXPECT_EQ(rowText(2),
              "Port 1-2. Connect ports between each other and click Measure for Test Receiver Calibration");
    EXPECT_FALSE(find("apply")->isEnabled());
    EXPECT_EQ(text("sourcePowerText"), "Expected levels refer to a source power of -10.00 dBm");

    // The bench counts ports from 0 and the window from 1: index 0 here is the Port 1 of the first
    // step.
    bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 0);
    click(find(rows[0], "measureStep"));
    // The long timeout covers the measurement itself, not just the redraw of the row.
    ASSERT_TRUE(waitFor([&] { return find(rows[0], "measuredIcon") != nullptr; }, 20000));
    EXPECT_EQ(find(rows[0], "measureStep")->property("text").toString(), "Remeasure");
    EXPECT_FALSE(find("apply")->isEnabled());
    ASSERT_TRUE(test::waitForFrame(window.get())); // the window shows what changed
    screenshot("receiver_calibration_one_step_measured");

    // The second step measures at Port 2, so the same sensor moves to index 1.
    bench().accessories().attachSensor(SimAccessories::sensorSerial(0), 1);
    click(find(rows[1], "measureStep"));
    ASSERT_TRUE(waitFor([&] { return find(rows[1], "measuredIcon") != nullptr; }, 20000));
    EXPECT_FALSE(find("apply")->isEnabled());
    // The sensor leaves index 1 before the through connection takes both ports.
    bench().accessories().detachSensor(SimAccessories::sensorSerial(0));
    bench().connectThru(0, 1);
    click(find(rows[2], "measureStep"));
    ASSERT_TRUE(waitFor([&] { return find("apply") && find("apply")->isEnabled(); }, 20000));
    click("apply");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Configuration; }, 5000));
    ASSERT_TRUE(waitFor([&] { return find("calibrate") != nullptr; }, 2000)) << "the settings page is back";
    ReceiverCorrectionManager* manager = ratio()->receiverCorrectionManager();
    // Three measured steps end in one record, not in one record per step.
    ASSERT_EQ(manager->receiverCorrectorsCount(), 1);
    EXPECT_TRUE(manager->receiverCorrectors().front().enabled);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Covers the ways a run ends without Apply, by Cancel and by a change of the channel, and then
// what hiding the window does.
TEST_F(ReceiverCalibrationWindowTest, SensorNameIsShownLiterallyAndCancelReturns)
{
    ASSERT_NE(open(), nullptr);
    config()->setPowerSensor(sensor());
    // The run is started from code and not by the Calibrate button, so the wait below also shows
    // that the window follows the calibration's state. The reference receiver alone needs a single
    // step.
    ASSERT_TRUE(startRun(Selection::Reference));
    ASSERT_TRUE(waitFor([&] { return all("stepRow").size() == 1; }, 2000));
    // The row as the progress page builds it, with a sensor name that looks like markup.
    QQuickItem* row = all("stepRow").front();
    row->setProperty("sensorName", "A&B <C>");
    const QString styled = find(row, "stepText")->property("text").toString();
    // The ampersand and the less-than sign are escaped, while the greater-than sign stays, as it
    // opens no tag by itself. Only the bold tags around the name remain markup.
    EXPECT_TRUE(styled.contains("<b>A&amp;B &lt;C></b>")) << styled.toStdString();
    click("cancel");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Configuration; }, 2000));
    EXPECT_EQ(calibration.process(), nullptr);
    ASSERT_TRUE(waitFor([&] { return find("calibrate") != nullptr; }, 2000));

    // A run ended by a point-count change is reported on the settings page.
    click("calibrate");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::InProgress; }, 2000));
    // The new count only has to differ from the current one to end the run.
    ASSERT_TRUE(waitFinished(stimulus()->requestSetPointCount(points + 2)));
    ASSERT_TRUE(waitFor([&] { return find("processStatus") != nullptr; }, 2000));
    // Searched inside processStatus, so an item of the same name elsewhere on the page cannot
    // match.
    EXPECT_EQ(find(find("processStatus"), "statusText")->property("text").toString(),
              "Calibration cancelled: channel configuration changed.");
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    ASSERT_TRUE(test::waitForFrame(window.get())); // the window shows what changed
    screenshot("receiver_calibration_settings_after_failure");

    // A power sweep is calibrated against 0 dBm, and the page says so.
    ASSERT_TRUE(waitFinished(active()->stimulusKeeper()->requestSetType(IStimulus::Type::Power)));
    // Starting again here also shows that a failed run does not block the next one.
    click("calibrate");
    ASSERT_TRUE(waitFor([&] { return find("sourcePowerText") != nullptr; }, 2000));
    EXPECT_EQ(text("sourcePowerText"), "Expected levels refer to a source power of 0.00 dBm");
    click("cancel");
    // Configuration is reached before the window is hidden, so the later change to Uninitialized
    // cannot be an effect of Cancel.
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Configuration; }, 2000));
    window->hide();
    EXPECT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }, 2000))
        << "hiding the window deinitializes the calibration; visible " << window->isVisible();
}

// The two-port layout is checked in the first test; this one takes the layouts on either side of
// it.
TEST_F(ReceiverCalibrationWindowTest, SelectorLayoutsFollowThePortCount)
{
    struct Case
    {
        int ports;
        bool singleText;
        int radios;
        bool combo;
        // Also decides whether the source port row is expected, since only the test receiver needs
        // a source port.
        bool testReceiver;
    };
    // With one port there is no second port to act as source, so the test receiver is not offered
    // and the port is plain text. With four ports a combo box takes the place of the radio
    // buttons.
    const Case cases[] = {{1, true, 0, false, false}, {4, false, 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports);
        // The skip returns from the test body, so it drops the remaining cases as well.
        if (!selectAnalyzerOf(c.ports))
            GTEST_SKIP() << "no such analyzer in the simulation";
        ASSERT_NE(open(), nullptr);
        ASSERT_TRUE(waitFor([&] { return config()->vnaPortCount() == c.ports; }, 2000));
        // The page lays out the selector of that analyzer.
        ASSERT_TRUE(waitFor([&] {
            // All four conditions must hold in the same poll, so a half-built page, such as one
            // with the combo box but no test receiver button yet, does not end the wait.
            return (find("singlePort") != nullptr) == c.singleText &&
                   all("receiverPortRadio").size() == c.radios &&
                   (find("receiverPortCombo") != nullptr) == c.combo &&
                   (find("selectTest") != nullptr) == c.testReceiver;
        }));
        EXPECT_EQ(find("singlePort") != nullptr, c.singleText);
        EXPECT_EQ(all("receiverPortRadio").size(), c.radios);
        EXPECT_EQ(find("receiverPortCombo") != nullptr, c.combo);
        EXPECT_EQ(find("selectTest") != nullptr, c.testReceiver);
        EXPECT_EQ(find("sourcePortRow") != nullptr, c.testReceiver);
        if (c.combo) {
            EXPECT_EQ(find("receiverPortCombo")->property("displayText").toString(), "Port 1");
            // Both includes the test receiver, which is why the source port row has to be enabled
            // below.
            config()->setReceiverSelection(Selection::Both);
            // The index counts from 0, so 2 is shown as "Port 3". The source stays at Port 2,
            // which still differs from the receiver port.
            config()->setReceiverPortIndex(2);
            ASSERT_TRUE(waitFor(
                [&] { return find("receiverPortCombo")->property("displayText").toString() == "Port 3"; },
                2000));
            EXPECT_EQ(find("sourcePortCombo")->property("displayText").toString(), "Port 2");
            EXPECT_TRUE(find("sourcePortRow")->isEnabled());
        }
        window->hide();
        // The calibration has to be idle before the next pass clears the channels and replaces the
        // analyzer.
        ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }, 2000));
        window.reset();
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
