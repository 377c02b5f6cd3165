// The user characterization as its window drives it: the settings over the application's module
// list and the selected analyzer, orientation detection, the run with its single-step front, and
// the protection of a characterization being written, end to end on the simulated analyzer with
// a channel calibrated at the module's ports by the quick calibration.
#include "acm_bench.h"

#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/acm/acmcharacterizationconfig.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/devices/sim/demoacmdevice.h>

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace acm_test {
namespace {

using Characterization = AcmCharacterization;
using CharConfig = AcmCharacterizationConfig;
using SingleStep = AcmSingleStepCharacterizationProcess;
using CharOrientation = AcmCharacterizationEnums::Orientation;
using Type = devices::acm::Connector::Type;
using Gender = devices::acm::Connector::Gender;

class AcmCharacterizationController : public QuickCalibrationBench
{
protected:
    AcmCharacterizationController() { characterization.setVnaDeviceView(selector.selectedVna()); }

    ~AcmCharacterizationController() override { characterization.deinitialize(); }

    // A full two-port user calibration at the two-port module's ports with its factory data.
    bool calibrateAtModule()
    {
        settings().setAcmDeviceView(twoPort());
        settings().setUsedPortCount(2);
        settings().setCharacterizationIndex(Config::FactoryCharacterization);
        settings().setCalibrationType(CalibrationType::FullNPort);
        if (!waitFor([&] { return settings().errorStatus() == Config::NoError; }))
            return false;
        calibration.initialize();
        calibration.startCalibration();
        if (measure() != Single::ReadyToApply)
            return false;
        calibration.process()->applyCorrection();
        const bool finished = calibration.state() == QuickCalibration::Finished;
        calibration.deinitialize();
        return finished && waitFinished(checkedChannel->ratioMeasurement()->requestWaitConfigured(), 20000);
    }

    CharConfig& charSettings() { return *characterization.configuration(); }
    devices::sim::DemoAcmDevice* demoOf(AcmDeviceView* view) const
    {
        return dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device());
    }

    // Measures the run started by characterize(); the state it ended in.
    SingleStep::State measureRun()
    {
        SingleStep* step = characterization.process();
        if (!step)
            return SingleStep::State::Idle;
        step->triggerMeasurement();
        EXPECT_TRUE(waitFor(
            [&] {
                return step->state() == SingleStep::State::ReadyToApply ||
                       (step->state() == SingleStep::State::ReadyToMeasure &&
                        !step->errorMessage().isEmpty());
            },
            60000));
        return step->state();
    }

    Characterization characterization{&acms, &trigger, &controller};
};

TEST_F(AcmCharacterizationController, UserSlotThroughTheWindowsControllerGivesTheDeviceUnderTest)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    ASSERT_TRUE(calibrateAtModule());
    manager.simBench().accessories().module("acm4815", view->serialNumber())->setAged(true);

    QSignalSpy states(&characterization, &Characterization::stateChanged);
    characterization.initialize();
    ASSERT_EQ(characterization.state(), Characterization::Configuration);
    ASSERT_NE(characterization.configuration(), nullptr);
    QAbstractItemModelTester tester(charSettings().portRelationsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    charSettings().setAcmDeviceView(view);
    charSettings().setOrientation(CharOrientation::Manual);
    charSettings().setCharacterizationIndex(0);
    charSettings().setLocationName("Lab 3 – bench A");
    charSettings().setOperatorName("J. Smith");
    QAbstractItemModel* ports = charSettings().portRelationsModel();
    ASSERT_EQ(ports->rowCount(), 2);
    EXPECT_TRUE(ports->setData(ports->index(0, 0), 6, 258));
    EXPECT_TRUE(ports->setData(ports->index(0, 0), 1, 259));
    EXPECT_TRUE(ports->setData(ports->index(0, 0), "none", 261));
    EXPECT_TRUE(ports->setData(ports->index(1, 0), 2, 258));
    EXPECT_TRUE(ports->setData(ports->index(1, 0), 0, 259));
    EXPECT_TRUE(ports->setData(ports->index(1, 0), "N-3.5 adapter", 261));
    EXPECT_TRUE(ports->setData(ports->index(1, 0), 7, 258)); // refused, still true
    EXPECT_EQ(ports->index(1, 0).data(258).toInt(), 2);
    ASSERT_TRUE(waitFor([&] { return charSettings().errorStatus() == CharConfig::NoError; }))
        << charSettings().errorStatusText().toStdString();
    EXPECT_EQ(charSettings().characterizationName(), "User 1");
    EXPECT_EQ(charSettings().analyzerName(), "hb6382");

    characterization.characterize();
    ASSERT_EQ(characterization.state(), Characterization::InProgress);
    SingleStep* step = characterization.process();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->characterizationName(), "User 1");
    EXPECT_EQ(step->acmModelName(), "acm4815");
    EXPECT_EQ(step->state(), SingleStep::State::ReadyToMeasure);
    ASSERT_EQ(measureRun(), SingleStep::State::ReadyToApply) << step->errorMessage().toStdString();

    // Closing while writing waits for the write; the window cannot go away under it.
    demoOf(view)->setLatency("writeCharacterization", 300);
    step->applyCharacterization();
    ASSERT_EQ(step->state(), SingleStep::State::Writing);
    characterization.deinitialize();
    EXPECT_EQ(characterization.state(), Characterization::InProgress);
    EXPECT_NE(characterization.configuration(), nullptr);
    characterization.cancel(); // refused while writing
    EXPECT_EQ(characterization.process(), step);
    ASSERT_TRUE(waitFor([&] { return characterization.state() == Characterization::Uninitialized; }, 60000));
    EXPECT_EQ(characterization.configuration(), nullptr);
    EXPECT_EQ(characterization.process(), nullptr);
    demoOf(view)->setLatency("writeCharacterization", 0);

    const auto data = wait(view->acmDevice()->characterizationData(0));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->analyzer, "hb6382");
    EXPECT_EQ(data->location, "Lab 3 – bench A");
    EXPECT_EQ(data->operatorName, "J. Smith");
    EXPECT_EQ(data->connectors,
              (std::vector<devices::acm::ConnectorRecord>{
                  {0, "3.5 mm", Gender::Female, "none"}, {1, "Type-N 50 Ω", Gender::Male, "N-3.5 adapter"}}));
    EXPECT_EQ(data->points, static_cast<unsigned>(gridPoints));

    // Opening again restores the module and everything entered.
    characterization.initialize();
    EXPECT_EQ(charSettings().acmDeviceView(), view);
    EXPECT_EQ(charSettings().operatorName(), "J. Smith");
    EXPECT_EQ(charSettings().characterizationIndex(), 0u);
    EXPECT_EQ(charSettings().connectorTypeForRelation(1), Type::TypeN50);
    // A fresh record is filled from what the module holds in the slot chosen.
    charSettings().resetCurrentRecord();
    EXPECT_EQ(charSettings().operatorName(), "");
    charSettings().setCharacterizationIndex(1);
    charSettings().setCharacterizationIndex(0);
    ASSERT_TRUE(waitFor([&] { return charSettings().operatorName() == "J. Smith"; }));
    EXPECT_EQ(charSettings().locationName(), "Lab 3 – bench A");
    EXPECT_EQ(charSettings().connectorTypeForRelation(0), Type::Mm35);
    EXPECT_EQ(charSettings().genderForRelation(1), Gender::Male);
    characterization.deinitialize();

    // A calibration with User 1 gives the device under test; the factory data miss by the ageing.
    checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
    settings().setCharacterizationIndex(0);
    settings().setUsedPortCount(2);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    calibration.initialize();
    calibration.startCalibration();
    ASSERT_EQ(measure(), Single::ReadyToApply) << calibration.process()->errorMessage().toStdString();
    calibration.process()->applyCorrection();
    calibration.deinitialize();
    attach(view, {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-6);
}

