// The "Quick Kit Calibration" window offscreen on the real keeper and a channel of the simulated
// analyzer: the settings page follows the choices, Start shows the stepper, each step's Measure
// measures the standard the bench connects, Apply is offered once every step is measured and
// closes the window. A screenshot of the two-port calibration in progress is kept.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>
#include <dud/core/calkits/calkitsqml.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>

#include "calibration_fixture.h"

#include <quickwindow_support.h>

namespace calibration_test {
namespace {

class CalibrationWindowTest : public SelectedAnalyzerBench
{
protected:
    static void SetUpTestSuite()
    {
        CalibrationBench::SetUpTestSuite();
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        registerCalkitsQmlTypes();
        registerCalibrationWorkflowQmlTypes();
    }

    // The channel sweeps continuously while the window calibrates it, as in the program.
    CalibrationWindowTest() : SelectedAnalyzerBench(false)
    {
        keeper.setPhysicalPortCount(2);
        engine.addImportPath(QStringLiteral("qrc:/resources/qml"));
        engine.rootContext()->setContextProperty("_basicCalibrationKeeper", &keeper);
        engine.rootContext()->setContextProperty("_channelController", &controller);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list)
                warnings << error.toString();
        });
    }

    QQuickWindow* open()
    {
        return test::showWindow(engine,
                                "import dud.calibration\nBasicCalibrationWindow { calibrationKeeper: "
                                "_basicCalibrationKeeper; channelController: _channelController }",
                                window);
    }

    QQuickItem* find(const QString& name) const
    {
        return dud::test::findVisibleItem(window->contentItem(), name);
    }

    void click(const QString& name)
    {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                item = find(name);
                return item && item->isEnabled() && item->width() > 0;
            },
            5000))
            << name.toStdString();
        ASSERT_TRUE(dud::test::clickItem(window.get(), item));
    }

    // The texts of every visible item of that name, in tree order.
    QStringList texts(const QString& name) const
    {
        QList<QQuickItem*> items;
        dud::test::collectVisibleItems(window->contentItem(), name, items);
        QStringList found;
        for (QQuickItem* item : items)
            found << item->property("text").toString();
        return found;
    }

    // In the open window: two ports, the bench's kit, a full two-port calibration, Start; the
    // process the stepper shows.
    void startTwoPortKitCalibration(ICalibrationProcess*& process,
                                    const QString& kitName = QString::fromLatin1(benchKitName))
    {
        BasicCalibration* guided = keeper.calibration();
        ASSERT_NE(guided, nullptr);
        click("portCount2");
        auto* model = guided->portPresetModel();
        ASSERT_TRUE(waitFor([&] { return model->selectedPortCount() == 2; }, 2000));
        model->selectKit(model->kitIndexForName(kitName));
        ASSERT_EQ(model->selectedKit(), kitNamed(kitName));
        guided->setCalibrationType(static_cast<int>(CalibrationType::FullNPort));
        ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
        click("startCalibration");
        ASSERT_TRUE(waitFor([&] { return keeper.state() == QuickCalibration::InProgress; }, 2000));
        process = guided->currentCalibration();
        ASSERT_NE(process, nullptr);
    }

    // Every step of the process in turn: the kit's thru connected on the bench for a thru, a
    // one-port by connectOnePort (class, port), then Measure pressed on the step's card (after
    // beforeMeasure, when given), until the process is ready.
    void measureEveryStep(ICalibrationProcess* process,
                          const std::function<void(ClassType, int)>& connectOnePort,
                          const std::function<void()>& beforeMeasure = {})
    {
        for (int guard = 0; guard < 16 && !process->isReady(); ++guard) {
            ICalibrationStep* step = process->currentStep();
            ASSERT_NE(step, nullptr);
            CalibrationStepDisplayProperties display(step);
            if (step->classType() == ClassType::Thru)
                connectStandard(ClassType::Thru, {display.firstPortIndex(), display.secondPortIndex()});
            else
                connectOnePort(step->classType(), display.firstPortIndex());
            if (beforeMeasure) {
                ASSERT_NO_FATAL_FAILURE(beforeMeasure());
            }
            click("measureStep");
            ASSERT_TRUE(waitFor([&] { return step->isMeasured() && !step->inProgress(); }, 20000));
            ASSERT_TRUE(waitFor([&] { return process->isReady() || process->currentStep() != step; }, 2000));
            ASSERT_TRUE(dud::test::waitForFrame(window.get())); // the window shows what changed
        }
    }

    void screenshot(const QString& name)
    {
        EXPECT_TRUE(dud::test::saveScreenshot(window.get(), "calibration", name));
    }

    // The stepper's settings show every standard, the unknown thru among them.
    void showAllStandards(ICalibrationProcess* process)
    {
        click("stepperSettings");
        click("showAllStandards");
        ASSERT_TRUE(waitFor([&] { return !process->isPreferredShown(); }, 2000));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return find("showAllStandards") == nullptr; }, 2000));
    }

    // Measures every step with Measure on its card, the thru as the unknown thru. Before each, the ports
    // see the device under test (the program's presentation of the kit's standard takes its place), and
    // `thru`, when given, is connected between the thru's ports. Each step as "Short 1: <standard>".
    void measureWithUnknownThru(ICalibrationProcess* process, QStringList& measured,
                                devices::sim::TwoPortModel thru = {})
    {
        for (int guard = 0; guard < 16 && !process->isReady(); ++guard) {
            ICalibrationStep* step = process->currentStep();
            ASSERT_NE(step, nullptr);
            CalibrationStepDisplayProperties display(step);
            StandardMeasureStepModel* standards = step->steps();
            bench().connectDutEverywhere();
            if (step->classType() == ClassType::Thru) {
                click("standard_Unknown-Thru");
                ASSERT_TRUE(waitFor(
                    [&] {
                        return standards->activeStep() && standards->activeStep()->name() == "Unknown-Thru";
                    },
                    2000));
                if (thru)
                    bench().connectThru(display.firstPortIndex(), display.secondPortIndex(), thru);
            }
            IStandardMeasureStep* standard = standards->activeStep();
            ASSERT_NE(standard, nullptr);
            measured << display.className() + " " + display.connectionName() + ": " + standard->name();
            click("measureStep");
            ASSERT_TRUE(waitFor([&] { return standard->isMeasured() && !step->inProgress(); }, 20000));
            // The process moves on to the next step, or is ready after the last.
            ASSERT_TRUE(waitFor([&] { return process->isReady() || process->currentStep() != step; }, 2000));
        }
    }

    BasicCalibrationKeeper keeper{&trigger, &controller, kits.kits(), &connectors, &impedance, &selector};
    QQmlEngine engine;
    QStringList warnings;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(CalibrationWindowTest, TwoPortCalibrationThroughTheWindow)
{
    bench().setMatchedPorts(false);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(window->title(), "Quick Kit Calibration / Channel 1");
    ASSERT_EQ(keeper.state(), QuickCalibration::Configuration);
    BasicCalibration* guided = keeper.calibration();
    ASSERT_NE(guided, nullptr);

    // Two ports on a two-port analyzer; the third and fourth are not offered.
    click("portCount2");
    ASSERT_TRUE(waitFor([&] { return guided->portPresetModel()->selectedPortCount() == 2; }, 2000));
    EXPECT_FALSE(find("portCount3")->isEnabled());
    auto* model = guided->portPresetModel();
    model->selectKit(model->kitIndexForName(QString::fromLatin1(benchKitName)));
    ASSERT_EQ(model->selectedKit(), kit());
    guided->setCalibrationType(static_cast<int>(CalibrationType::FullNPort));
    ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
    ASSERT_TRUE(dud::test::waitForFrame(window.get())); // the window shows what changed
    screenshot("kit_calibration_settings");
    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return keeper.state() == QuickCalibration::InProgress; }, 2000));
    ICalibrationProcess* process = guided->currentCalibration();
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(waitFor([&] { return find("applyCalibration") != nullptr; }, 2000));
    EXPECT_FALSE(find("applyCalibration")->isEnabled());

    // Every step: connect what it asks for on the bench, press Measure on its card.
    bool shot = false;
    ASSERT_NO_FATAL_FAILURE(measureEveryStep(
        process, [&](ClassType classType, int port) { connectStandard(classType, {port}); },
        [&] {
            if (!shot && process->currentStepIndex() == 2) {
                ASSERT_TRUE(dud::test::waitForFrame(window.get())); // the window shows what changed
                screenshot("two_port_calibration_in_progress");
                shot = true;
            }
        }));
    ASSERT_TRUE(process->isReady());
    ASSERT_TRUE(waitFor([&] { return find("applyCalibration")->isEnabled(); }, 2000));
    click("applyCalibration");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(keeper.state(), QuickCalibration::Uninitialized); // closing dropped the calibration
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), 1u);
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// With the bench's noise on, a two-port calibration whose ports read one and the same reflection
// at every standard (cabled to something else): the readings differ by their noise only. Apply
// refuses with the reason in the window's error dialog, and no correction is applied.
TEST_F(CalibrationWindowTest, StandardsThatMeasuredAlikeAreRefusedWithNoise)
{
    bench().setNoiseEnabled(true);
    bench().setMatchedPorts(false);
    ASSERT_NE(open(), nullptr);
    ICalibrationProcess* process = nullptr;
    ASSERT_NO_FATAL_FAILURE(startTwoPortKitCalibration(process));
    const auto module = [](double f) { return std::polar(0.3, -2.0 * std::numbers::pi * f * 1e-9); };
    ASSERT_NO_FATAL_FAILURE(
        measureEveryStep(process, [&](ClassType, int port) { bench().connectReflection(port, module); }));
    ASSERT_TRUE(process->isReady());
    ASSERT_TRUE(waitFor([&] { return find("applyCalibration")->isEnabled(); }, 2000));
    click("applyCalibration");
    QObject* failure = window->findChild<QObject*>("calibrationFailure");
    ASSERT_NE(failure, nullptr);
    ASSERT_TRUE(waitFor([&] { return !failure->property("text").toString().isEmpty(); }, 5000));
    EXPECT_TRUE(failure->property("text").toString().contains("measured alike"))
        << failure->property("text").toString().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().empty());
}

