// The "Quick ACM Calibration" window offscreen on the real quick calibration, the application's
// module list and a channel of the simulated analyzer: the settings page follows the choices,
// Start shows the run page, Measure measures the module's standards, Apply closes the window with
// the correction applied. Screenshots of the settings page and of the run page go to
// <build>/artifacts/calibration.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/acm/acmqml.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/calibration/correctionmanager.h>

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

class AcmCalibrationWindow : public QuickCalibrationBench
{
protected:
    static void SetUpTestSuite()
    {
        CalibrationBench::SetUpTestSuite();
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        registerCalibrationWorkflowQmlTypes();
        registerAcmQmlTypes();
    }

    AcmCalibrationWindow()
    {
        engine.addImportPath(QStringLiteral("qrc:/resources/qml"));
        engine.rootContext()->setContextProperty("_basicAcmCalibration", &calibration);
        engine.rootContext()->setContextProperty("_channelController", &controller);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
    }

    ~AcmCalibrationWindow() override { window.reset(); }

    QQuickWindow* open()
    {
        return test::showWindow(engine,
                                "import dud.calibration\nBasicAcmCalibrationWindow { basicAcmCalibration: "
                                "_basicAcmCalibration; channelController: _channelController }",
                                window);
    }

    QQuickItem* find(const QString& name) const { return test::findVisibleItem(window->contentItem(), name); }
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        return test::findVisibleItem(item, name);
    }
    QString text(const QString& name, const char* property = "text") const
    {
        QQuickItem* item = find(name);
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    }
    QStringList texts(const QString& name, QQuickItem* under = nullptr) const
    {
        QStringList found;
        test::collectTexts(under ? under : window->contentItem(), name, found);
        return found;
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(test::clickItem(window.get(), name)) << name.toStdString();
    }
    void screenshot(const QString& name)
    {
        EXPECT_TRUE(test::saveScreenshot(window.get(), "calibration", name));
    }

    int stackDepth() const
    {
        QQuickItem* stack = find("calibrationPages");
        return stack ? stack->property("depth").toInt() : -1;
    }

    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QQuickWindow> window;
};

// The issue's run from the window: settings page, measure, apply, the window closes and the
// corrected device under test equals the device.
TEST_F(AcmCalibrationWindow, QuickCalibrationRunsFromItsWindow)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    settings().setAcmDeviceView(view);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window->title(), "Quick ACM Calibration / Channel 1");
    ASSERT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(text("acmDeviceBox", "displayText"), QStringLiteral("acm4815 #%1").arg(view->serialNumber()));
    ASSERT_TRUE(waitFor([&] { return text("characterizationBox", "displayText") == "Factory"; }));
    click("portCount2");
    ASSERT_TRUE(waitFor([&] { return settings().usedPortCount() == 2; }, 2000));
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    EXPECT_EQ(text("calibrationTypeBox", "displayText"), "Full Calibration");
    ASSERT_TRUE(test::waitForFrame(window.get())); // the window shows what changed
    screenshot("acm_calibration_settings");

    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::InProgress; }, 2000));
    ASSERT_TRUE(waitFor([&] { return find("measureButton") != nullptr; }, 2000));
    EXPECT_EQ(text("connectPrompt"), "Connect the ACM to the test ports 1, 2");
    EXPECT_EQ(texts("vnaPortLabel", find("connectionView")), (QStringList{"Port 1", "Port 2"}));
    EXPECT_FALSE(find("applyCorrection")->isEnabled());
    EXPECT_EQ(text("measureButton"), "Measure");

    // Slow switching keeps each standard on the module for a while: the page is shot during the
    // first thru.
    auto* demo = dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device());
    ASSERT_NE(demo, nullptr);
    demo->setLatency("setPortsState", 100);
    const auto sim =
        manager.simBench().accessories().module(view->modelName().toStdString(), view->serialNumber());
    ASSERT_NE(sim, nullptr);
    click("measureButton");
    ASSERT_TRUE(waitFor([&] { return calibration.process()->state() == Single::Measuring; }, 20000));
    EXPECT_EQ(text("processStatus"), "Measuring…");
    EXPECT_FALSE(find("measureButton")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return sim->portStates().front() == PortState::Thru; }, 60000));
    screenshot("acm_calibration_thru_step");
    demo->setLatency("setPortsState", 0);
    ASSERT_TRUE(waitFor([&] { return calibration.process()->state() == Single::ReadyToApply; }, 60000))
        << calibration.process()->errorMessage().toStdString();
    ASSERT_TRUE(waitFor([&] { return find("applyCorrection")->isEnabled(); }, 2000));
    EXPECT_EQ(text("measureButton"), "Remeasure");
    click("applyCorrection");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(calibration.state(), QuickCalibration::Uninitialized); // hiding deinitialized it
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), 1u);
    attach(view, {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-9);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Auto orientation on the pages: the module ports read "Auto", the prompt and the diagram show no
// VNA ports until the orientation is found; a failed run shows its text; Cancel returns to the
// settings and hiding the window clears the pages.
TEST_F(AcmCalibrationWindow, AutoOrientationCancelAndHide)
{
    AcmDeviceView* view = twoPort();
    attach(view, {1, 0});
    settings().setAcmDeviceView(view);
    settings().setUsedPortCount(2);
    ASSERT_NE(open(), nullptr);
    click("autoOrientation");
    ASSERT_TRUE(waitFor([&] { return settings().orientation() == Config::Auto; }, 2000));
    QQuickItem* row = find("portRelation0");
    ASSERT_NE(row, nullptr);
    QQuickItem* acmSwitch = find(row, "acmPort");
    ASSERT_NE(acmSwitch, nullptr);
    ASSERT_TRUE(waitFor([&] { return acmSwitch->property("currentText").toString() == "Auto"; }, 2000));
    EXPECT_FALSE(acmSwitch->isEnabled());
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));

    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return find("measureButton") != nullptr; }, 2000));
    EXPECT_EQ(text("connectPrompt"), "Connect the ACM to the test ports");
    EXPECT_EQ(texts("vnaPortLabel", find("connectionView")), (QStringList{"", ""}));
    click("measureButton");
    ASSERT_TRUE(waitFor([&] { return calibration.process()->state() == Single::ReadyToApply; }, 60000))
        << calibration.process()->errorMessage().toStdString();
    // Module port B on VNA port 1, A on port 2.
    ASSERT_TRUE(waitFor([&] {
        return texts("vnaPortLabel", find("connectionView")) == QStringList{"Port 2", "Port 1"};
    }));
    EXPECT_EQ(text("connectPrompt"), "Connect the ACM to the test ports 1, 2");

    // Cancel returns to the settings page with the detected ports.
    click("cancelCalibration");
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Configuration; }, 2000));
    EXPECT_EQ(calibration.process(), nullptr);
    ASSERT_TRUE(waitFor([&] { return stackDepth() == 1; }, 2000));
    EXPECT_EQ(settings().acmPortForRelation(0), 1);

    // A run that fails shows why; hiding the window during the run page deinitializes.
    click("autoOrientation");
    settings().setCharacterizationIndex(0);
    settings().setOrientation(Config::Manual);
    calibration.startCalibration();
    ASSERT_TRUE(waitFor([&] { return find("measureButton") != nullptr; }, 2000));
    click("measureButton");
    ASSERT_TRUE(waitFor(
        [&] { return text("processStatus").startsWith("Selected characterization is empty"); }, 20000))
        << text("processStatus").toStdString();
    EXPECT_TRUE(find("measureButton")->isEnabled());
    window->hide();
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Uninitialized; }, 2000));
    ASSERT_TRUE(waitFor([&] { return stackDepth() == 0; }, 2000));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The module box texts, the four-port diagram with two of its ports in use, and the type box.