// What gates a run: the module and analyzer, the ports, the slot and the channel's calibration.
TEST_F(AcmCharacterizationController, StatusGatesTheRunAndOrientationFillsTheRelations)
{
    AcmDeviceView* view = twoPort();
    attach(view, {1, 0});
    characterization.initialize();
    charSettings().setAcmDeviceView(view);
    charSettings().setOrientation(CharOrientation::Manual);
    charSettings().setCharacterizationIndex(0);
    ASSERT_TRUE(waitFor([&] { return charSettings().errorStatus() == CharConfig::PortNotCalibrated; }))
        << charSettings().errorStatusText().toStdString();
    EXPECT_EQ(charSettings().errorStatusText(), "Ports 1, 2 not calibrated");
    characterization.characterize();
    EXPECT_EQ(characterization.state(), Characterization::Configuration);
    EXPECT_EQ(characterization.process(), nullptr);

    struct Case
    {
        const char* name;
        std::function<void()> change;
        CharConfig::ErrorStatus status;
        const char* text;
    };
    const std::vector<Case> cases{
        {"slot out of range", [&] { charSettings().setCharacterizationIndex(7); }, CharConfig::InvalidSlot,
         "Select a user characterization slot"},
        {"repeated analyzer port", [&] { charSettings().setVnaPortForRelation(1, 0); },
         CharConfig::NotUniqueVnaPorts, "VNA ports must be unique"},
        {"repeated module port",
         [&] {
             charSettings().setVnaPortForRelation(1, 1);
             charSettings().setAcmPortForRelation(1, 0);
         },
         CharConfig::NotUniqueAcmPorts, "ACM ports must be unique"},
        {"no analyzer", [&] { characterization.setVnaDeviceView(nullptr); }, CharConfig::VnaDeviceNotSet,
         "No VNA detected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(charSettings().errorStatus(), c.status);
        EXPECT_EQ(charSettings().errorStatusText(), c.text);
        characterization.detectOrientation();
        EXPECT_FALSE(characterization.orientationRunning());
    }
    characterization.setVnaDeviceView(selector.selectedVna());
    charSettings().setCharacterizationIndex(0);
    charSettings().setVnaPortForRelation(1, 1);
    charSettings().setAcmPortForRelation(1, 1);
    EXPECT_EQ(charSettings().errorStatus(), CharConfig::PortNotCalibrated);

    // Automatic orientation needs no calibration to find the cabling.
    charSettings().setOrientation(CharOrientation::Auto);
    EXPECT_EQ(charSettings().errorStatus(), CharConfig::NoError);
    QSignalSpy running(&characterization, &Characterization::orientationRunningChanged);
    characterization.detectOrientation();
    EXPECT_TRUE(characterization.orientationRunning());
    ASSERT_TRUE(waitFor([&] { return !characterization.orientationRunning(); }, 60000));
    EXPECT_EQ(running.count(), 2);
    // Module port 0 is cabled to analyzer port 1 and port 1 to port 0.
    EXPECT_EQ(charSettings().acmPortForRelation(0), 0);
    EXPECT_EQ(charSettings().vnaPortForRelation(0), 1);
    EXPECT_EQ(charSettings().vnaPortForRelation(1), 0);

    // A stimulus change before measuring returns to the settings.
    characterization.characterize();
    ASSERT_EQ(characterization.state(), Characterization::InProgress);
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(
        checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    stimulus->requestSetPointCount(gridPoints + 10);
    ASSERT_TRUE(waitFor([&] { return characterization.state() == Characterization::Configuration; }));
    EXPECT_EQ(characterization.process(), nullptr);
    ASSERT_TRUE(waitFor([&] {
        return test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop);
    }));

    // The module goes: the settings have none left of this model.
    ASSERT_TRUE(removeModule(view));
    EXPECT_EQ(charSettings().acmDeviceView(), fourPort());
}

// A run torn down by a stimulus change, by the module leaving during the write, and the analyzer
// leaving during the write, which lets the write finish.
TEST_F(AcmCharacterizationController, RunsEndWithTheirModuleAndWritesAreProtected)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    ASSERT_TRUE(calibrateAtModule());
    characterization.initialize();
    charSettings().setAcmDeviceView(view);
    charSettings().setOrientation(CharOrientation::Manual);
    charSettings().setCharacterizationIndex(1);
    ASSERT_TRUE(waitFor([&] { return charSettings().errorStatus() == CharConfig::NoError; }))
        << charSettings().errorStatusText().toStdString();

    // The analyzer is deselected while writing: the write finishes, the run ends in Finished.
    characterization.characterize();
    ASSERT_EQ(measureRun(), SingleStep::State::ReadyToApply)
        << characterization.process()->errorMessage().toStdString();
    demoOf(view)->setLatency("writeCharacterization", 300);
    characterization.process()->applyCharacterization();
    characterization.setVnaDeviceView(nullptr);
    EXPECT_EQ(characterization.state(), Characterization::InProgress);
    ASSERT_TRUE(waitFor([&] { return characterization.state() == Characterization::Finished; }, 60000));
    EXPECT_TRUE(wait(view->acmDevice()->characterizationData(1)).has_value());
    characterization.cancel();
    EXPECT_EQ(characterization.state(), Characterization::Configuration);
    characterization.setVnaDeviceView(selector.selectedVna());
    ASSERT_TRUE(waitFor([&] { return charSettings().errorStatus() == CharConfig::NoError; }));

    // The module goes while writing: the run is dropped with a message.
    characterization.characterize();
    ASSERT_EQ(measureRun(), SingleStep::State::ReadyToApply);
    QSignalSpy errors(&characterization, &Characterization::errorOccurred);
    characterization.process()->applyCharacterization();
    ASSERT_EQ(characterization.process()->state(), SingleStep::State::Writing);
    ASSERT_TRUE(removeModule(view));
    EXPECT_EQ(characterization.state(), Characterization::Configuration);
    EXPECT_EQ(characterization.process(), nullptr);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(
        errors.at(0).at(0).toString(),
        "The module was removed while its characterization was being written; the write was abandoned.");
    // Time itself: the abandoned write ends on the module's thread and reports nothing more.
    QTest::qWait(500);
}