// In a two-port calibration every step button selects its own step by a click, whichever step
// was current before: the short, open and load of each port and the thru.
TEST_F(CalibrationWindowTest, EveryStepButtonSelectsItsStep)
{
    ASSERT_NE(open(), nullptr);
    ICalibrationProcess* process = nullptr;
    ASSERT_NO_FATAL_FAILURE(startTwoPortKitCalibration(process));

    struct Button
    {
        const char* name;
        ClassType classType;
        int port; // the first port, counted from 0
    };
    // Last to first and back, so that no button is met while its step is already current.
    const Button buttons[] = {
        {"stepButton_T12", ClassType::Thru, 0}, {"stepButton_L2", ClassType::Load, 1},
        {"stepButton_O2", ClassType::Open, 1},  {"stepButton_S2", ClassType::Short, 1},
        {"stepButton_L1", ClassType::Load, 0},  {"stepButton_O1", ClassType::Open, 0},
        {"stepButton_S1", ClassType::Short, 0}, {"stepButton_O2", ClassType::Open, 1},
        {"stepButton_T12", ClassType::Thru, 0},
    };
    for (const Button& button : buttons) {
        SCOPED_TRACE(button.name);
        click(QString::fromLatin1(button.name));
        ASSERT_TRUE(waitFor(
            [&] {
                ICalibrationStep* step = process->currentStep();
                return step && step->classType() == button.classType &&
                       CalibrationStepDisplayProperties(step).firstPortIndex() == button.port;
            },
            2000))
            << "current step " << process->currentStepIndex();
        QQuickItem* item = find(QString::fromLatin1(button.name));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->property("selected").toBool());
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A thru-reflect-line calibration through the window: the stepper lists the thru, the reflect of
// each port and the line step by their class names; the line step's two lines are each chosen on
// their card and measured; Apply gives the device under test.
TEST_F(CalibrationWindowTest, TrlCalibrationThroughTheStepper)
{
    const ICalibrationKit* trlKit = addTrlKit();
    ASSERT_NE(open(), nullptr);
    BasicCalibration* guided = keeper.calibration();
    ASSERT_NE(guided, nullptr);
    click("portCount2");
    auto* model = guided->portPresetModel();
    ASSERT_TRUE(waitFor([&] { return model->selectedPortCount() == 2; }, 2000));
    model->selectKit(model->kitIndexForName("TRL Bench"));
    for (int row = 0; row < 2; ++row)
        model->setData(model->index(row), QVariant::fromValue(ConnectorEnums::Gender::Female),
                       basiccalibration::PortPresetModel::Gender);
    guided->setCalibrationType(static_cast<int>(CalibrationType::TRL));
    ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return keeper.state() == QuickCalibration::InProgress; }, 2000));
    ICalibrationProcess* process = guided->currentCalibration();
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(waitFor([&] { return texts("stepClassName").size() == 4; }, 2000));
    EXPECT_EQ(texts("stepClassName"), (QStringList{"Thru", "Reflect", "Reflect", "Line"}));

    for (int guard = 0; guard < 8 && !process->isReady(); ++guard) {
        ICalibrationStep* step = process->currentStep();
        ASSERT_NE(step, nullptr);
        CalibrationStepDisplayProperties display(step);
        StandardMeasureStepModel* standards = step->steps();
        for (int row = 0; row < standards->size(); ++row) {
            IStandardMeasureStep* standard = standards->at(row);
            if (standard->isMeasured())
                continue;
            if (step->classType() == ClassType::Line) {
                click("standard_" + standard->name()); // the card makes it the active line
                ASSERT_TRUE(waitFor([&] { return standards->activeStep() == standard; }, 2000));
            }
            connectKitStandard(kitStandard(trlKit, standard->name()),
                               {display.firstPortIndex(), display.secondPortIndex()});
            if (step->classType() == ClassType::Line && row == 1) {
                ASSERT_TRUE(dud::test::waitForFrame(window.get())); // the window shows what changed
                screenshot("trl_calibration_in_progress");
            }
            click("measureStep");
            ASSERT_TRUE(waitFor([&] { return standard->isMeasured() && !step->inProgress(); }, 20000));
            ASSERT_TRUE(dud::test::waitForFrame(window.get())); // the window shows what changed
        }
    }
    ASSERT_TRUE(process->isReady());
    click("applyCalibration");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// A waveguide line of the WR137 guide (cutoff near 4.30 GHz) between two ports: 175 ps of free