TEST_F(AcmCalibrationWindow, ModuleChoicesAndTheFourPortDiagram)
{
    settings().setAcmDeviceView(nullptr);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(text("acmDeviceBox", "displayText"), "Select ACM device...");
    EXPECT_EQ(text("characterizationBox", "displayText"), "No characterizations");
    EXPECT_EQ(text("configurationError"), "ACM device not set");
    EXPECT_FALSE(find("startCalibration")->isEnabled());
    EXPECT_EQ(find("portCount1"), nullptr); // no module: no port counts

    settings().setAcmDeviceView(fourPort());
    settings().setUsedPortCount(2);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    ASSERT_TRUE(waitFor([&] { return find("portCount2") != nullptr; }, 2000));
    EXPECT_EQ(find("portCount3"), nullptr); // the two-port analyzer limits the count
    EXPECT_EQ(text("configurationError"), "<none>");
    // Cabled to no port, the module is refused at the start with the reason; cabled, it starts.
    click("startCalibration");
    ASSERT_TRUE(waitFor(
        [&] {
            return text("configurationError") ==
                   QString("ACM acm7362 #%1 is not cabled to the VNA ports 1, 2")
                       .arg(fourPort()->serialNumber());
        },
        2000))
        << text("configurationError").toStdString();
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_FALSE(find("startCalibration")->isEnabled());
    // Cabled, the message goes and Start can be pressed with no new start first.
    attach(fourPort(), {0, 1});
    ASSERT_TRUE(waitFor([&] { return text("configurationError") == "<none>"; }, 2000))
        << text("configurationError").toStdString();
    EXPECT_TRUE(find("startCalibration")->isEnabled());
    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return find("measureButton") != nullptr; }, 2000));
    EXPECT_EQ(texts("vnaPortLabel", find("connectionView")), (QStringList{"Port 1", "Port 2", "", ""}));
    EXPECT_EQ(texts("acmPortLetter", find("connectionView")), (QStringList{"A", "B", "C", "D"}));
    EXPECT_TRUE(text("processStatus") == "<none>" || text("processStatus").isEmpty());
    calibration.cancelCalibration();

    // Without connected modules.
    twoPort()->disconnectFromDevice();
    fourPort()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return text("acmDeviceBox", "displayText") == "No ACM devices"; }));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The run page and the port names on a stand-in configuration: the prompt sorts the VNA ports as
// numbers, and module port 5 has no letter.
TEST_F(AcmCalibrationWindow, PromptSortsPortsAsNumbers)
{
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import dud.calibration.acmbasic
Item {
    property string fifth: AcmPortNaming.portName(4)
    property string first: AcmPortNaming.portName(0)
    width: 500; height: 400
    AcmCalibrationInstructionsPage {
        config: QtObject {
            signal portRelationChanged(int index)
            signal portRelationsReset()
            property int usedPortCount: 2
            property int acmPortCount: 2
            property int orientation: 0
            property var acmDeviceView: null
            function vnaPortForRelation(i) { return [9, 1][i] }
            function acmPortForRelation(i) { return i }
        }
        process: null
    }
})",
                      QUrl("qrc:/test/prompt.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_EQ(root->property("fifth").toString(), "5");
    EXPECT_EQ(root->property("first").toString(), "A");
    auto* item = qobject_cast<QQuickItem*>(root.get());
    QQuickItem* prompt = find(item, "connectPrompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->property("text").toString(), "Connect the ACM to the test ports 2, 10");
    QStringList labels;
    test::collectTexts(find(item, "connectionView"), "vnaPortLabel", labels);
    EXPECT_EQ(labels, (QStringList{"Port 10", "Port 2"}));
}

} // namespace
} // namespace acm_test
