// The "ACM Characterization" window offscreen on the real characterization controller, the
// application's module list and a channel of the simulated analyzer: the start page gates a run by
// the settings' status, "Characterize" shows the run page and starts measuring, the summary shows
// what is about to be written, closing is refused while writing, and the window closes once the
// characterization is in the module. Screenshots go to <build>/artifacts/calibration.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/calibration/calibrationworkflowqml.h>
#include <dud/devices/sim/demoacmdevice.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "acm_bench.h"

#include <quickwindow_support.h>

namespace acm_test {
namespace {

using Step = AcmSingleStepCharacterizationProcess;

class AcmCharacterizationWindow : public QuickCalibrationBench
{
protected:
    static void SetUpTestSuite()
    {
        CalibrationBench::SetUpTestSuite();
        // The calibration window's tests in this program may have set the style already.
        if (QQuickStyle::name().isEmpty()) {
            QQuickStyle::setStyle(QStringLiteral("dud.controls"));
            QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        }
        dud::controls::SkinsetPlugin::registerTypes();
        registerCalibrationWorkflowQmlTypes();
    }

    AcmCharacterizationWindow()
    {
        characterization.setVnaDeviceView(selector.selectedVna());
        engine.addImportPath(QStringLiteral("qrc:/resources/qml"));
        engine.rootContext()->setContextProperty("_acmCharacterization", &characterization);
        engine.rootContext()->setContextProperty("_channelController", &controller);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
    }

    ~AcmCharacterizationWindow() override
    {
        window.reset();
        characterization.deinitialize();
    }

    QQuickWindow* open()
    {
        return test::showWindow(engine,
                                "import dud.calibration\nAcmCharacterizationWindow { acmCharacterization: "
                                "_acmCharacterization; channelController: _channelController }",
                                window);
    }

    QQuickItem* find(const QString& name) const { return test::findVisibleItem(window->contentItem(), name); }
    QString text(const QString& name, const char* property = "text") const
    {
        QQuickItem* item = find(name);
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    }
    bool enabled(const QString& name) const
    {
        QQuickItem* item = find(name);
        return item && item->isEnabled();
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(test::clickItem(window.get(), name)) << name.toStdString();
    }
    void screenshot(const QString& name)
    {
        EXPECT_TRUE(test::saveScreenshot(window.get(), "calibration", name));
    }

    // A full two-port user calibration at the two-port module's ports with its factory data.
    bool calibrateAtModule()
    {
        settings().setAcmDeviceView(twoPort());
        settings().setUsedPortCount(2);
        settings().setCalibrationType(CalibrationType::FullNPort);
        if (!waitFor([&] { return settings().errorStatus() == Config::NoError; }))
            return false;
        calibration.initialize();
        calibration.startCalibration();
        if (measure() != Single::ReadyToApply)
            return false;
        calibration.process()->applyCorrection();
        calibration.deinitialize();
        return waitFinished(checkedChannel->ratioMeasurement()->requestWaitConfigured(), 20000);
    }

    AcmCharacterizationConfig& charSettings() { return *characterization.configuration(); }

    AcmCharacterization characterization{&acms, &trigger, &controller};
    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QQuickWindow> window;
};

// The start page gates the run; Auto orientation with an uncalibrated channel runs into the port
// check, which the run page explains; Cancel returns to the start page; hiding deinitializes.
TEST_F(AcmCharacterizationWindow, StartPageGatesTheRunAndTheRunPageShowsItsError)
{
    AcmDeviceView* view = twoPort();
    attach(view, {1, 0});
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window->title(), "ACM Characterization / Channel 1");
    ASSERT_EQ(characterization.state(), AcmCharacterization::Configuration);
    charSettings().setAcmDeviceView(view);
    charSettings().setCharacterizationIndex(0);
    EXPECT_EQ(text("acmDeviceBox", "displayText"), QStringLiteral("acm4815 #%1").arg(view->serialNumber()));
    ASSERT_TRUE(waitFor([&] { return text("characterizationBox", "displayText") == "User 1"; }));
    EXPECT_EQ(text("analyzerField"), "hb6382");
    ASSERT_TRUE(waitFor([&] { return text("configurationStatus") == "Ports 1, 2 not calibrated"; }))
        << text("configurationStatus").toStdString();
    EXPECT_FALSE(enabled("characterizeButton"));
    EXPECT_TRUE(enabled("detectButton"));
    EXPECT_EQ(text("acmPortName"), "A");
    EXPECT_EQ(text("vnaPortBox", "displayText"), "1");