// space stretched by the guide's dispersion, 0.26 dB of loss and slightly mismatched ends. A
// straight-line phase rule misplaces its first root by about half a turn over 7.3 to 8.2 GHz.
std::array<std::complex<double>, 4> waveguideLine(double f)
{
    constexpr double cutoff = 299792458.0 / (2.0 * 0.0348488);
    const double dispersion = std::sqrt(1.0 - (cutoff / f) * (cutoff / f));
    const std::complex<double> t = std::polar(0.97, -2.0 * std::numbers::pi * f * 175e-12 * dispersion);
    return {std::complex<double>(0.03, 0.01), t, t, std::complex<double>(-0.02, 0.0)};
}

// A waveguide calibration over the top of the guide's band (fc/f0 = 0.59) through the window, with
// the unknown thru as its thru: the short, offset short and load of each port are those the bench
// presents in the guide while each is measured, the thru a dispersive waveguide line; Apply gives
// the bench's device under test, transmissions with their sign.
TEST_F(CalibrationWindowTest, WaveguideUnknownThruOverTheTopOfTheBand)
{
    bench().setMatchedPorts(false);
    bench().setDut(devices::sim::DutKind::Line);
    const ICalibrationKit* waveguideKit = addWaveguideKit();
    ASSERT_TRUE(setCheckedSweep(51, 7.3e9, 8.2e9));
    ASSERT_NE(open(), nullptr);
    BasicCalibration* guided = keeper.calibration();
    ASSERT_NE(guided, nullptr);
    click("portCount2");
    auto* model = guided->portPresetModel();
    ASSERT_TRUE(waitFor([&] { return model->selectedPortCount() == 2; }, 2000));
    model->selectKit(model->kitIndexForName("WR137 Bench"));
    ASSERT_EQ(model->selectedKit(), waveguideKit);
    guided->setCalibrationType(static_cast<int>(CalibrationType::FullNPort));
    ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
    // The unknown thru needs the reflections of both its ports.
    auto* full = qobject_cast<FullMultiPortCalibrationProcess*>(guided->currentCalibration());
    ASSERT_NE(full, nullptr);
    if (full->reduceReflections())
        click("reduceReflection");
    ASSERT_TRUE(waitFor([&] { return !full->reduceReflections(); }, 2000));
    click("startCalibration");
    ASSERT_TRUE(waitFor([&] { return keeper.state() == QuickCalibration::InProgress; }, 2000));
    ICalibrationProcess* process = guided->currentCalibration();
    ASSERT_NE(process, nullptr);
    // The flush thru is the preferred thru of the guide's flanges: the unknown thru is listed once
    // the stepper's settings show every standard.
    click("stepperSettings");
    click("showAllStandards");
    ASSERT_TRUE(waitFor([&] { return !process->isPreferredShown(); }, 2000));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return find("showAllStandards") == nullptr; }, 2000));

    QStringList measured;
    for (int guard = 0; guard < 16 && !process->isReady(); ++guard) {
        ICalibrationStep* step = process->currentStep();
        ASSERT_NE(step, nullptr);
        CalibrationStepDisplayProperties display(step);
        StandardMeasureStepModel* standards = step->steps();
        IStandardMeasureStep* standard = standards->activeStep();
        if (step->classType() == ClassType::Thru) {
            click("standard_Unknown-Thru");
            ASSERT_TRUE(waitFor(
                [&] { return standards->activeStep() && standards->activeStep()->name() == "Unknown-Thru"; },
                2000));
            standard = standards->activeStep();
            bench().connectThru(display.firstPortIndex(), display.secondPortIndex(), waveguideLine);
        } else {
            // The ports see the device under test: the program's presentation of the kit's
            // standard takes its place.
            bench().connectDutEverywhere();
        }
        ASSERT_NE(standard, nullptr);
        measured << display.className() + " " + display.connectionName() + ": " + standard->name();
        click("measureStep");
        ASSERT_TRUE(waitFor([&] { return standard->isMeasured() && !step->inProgress(); }, 20000));
        // The process moves on to the next step, or is ready after the last.
        ASSERT_TRUE(waitFor([&] { return process->isReady() || process->currentStep() != step; }, 2000));
    }
    EXPECT_EQ(measured,
              (QStringList{"Short 1: Short WR137", "Open 1: Offset Short WR137", "Load 1: Load WR137",
                           "Short 2: Short WR137", "Open 2: Offset Short WR137", "Load 2: Load WR137",
                           "Thru 1-2: Unknown-Thru"}));
    ASSERT_TRUE(process->isReady());
    ASSERT_TRUE(waitFor([&] { return find("applyCalibration")->isEnabled(); }, 2000));
    click("applyCalibration");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000));
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), 1u);
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// An amplifier-like device under test: S21 ten times S12, each with its own delay, both ends mismatched.
devices::sim::SMatrix nonReciprocalDut(double f, int ports)
{
    devices::sim::SMatrix s(ports);
    const auto delayed = [f](double magnitude, double delay) {
        return std::polar(magnitude, -2.0 * std::numbers::pi * f * delay);
    };
    s(0, 0) = delayed(0.2, 30e-12);
    s(1, 1) = delayed(0.15, 45e-12);
    s(1, 0) = delayed(2.0, 400e-12);
    s(0, 1) = delayed(0.2, 150e-12);
    return s;
}

