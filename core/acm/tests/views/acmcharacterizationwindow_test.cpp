// The "ACM Characterization" window offscreen on the real characterization controller, the
// application's module list and a channel of the simulated analyzer: the start page gates a run by
// the settings' status, "Characterize" shows the run page and starts measuring, the summary shows
// what is about to be written, closing is refused while writing, the window closes once the
// characterization is in the module and the module's settings page shows it; failures of a run
// are told on the run page or in the "Error" dialog. Screenshots go to <build>/artifacts/calibration.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/acm/acmqml.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/devices/devicesqmltypes.h>
#include <dud/core/externaldevices/externaldeviceitems.h>
#include <dud/core/power/powerqml.h>
#include <dud/devices/sim/demoacmdevice.h>

#include <QFont>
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
        registerAcmQmlTypes();
        registerDevicesQmlTypes();
        registerPowerQmlTypes();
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
        settingsWindow.reset();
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

    // The "External Devices" page of the settings in a window of its own, with the module's page
    // opened as a click on its row opens it; that page.
    QQuickItem* openModulePage(ExternalDeviceList& items, AcmDeviceItem* item)
    {
        engine.rootContext()->setContextProperty("_deviceManager", &manager);
        engine.rootContext()->setContextProperty("_deviceSelector", &selector);
        engine.rootContext()->setContextProperty("_externalDeviceList", &items);
        engine.rootContext()->setContextProperty("_externalDevicesController", &externals);
        if (!test::showWindow(
                engine,
                "import QtQuick\nimport dud.components\nimport dud.settings.devices\n"
                "StyledWindow { width: 560; height: 900\n"
                "  ExternalDevicesPage { objectName: \"externalDevicesPage\"; anchors.fill: parent;"
                " anchors.margins: 16; deviceManager: _deviceManager; deviceSelector: _deviceSelector;"
                " externalDeviceList: _externalDeviceList;"
                " externalDevicesController: _externalDevicesController } }",
                settingsWindow))
            return nullptr;
        QQuickItem* list = test::findVisibleItem(settingsWindow->contentItem(), "externalDevicesPage");
        if (!list)
            return nullptr;
        QVariant page;
        QMetaObject::invokeMethod(list, "openDevice", Q_RETURN_ARG(QVariant, page),
                                  Q_ARG(QVariant, QVariant::fromValue<QObject*>(item)));
        return qobject_cast<QQuickItem*>(page.value<QObject*>());
    }
    // The entry of the settings' device list for the module.
    static AcmDeviceItem* moduleItem(ExternalDeviceList& items, AcmDeviceView* view)
    {
        for (int row = 0; row < items.size(); ++row) {
            auto* acm = qobject_cast<AcmDeviceItem*>(items[row]);
            if (acm && acm->acmDeviceView()->serialNumber() == view->serialNumber() &&
                acm->acmDeviceView()->modelName() == view->modelName())
                return acm;
        }
        return nullptr;
    }

    AcmCharacterization characterization{&acms, &trigger, &controller};
    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickWindow> settingsWindow;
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
    ASSERT_TRUE(test::waitForFrame(window.get())); // the window shows what changed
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
    // Slow switching keeps each standard on the module for a while: the run page is shot during
    // the thru between module ports A and B.
    auto* demo = dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device());
    ASSERT_NE(demo, nullptr);
    demo->setLatency("setPortsState", 100);
    click("characterizeButton");
    Step* step = characterization.process();
    ASSERT_NE(step, nullptr);
    // The run page, once active, starts the measurement by itself.
    ASSERT_TRUE(waitFor([&] { return step->state() != Step::State::ReadyToMeasure; }, 60000));
    // The heading names the module as "model #serial".
    EXPECT_EQ(text("characterizationHeader"), QStringLiteral("%1 #%2").arg(step->acmModelName(), step->acmSerialNumber()));
    EXPECT_EQ(find("characterizationHeader")->property("font").value<QFont>().pixelSize(), 15);
    ASSERT_TRUE(
        waitFor([&] { return text("processStatus") == "2-Ports standards between ports A-B"; }, 60000))
        << text("processStatus").toStdString();
    EXPECT_EQ(step->measuringStep(), Step::MeasuringStep::Thru);
    EXPECT_TRUE(text("stepPrompt").startsWith("Use stable adapters and cables"));
    EXPECT_FALSE(enabled("applyButton"));
    EXPECT_TRUE(find("stepProgress") != nullptr);
    screenshot("acm_characterization_run");
    demo->setLatency("setPortsState", 0);
    ASSERT_TRUE(waitFor([&] { return step->state() == Step::State::ReadyToApply; }, 60000))
        << step->errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return find("summaryOperator") != nullptr; }));
    EXPECT_EQ(text("summarySlot"), "User 2");
    EXPECT_EQ(text("summaryOperator"), "<b>J. Smith</b>");
    EXPECT_EQ(text("summaryOperator", "textFormat").toInt(), 0); // Text.PlainText
    EXPECT_EQ(text("processStatus"), "Characterization completed");
    EXPECT_TRUE(enabled("applyButton"));
    ASSERT_TRUE(test::waitForFrame(window.get())); // the window shows what changed
    screenshot("acm_characterization_summary");

    demo->setLatency("writeCharacterization", 400);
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

    // The module's page in the settings shows the new characterization in its slot.
    ExternalDeviceList items(&externals, nullptr);
    AcmDeviceItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] { return (item = moduleItem(items, view)) != nullptr; }));
    QQuickItem* page = openModulePage(items, item);
    ASSERT_NE(page, nullptr);
    AcmCharacterizationList* characterizations = item->characterizationList();
    characterizations->setCharacterizationIndex(1);
    ASSERT_TRUE(waitFor([&] { return characterizations->characterizationPresent(); }));
    QStringList values;
    ASSERT_TRUE(waitFor([&] {
        values.clear();
        test::collectTexts(settingsWindow->contentItem(), "characterizationValue", values);
        return values.contains("<b>J. Smith</b>");
    })) << values.join(" | ").toStdString();
    EXPECT_TRUE(values.contains("hb6382"));
    QList<QQuickItem*> valueItems;
    test::collectVisibleItems(settingsWindow->contentItem(), "characterizationValue", valueItems);
    for (QQuickItem* item : valueItems)
        EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->property("text").toString().toStdString();
    EXPECT_TRUE(test::findVisibleItem(settingsWindow->contentItem(), "eraseButton") != nullptr);
    // The page has slid in.
    QQuickItem* stack = page->parentItem();
    while (stack && !stack->property("busy").isValid())
        stack = stack->parentItem();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(waitFor([&] { return !stack->property("busy").toBool(); }));
    ASSERT_TRUE(test::waitForFrame(settingsWindow.get())); // the window shows the page at rest
    EXPECT_TRUE(
        test::saveScreenshot(settingsWindow.get(), "calibration", "acm_settings_user_characterization"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Failures of a run reach the user: a standalone port detection that finds nothing and a module
// removed during the write open the "Error" dialog over the start page; a write the module refuses
// is told on the run page's status line, and Apply writes again.
TEST_F(AcmCharacterizationWindow, RunFailuresAreShown)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    ASSERT_TRUE(calibrateAtModule());
    ASSERT_NE(open(), nullptr);
    charSettings().setAcmDeviceView(view);
    charSettings().setCharacterizationIndex(0);
    charSettings().setOrientation(AcmCharacterizationEnums::Orientation::Manual);
    ASSERT_TRUE(waitFor([&] { return enabled("detectButton") && enabled("characterizeButton"); }))
        << text("configurationStatus").toStdString();
    QObject* dialog = window->findChild<QObject*>("characterizationErrorDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->property("opened").toBool());

    // No module on the analyzer's ports: the detection finds nothing.
    attach(view, {});
    click("detectButton");
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }, 60000));
    EXPECT_EQ(dialog->property("title").toString(), "Error");
    EXPECT_FALSE(dialog->property("message").toString().isEmpty());
    EXPECT_EQ(characterization.state(), AcmCharacterization::Configuration);
    EXPECT_TRUE(find("characterizeButton") != nullptr);
    screenshot("acm_characterization_error");
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); }));

    // The module refuses the write: the run page says why and offers Apply again.
    attach(view, {0, 1});
    charSettings().setVnaPortForRelation(0, 0);
    charSettings().setVnaPortForRelation(1, 1);
    ASSERT_TRUE(waitFor([&] { return enabled("characterizeButton"); }))
        << text("configurationStatus").toStdString();
    click("characterizeButton");
    Step* step = characterization.process();
    ASSERT_NE(step, nullptr);
    ASSERT_TRUE(waitFor([&] { return step->state() == Step::State::ReadyToApply; }, 60000))
        << step->errorMessage().toStdString();
    auto* demo = dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device());
    ASSERT_NE(demo, nullptr);
    demo->failNext("writeCharacterization", IAcmDevice::ErrorCode::WriteTimeout);
    click("applyButton");
    ASSERT_TRUE(waitFor(
        [&] {
            return step->state() == Step::State::ReadyToApply && step->errorKind() != Step::ErrorKind::None;
        },
        60000));
    ASSERT_TRUE(waitFor([&] { return text("processStatus") == step->errorMessage(); }));
    EXPECT_FALSE(step->errorMessage().isEmpty());
    EXPECT_TRUE(enabled("applyButton"));
    EXPECT_TRUE(enabled("cancelButton"));
    EXPECT_FALSE(dialog->property("opened").toBool());
    EXPECT_FALSE(wait(view->acmDevice()->characterizationData(0)).has_value());

    // The module goes while writing: the start page comes back under the dialog.
    demo->setLatency("writeCharacterization", 400);
    click("applyButton");
    ASSERT_EQ(step->state(), Step::State::Writing);
    ASSERT_TRUE(removeModule(view));
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(
        dialog->property("message").toString(),
        "The module was removed while its characterization was being written; the write was abandoned.");
    EXPECT_EQ(characterization.state(), AcmCharacterization::Configuration);
    EXPECT_TRUE(waitFor([&] { return find("characterizeButton") != nullptr; }));
    // Time itself: nothing comes from the dropped run (its write still under way) while it ends.
    QTest::qWait(500);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace acm_test