    click("autoOrientation");
    ASSERT_TRUE(waitFor([&] { return text("configurationStatus") == "Calibrated VNA ports required"; }));
    EXPECT_TRUE(enabled("characterizeButton"));
    EXPECT_FALSE(enabled("detectButton"));
    EXPECT_EQ(text("vnaPortBox", "displayText"), "Auto");
    QTest::qWait(50);
    screenshot("acm_characterization_settings");

    // The run starts measuring by itself; the port check stops it and the page says why.
    click("characterizeButton");
    ASSERT_EQ(characterization.state(), AcmCharacterization::InProgress);
    Step* step = characterization.process();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitFor([&] { return step->errorKind() != Step::ErrorKind::None; }, 60000));
    EXPECT_EQ(step->errorKind(), Step::ErrorKind::PortsNotCalibrated);
    ASSERT_TRUE(waitFor([&] { return find("stepPrompt") != nullptr; }));
    EXPECT_TRUE(text("stepPrompt").startsWith("Measurements cannot be continued.\nThe calibration status"));
    EXPECT_EQ(text("processStatus"), step->errorMessage());
    EXPECT_FALSE(enabled("applyButton"));
    click("cancelButton");
    ASSERT_TRUE(waitFor([&] { return characterization.state() == AcmCharacterization::Configuration; }));
    ASSERT_TRUE(waitFor([&] { return find("characterizeButton") != nullptr; }));

    window->hide();
    ASSERT_TRUE(
        waitFor([&] { return characterization.state() == AcmCharacterization::Uninitialized; }, 2000));
    EXPECT_EQ(characterization.configuration(), nullptr);
}

// A characterization from the window on a calibrated channel: the summary, the write that the
// window will not close under, and the window closing once it is done.
TEST_F(AcmCharacterizationWindow, CharacterizationRunsFromItsWindow)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    ASSERT_TRUE(calibrateAtModule());
    ASSERT_NE(open(), nullptr);
    charSettings().setAcmDeviceView(view);
    charSettings().setCharacterizationIndex(1);
    charSettings().setOrientation(AcmCharacterizationEnums::Orientation::Manual);
    charSettings().setOperatorName("<b>J. Smith</b>");
    // The module is cabled the other way round; "Detect VNA Ports" finds module port A on VNA port 2.
    attach(view, {1, 0});
    ASSERT_TRUE(waitFor([&] { return enabled("detectButton") && enabled("characterizeButton"); }));
    EXPECT_EQ(text("vnaPortBox", "displayText"), "1");
    click("detectButton");
    ASSERT_TRUE(waitFor([&] { return !characterization.orientationRunning(); }, 60000));
    ASSERT_TRUE(waitFor([&] { return text("vnaPortBox", "displayText") == "2"; }))
        << text("vnaPortBox", "displayText").toStdString();
    EXPECT_EQ(charSettings().vnaPortForRelation(0), 1);
    ASSERT_TRUE(waitFor([&] { return enabled("characterizeButton"); }))
        << text("configurationStatus").toStdString();
    click("characterizeButton");
    Step* step = characterization.process();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitFor([&] { return step->state() == Step::State::ReadyToApply; }, 60000))
        << step->errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return find("summaryOperator") != nullptr; }));
    EXPECT_EQ(text("summarySlot"), "User 2");
    EXPECT_EQ(text("summaryOperator"), "<b>J. Smith</b>");
    EXPECT_EQ(text("summaryOperator", "textFormat").toInt(), 0); // Text.PlainText
    EXPECT_EQ(text("processStatus"), "Characterization completed");
    EXPECT_TRUE(enabled("applyButton"));
    QTest::qWait(50);
    screenshot("acm_characterization_summary");

    dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device())
        ->setLatency("writeCharacterization", 400);
    click("applyButton");
    ASSERT_EQ(step->state(), Step::State::Writing);
    EXPECT_FALSE(enabled("cancelButton"));
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(characterization.state(), AcmCharacterization::InProgress);
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 60000));
    // The close deferred during the write ends in the next turns of the event loop.
    EXPECT_TRUE(waitFor([&] { return characterization.state() == AcmCharacterization::Uninitialized; }, 5000))
        << "state " << characterization.state();
    const auto data = wait(view->acmDevice()->characterizationData(1));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->operatorName, "<b>J. Smith</b>");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace acm_test