// The default kit "85033D/E" in a two-port calibration through the window with the unknown thru as its
// thru, on the bench with its noise and a device under test that is not reciprocal: every step measures
// what the program presents at the ports (at the unknown thru a thru between them, not the device), and
// Apply gives the device with its two transmissions apart.
TEST_F(CalibrationWindowTest, UnknownThruOfTheDefaultKitGivesANonReciprocalDevice)
{
    bench().setNoiseEnabled(true);
    bench().setMatchedPorts(false);
    bench().setCustomDut(nonReciprocalDut);
    ASSERT_NE(kitNamed(QStringLiteral("85033D/E")), nullptr);
    ASSERT_NE(open(), nullptr);
    ICalibrationProcess* process = nullptr;
    ASSERT_NO_FATAL_FAILURE(startTwoPortKitCalibration(process, QStringLiteral("85033D/E")));
    if (process->isPreferredShown()) {
        ASSERT_NO_FATAL_FAILURE(showAllStandards(process));
    }

    // No thru of the test's own: the program's presentation of a thru is all the ports see there.
    QStringList measured;
    ASSERT_NO_FATAL_FAILURE(measureWithUnknownThru(process, measured));
    ASSERT_EQ(measured.size(), 7) << measured.join(", ").toStdString();
    EXPECT_TRUE(measured.last().endsWith("Unknown-Thru")) << measured.join(", ").toStdString();
    ASSERT_TRUE(process->isReady());
    ASSERT_TRUE(waitFor([&] { return find("applyCalibration")->isEnabled(); }, 2000));
    click("applyCalibration");
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, 5000));
    // The bench's noise on each reading; the device's own S21 and S12 differ by 1.8 and more.
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 0.05);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// The sidebar page switches the active channel's corrections and calibration trigger source.
TEST_F(CalibrationWindowTest, CalibrationMenuSwitchesTheActiveChannel)
{
    SystemImpedanceModelView impedanceView(&impedance);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/resources/qml/sidebar/CalibrationMenu.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> menu(component.createWithInitialProperties({
        {"channelController", QVariant::fromValue<QObject*>(&controller)},
        {"systemImpedanceController", QVariant::fromValue<QObject*>(&impedanceView)},
    }));
    ASSERT_NE(menu, nullptr) << component.errorString().toStdString();
    QQmlListReference items(menu.get(), "menuItems");
    ASSERT_EQ(items.count(), 1);
    auto* delegate = items.at(0)->property("delegate").value<QQmlComponent*>();
    ASSERT_NE(delegate, nullptr);
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(delegate->create(qmlContext(menu.get()))));
    ASSERT_NE(page, nullptr) << delegate->errorString().toStdString();
    QCoreApplication::processEvents();

    RatioMeasurement* measurement = checkedChannel->ratioMeasurement();
    auto* system = page->findChild<QObject*>("systemCorrection");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->property("checked").toBool(), measurement->isSystemCorrectionEnabled());

    auto* source = page->findChild<QObject*>("calibrationTriggerSource");
    ASSERT_NE(source, nullptr);
    QQmlListReference actions(source, "actions");
    ASSERT_EQ(actions.count(), 2);
    QMetaObject::invokeMethod(actions.at(1), "trigger");
    EXPECT_EQ(measurement->calibrationTriggerSource(), 1);
    EXPECT_TRUE(actions.at(1)->property("checked").toBool());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace calibration_test