// The module list and the port counts: the four-port module on the two-port analyzer, the
// module's removal moving the choice, and the last module going.
TEST_F(AcmCharacterizationController, ModuleChoiceAndPortCounts)
{
    characterization.initialize();
    charSettings().setAcmDeviceView(fourPort());
    EXPECT_EQ(charSettings().acmPortCount(), 4);
    EXPECT_EQ(charSettings().vnaPortCount(), 2);
    EXPECT_EQ(charSettings().errorStatus(), CharConfig::NotEnoughAnalyzerPorts);
    EXPECT_EQ(charSettings().errorStatusText(), "Not enough VNA ports");
    const QVariantList none = CharConfig::genderChoicesForType(Type::Apc7);
    ASSERT_EQ(none.size(), 1);
    EXPECT_EQ(none.front().toMap().value("value").toInt(), 2);
    EXPECT_EQ(CharConfig::genderChoicesForType(Type::Mm35).size(), 2);

    AcmDeviceView* view = twoPort();
    charSettings().setAcmDeviceView(view);
    EXPECT_TRUE(waitFor([&] { return charSettings().errorStatus() == CharConfig::PortNotCalibrated; }));

    // The chosen module goes: the next one is chosen; the last going leaves none.
    AcmDeviceView* four = fourPort();
    for (AcmDeviceView* going : {view, four}) {
        ASSERT_TRUE(removeModule(going));
        EXPECT_EQ(charSettings().acmDeviceView(), going == view ? four : nullptr);
    }
    EXPECT_EQ(charSettings().errorStatus(), CharConfig::AcmDeviceNotSet);
    EXPECT_EQ(charSettings().errorStatusText(), "No ACM detected");
}

// The saved form: records and the chosen module, freshest while the window is open.
TEST_F(AcmCharacterizationController, SaveWritesTheOpenSettings)
{
    QTemporaryDir dir;
    QSettings settingsFile(dir.filePath("state.ini"), QSettings::IniFormat);
    characterization.initialize();
    charSettings().setAcmDeviceView(fourPort());
    charSettings().setOperatorName("Ann");
    characterization.save(settingsFile);
    Characterization again(&acms, &trigger, &controller);
    again.recall(settingsFile);
    EXPECT_EQ(again.selectedAcmSerial(), fourPort()->serialNumber());
    again.initialize();
    EXPECT_EQ(again.configuration()->acmDeviceView(), fourPort());
    EXPECT_EQ(again.configuration()->operatorName(), "Ann");
    again.deinitialize();
}

} // namespace
} // namespace acm_test
