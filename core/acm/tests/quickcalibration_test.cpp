// The quick calibration with a module as the program runs it: the settings over the application's
// module list and the selected analyzer (fitting, statuses, saved form), and the calibration that
// the window drives, end to end on the simulated analyzer with the simulated modules.
#include "acm_bench.h"

#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/stimulus/basefrequencystimulus.h>

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

namespace acm_test {
namespace {

using Relation = Config::PortRelation;
using CalibrationCode = AcmCalibrationProcess::ErrorCode;

class AcmQuickCalibration : public QuickCalibrationBench
{
};

// The settings fitted to a two-port analyzer: port counts, relations out of range, repeated
// ports, the orientation, characterization slots and calibration types.
TEST_F(AcmQuickCalibration, SettingsFitWhatTheDevicesAllow)
{
    QAbstractItemModelTester tester(settings().portRelationsModel(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    settings().setAcmDeviceView(twoPort()); // whichever module connected first was chosen
    QSignalSpy cancels(&settings(), &Config::cancelCalibrationRequested);
    settings().setAcmDeviceView(fourPort());
    EXPECT_GE(cancels.count(), 1);
    ASSERT_EQ(settings().acmPortCount(), 4);
    EXPECT_EQ(settings().vnaPortCount(), 2);
    EXPECT_EQ(settings().maxPortCount(), 2);
    EXPECT_EQ(settings().portRelationsModel()->rowCount(), 2);
    EXPECT_EQ(settings().portRelationsModel()->roleNames().value(256), "vnaPortIndex");
    EXPECT_EQ(settings().portRelationsModel()->roleNames().value(257), "acmPortIndex");
    settings().setUsedPortCount(4);
    EXPECT_EQ(settings().usedPortCount(), 2);
    settings().setUsedPortCount(0);
    EXPECT_EQ(settings().usedPortCount(), 1);
    settings().setUsedPortCount(-3); // ignored
    EXPECT_EQ(settings().record().usedPortCount, 0);
    settings().setUsedPortCount(2);
    EXPECT_EQ(settings().errorStatus(), Config::NoError) << settings().errorMessage().toStdString();

    // VNA port 3 does not exist: it becomes the lowest free one, 0, which repeats the second.
    QSignalSpy changed(&settings(), &Config::portRelationChanged);
    settings().setVnaPortForRelation(0, 3);
    settings().setVnaPortForRelation(1, 0);
    EXPECT_EQ(applied(), (std::vector<Relation>{{0, 0}, {0, 1}}));
    EXPECT_EQ(settings().errorStatus(), Config::NotUniqueVnaPorts);
    EXPECT_EQ(settings().errorMessage(), "VNA ports must be unique");
    EXPECT_GE(changed.count(), 1);
    auto* model = settings().portRelationsModel();
    EXPECT_EQ(model->data(model->index(1, 0), 256).toInt(), 0);
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::DisplayRole).isValid());
    EXPECT_TRUE(model->setData(model->index(1, 0), 1, 256));
    EXPECT_FALSE(model->setData(model->index(1, 0), 1, Qt::DisplayRole));
    EXPECT_EQ(applied(), (std::vector<Relation>{{0, 0}, {1, 1}}));
    EXPECT_EQ(settings().errorStatus(), Config::NoError);

    // The same module port twice: refused in Manual orientation, left to the detection in Auto.
    EXPECT_TRUE(model->setData(model->index(1, 0), 0, 257));
    EXPECT_EQ(settings().errorStatus(), Config::NotUniqueAcmPorts);
    settings().setOrientation(Config::Auto);
    EXPECT_EQ(settings().errorStatus(), Config::NoError);
    settings().setAcmPortForRelation(1, 3);
    EXPECT_EQ(settings().acmPortForRelation(1), 0);
    settings().setOrientation(Config::Manual);
    settings().setAcmPortForRelation(1, 3);
    EXPECT_EQ(settings().acmPortForRelation(1), 3);
    EXPECT_EQ(settings().errorStatus(), Config::NoError);

    // A module port beyond the module becomes the lowest free one.
    settings().setAcmDeviceView(twoPort());
    EXPECT_EQ(applied(), (std::vector<Relation>{{0, 0}, {1, 1}}));
    EXPECT_EQ(settings().record().portRelations[1].acmPort, 3); // the record keeps what was asked

    // Characterization slots: a slot the module does not have applies as the factory one.
    settings().setCharacterizationIndex(5);
    EXPECT_EQ(settings().characterizationIndex(), Config::FactoryCharacterization);
    EXPECT_TRUE(settings().characterizationsModel());
    ASSERT_TRUE(waitFor([&] { return settings().characterizationsModel()->rowCount() == 4; }));
    settings().setCharacterizationIndex(0);
    EXPECT_EQ(settings().characterizationIndex(), 0u);
    // The simulated user slots are empty.
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::CharacterizationEmpty; }));
    EXPECT_EQ(settings().errorMessage(), "Selected characterization is empty");
    settings().setCharacterizationIndex(Config::FactoryCharacterization);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));

    // Type 0 is never listed: it applies as the first listed type.
    settings().setCalibrationType(CalibrationType::FullOnePort);
    EXPECT_EQ(settings().calibrationType(), CalibrationType::FullNPort);
    settings().setCalibrationType(CalibrationType::ResponseThru);
    EXPECT_EQ(settings().calibrationType(), CalibrationType::ResponseThru);
    EXPECT_TRUE(settings().hasSourcePortRelation());
    EXPECT_EQ(settings().availableSourcePorts(), (QList<int>{0, 1}));
    settings().setSourcePortRelationIndex(7);
    EXPECT_EQ(settings().sourcePortRelationIndex(), 0);
    settings().setSourcePortRelationIndex(1);
    EXPECT_EQ(settings().sourcePortRelationIndex(), 1);
    // Response Thru takes two ports: with one it is not listed.
    settings().setUsedPortCount(1);
    EXPECT_EQ(settings().calibrationType(), CalibrationType::FullNPort);
    settings().setUsedPortCount(2);
    EXPECT_EQ(settings().calibrationType(), CalibrationType::ResponseThru);

    // Start only without an error, with the module cabled to the ports.
    QSignalSpy starts(&settings(), &Config::startCalibrationRequested);
    settings().startCalibration();
    EXPECT_EQ(starts.count(), 0) << "a module on no port is never used";
    EXPECT_EQ(settings().errorStatus(), Config::AcmDeviceNotConnected);
    EXPECT_EQ(settings().errorMessage(),
              QString("ACM acm4815 #%1 is not cabled to the VNA ports 1, 2").arg(twoPort()->serialNumber()));
    attach(twoPort(), {0, 1});
    settings().startCalibration();
    EXPECT_EQ(starts.count(), 1);
    EXPECT_EQ(settings().errorStatus(), Config::NoError);
    settings().setVnaPortForRelation(1, 0);
    settings().startCalibration();
    EXPECT_EQ(starts.count(), 1);

    // Without an analyzer or a module.
    cancels.clear();
    settings().setVnaDeviceView(nullptr);
    EXPECT_EQ(settings().errorStatus(), Config::VnaDeviceNotSet);
    EXPECT_EQ(settings().maxPortCount(), 0);
    EXPECT_EQ(settings().usedPortCount(), 0);
    EXPECT_EQ(settings().sourcePortRelationIndex(), -1);
    EXPECT_EQ(settings().portRelationsModel()->rowCount(), 0);
    EXPECT_GE(cancels.count(), 1);
    settings().setVnaDeviceView(selector.selectedVna());
    settings().setAcmDeviceView(nullptr);
    EXPECT_EQ(settings().errorStatus(), Config::AcmDeviceNotSet);
    EXPECT_EQ(settings().errorMessage(), "ACM device not set");
    EXPECT_EQ(settings().characterizationsModel(), nullptr);
    EXPECT_EQ(settings().acmPortForRelation(5), 0);
}

TEST_F(AcmQuickCalibration, StimulusOutsideTheCharacterizationIsReported)
{
    // User slot 1 holds a characterization of 1 MHz to 500 MHz.
    AcmDeviceView* view = twoPort();
    const auto sim =
        manager.simBench().accessories().module(view->modelName().toStdString(), view->serialNumber());
    ASSERT_NE(sim, nullptr);
    auto narrow = *sim->characterization(Config::FactoryCharacterization);
    // One segment over as many points as the stored data hold.
    narrow.header.segments = {
        {1e6, 500e6, static_cast<std::uint32_t>(narrow.reflections.front().data.size())}};
    sim->store(0, narrow);
    settings().setAcmDeviceView(view);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    ASSERT_TRUE(waitFor([&] { return settings().characterizationsModel()->rowCount() == 4; }));
    settings().setCharacterizationIndex(0);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::StimulusOutsideAcmRange; }));
    EXPECT_EQ(settings().errorMessage(), "Stimulus 100 kHz - 1 GHz is outside the ACM range 1 MHz - 500 MHz");
    // Exactly the characterization's range is inside; one hertz more is not.
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 21, 1e6, 500e6));
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    ASSERT_TRUE(test::setLinearSweep(*checkedChannel->ratioMeasurement(), 21, 1e6, 500e6 + 1.0));
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::StimulusOutsideAcmRange; }));
    sim->erase(0);
}

// The settings follow the connected modules: a new module is chosen when none is, a module that
// goes hands the choice to the next one.
TEST_F(AcmQuickCalibration, SettingsFollowTheConnectedModules)
{
    settings().setAcmDeviceView(twoPort());
    AcmDeviceView* other = fourPort();
    twoPort()->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return list().rowCount() == 1; }));
    EXPECT_EQ(settings().acmDeviceView(), other);
    EXPECT_EQ(settings().acmPortCount(), 4);
    other->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return list().rowCount() == 0; }));
    EXPECT_EQ(settings().acmDeviceView(), nullptr);
    EXPECT_EQ(settings().errorStatus(), Config::AcmDeviceNotSet);
    other->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return settings().acmDeviceView() == other; }));
}

// The saved form: the record (not the fitted values) in "quick_acm_calibration", written and read
// by the application state's calibration group; bad stored values are refused or fitted.
TEST_F(AcmQuickCalibration, SavedSettingsComeBackAndBadOnesAreFitted)
{
    settings().setAcmDeviceView(fourPort());
    settings().setUsedPortCount(3);
    settings().setCharacterizationIndex(1);
    settings().setCalibrationType(CalibrationType::OnePathNPort);
    settings().setSourcePortRelationIndex(1);
    settings().setOrientation(Config::Auto);
    settings().setVnaPortForRelation(0, 1);
    settings().setVnaPortForRelation(1, 0);
    const Config::Record saved = settings().record();
    ASSERT_EQ(saved.portRelations.size(), 2u);

    QTemporaryDir dir;
    QSettings file(dir.filePath("state.ini"), QSettings::IniFormat);
    CalibrationStateGroup group(nullptr, &settings(), nullptr, nullptr);
    group.save(file);
    file.sync();
    EXPECT_EQ(file.value("quick_acm_calibration/used_port_count").toInt(), 3);
    EXPECT_EQ(file.value("quick_acm_calibration/characterization_index").toInt(), 1);
    EXPECT_EQ(file.value("quick_acm_calibration/vna_ports").toList().size(), 2);

    // Another program reads it back.
    Config recalled(&acms, &controller);
    recalled.setVnaDeviceView(selector.selectedVna());
    recalled.setAcmDeviceView(fourPort());
    QSettings again(dir.filePath("state.ini"), QSettings::IniFormat);
    CalibrationStateGroup(nullptr, &recalled, nullptr, nullptr).recall(again);
    Config::Record expected = saved;
    expected.orientation = Config::Auto; // the orientation lives beside the record until a recall
    EXPECT_EQ(recalled.record(), expected);
    EXPECT_EQ(recalled.orientation(), Config::Auto);
    EXPECT_EQ(recalled.usedPortCount(), 2);

    // The factory characterization is written as -1 and read back.
    settings().setCharacterizationIndex(Config::FactoryCharacterization);
    group.save(file);
    file.sync();
    EXPECT_EQ(file.value("quick_acm_calibration/characterization_index").toInt(), -1);
    QSettings third(dir.filePath("state.ini"), QSettings::IniFormat);
    CalibrationStateGroup(nullptr, &recalled, nullptr, nullptr).recall(third);
    EXPECT_EQ(recalled.record().characterizationIndex, Config::FactoryCharacterization);

    struct Case
    {
        const char* name;
        QVariantMap values;
        std::function<void(const Config&)> check;
    };
    const std::vector<Case> cases = {
        {"lists of different lengths",
         {{"vna_ports", QVariantList{0, 1, 2}}, {"acm_ports", QVariantList{0, 1}}},
         [](const Config& c) {
             // Padded to the devices again, (i, i).
             EXPECT_EQ(c.applied().portRelations, (std::vector<Relation>{{0, 0}, {1, 1}}));
         }},
        {"a negative port",
         {{"vna_ports", QVariantList{0, -1}}, {"acm_ports", QVariantList{0, 1}}},
         [](const Config& c) {
             EXPECT_EQ(c.applied().portRelations, (std::vector<Relation>{{0, 0}, {1, 1}}));
         }},
        {"a port that is no number",
         {{"vna_ports", QVariantList{0, "x"}}, {"acm_ports", QVariantList{1, 0}}},
         [](const Config& c) {
             EXPECT_EQ(c.applied().portRelations, (std::vector<Relation>{{0, 0}, {1, 1}}));
         }},
        {"ports beyond the devices",
         {{"vna_ports", QVariantList{7, 1}}, {"acm_ports", QVariantList{1, 90}}, {"used_port_count", 99}},
         [](const Config& c) {
             EXPECT_EQ(c.applied().portRelations, (std::vector<Relation>{{0, 1}, {1, 0}}));
             EXPECT_EQ(c.usedPortCount(), 2);
         }},
        {"type, orientation and source out of range",
         {{"calibration_type", 9}, {"orientation", 7}, {"source_port_relation_index", 12}},
         [](const Config& c) {
             EXPECT_EQ(c.record().calibrationType, CalibrationType::FullNPort);
             EXPECT_EQ(c.orientation(), Config::Manual);
             EXPECT_EQ(c.sourcePortRelationIndex(), 0);
         }},
        {"texts where numbers belong",
         {{"used_port_count", "many"}, {"characterization_index", "x"}, {"calibration_type", "full"}},
         [](const Config& c) {
             EXPECT_EQ(c.record().usedPortCount, 1);
             EXPECT_EQ(c.record().characterizationIndex, Config::FactoryCharacterization);
             EXPECT_EQ(c.record().calibrationType, CalibrationType::FullNPort);
         }},
        {"a slot the module does not have",
         {{"characterization_index", 4294967294u}},
         [](const Config& c) { EXPECT_EQ(c.characterizationIndex(), Config::FactoryCharacterization); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings bad(dir.filePath(QStringLiteral("%1.ini").arg(&c - cases.data())), QSettings::IniFormat);
        bad.beginGroup("quick_acm_calibration");
        for (auto it = c.values.begin(); it != c.values.end(); ++it)
            bad.setValue(it.key(), it.value());
        bad.endGroup();
        bad.sync();
        Config target(&acms, &controller);
        target.setVnaDeviceView(selector.selectedVna());
        target.setAcmDeviceView(twoPort());
        CalibrationStateGroup(nullptr, &target, nullptr, nullptr).recall(bad);
        c.check(target);
    }

    // Another version changes nothing; without the group nothing is read.
    QSettings future(dir.filePath("future.ini"), QSettings::IniFormat);
    future.setValue("quick_acm_calibration/version", 1);
    future.setValue("quick_acm_calibration/used_port_count", 2);
    const Config::Record before = recalled.record();
    CalibrationStateGroup(nullptr, &recalled, nullptr, nullptr).recall(future);
    EXPECT_EQ(recalled.record(), before);
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    CalibrationStateGroup(nullptr, &recalled, nullptr, nullptr).recall(empty);
    EXPECT_EQ(recalled.record(), before);
}

TEST(AcmQuickCalibrationTexts, ErrorChainsReadAsOneSentence)
{
    using DeviceError = AcmDeviceError;
    const AcmCalibrationProcess::Error error(
        CalibrationCode::AcmDeviceError,
        DeviceError(IAcmDevice::ErrorCode::ReadFailed, DeviceError(IAcmDevice::ErrorCode::Busy)));
    const QString read = QString::fromStdString(DeviceError(IAcmDevice::ErrorCode::ReadFailed).message());
    const QString busy = QString::fromStdString(DeviceError(IAcmDevice::ErrorCode::Busy).message());
    EXPECT_EQ(Single::userText(error),
              QStringLiteral("Error response from ACM device: %1; %2").arg(read, busy));
    EXPECT_EQ(Single::logText(error),
              QStringLiteral("The ACM device reply contains an error.\n  %1\n  %2").arg(read, busy));
    const std::vector<std::pair<CalibrationCode, QString>> plain = {
        {CalibrationCode::UnknownError, "Unknown error during ACM calibration"},
        {CalibrationCode::KitNotConfigured, "Internal error during ACM configuration"},
        {CalibrationCode::OperationInProgress, "Internal error during ACM configuration"},
        {CalibrationCode::CorrectorCreationFailed, "Failed to create calibration corrector"},
        {CalibrationCode::ChannelConfigurationChanged, "Measurement interrupted by a configuration change"},
        {CalibrationCode::OrientationFailed,
         "Auto orientation error. Check connection or map the ports manually"},
        {CalibrationCode::CharacterizationEmpty, "Selected characterization is empty"},
        {CalibrationCode::CharacterizationReadFailed,
         "Failed to read the selected characterization from the ACM"},
        {CalibrationCode::StimulusOutsideCharacterization,
         "Stimulus range exceeds the ACM characterization frequency range"},
    };
    for (const auto& [code, text] : plain)
        EXPECT_EQ(Single::userText(code), text);
}

// The life cycle of the quick calibration: nothing before initialize, one run at a time, the
// analyzer checked before the process is asked.
TEST_F(AcmQuickCalibration, CalibrationFollowsTheQuickCalibrationLifeCycle)
{
    attach(twoPort(), {0, 1});
    settings().setAcmDeviceView(twoPort());
    QSignalSpy processes(&calibration, &BasicAcmCalibration::processChanged);
    calibration.startCalibration();
    EXPECT_EQ(calibration.state(), QuickCalibration::Uninitialized);
    EXPECT_EQ(calibration.process(), nullptr);
    calibration.initialize();
    ASSERT_EQ(calibration.state(), QuickCalibration::Configuration);
    calibration.startCalibration();
    ASSERT_EQ(calibration.state(), QuickCalibration::InProgress);
    EXPECT_EQ(processes.count(), 1);
    Single* process = calibration.process();
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->state(), Single::ReadyToMeasure);
    calibration.startCalibration(); // ignored while one runs
    EXPECT_EQ(calibration.process(), process);
    process->applyCorrection(); // nothing measured: ignored
    EXPECT_EQ(process->state(), Single::ReadyToMeasure);

    calibration.cancelCalibration();
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(calibration.calibrationProcess(), nullptr);

    // Without an analyzer the front says so and the process is never set up.
    settings().setVnaDeviceView(nullptr);
    calibration.startCalibration();
    ASSERT_NE(calibration.process(), nullptr);
    EXPECT_EQ(calibration.process()->state(), Single::Idle);
    EXPECT_EQ(calibration.process()->errorMessage(), "VNA is not connected.");
    calibration.deinitialize();
    EXPECT_EQ(calibration.state(), QuickCalibration::Uninitialized);
    EXPECT_EQ(calibration.process(), nullptr);
    settings().setVnaDeviceView(selector.selectedVna());
}

// The end to end run through the calibration the window drives: a full two-port with the
// factory characterization gives the device under test; an error of the run reads as its text.
TEST_F(AcmQuickCalibration, FullTwoPortThroughTheQuickCalibration)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    settings().setAcmDeviceView(view);
    settings().setUsedPortCount(2);
    settings().setCalibrationType(CalibrationType::FullNPort);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    calibration.initialize();
    calibration.startCalibration();
    Single* process = calibration.process();
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->state(), Single::ReadyToMeasure);
    QSignalSpy states(process, &Single::stateChanged);
    ASSERT_EQ(measure(), Single::ReadyToApply) << process->errorMessage().toStdString();
    QList<Single::State> seen;
    for (const auto& args : states)
        seen << args.front().value<Single::State>();
    EXPECT_EQ(seen, (QList<Single::State>{Single::FetchingKit, Single::Measuring, Single::ReadyToApply}));

    // Measure again from ReadyToApply, then apply: the calibration finishes.
    ASSERT_EQ(measure(), Single::ReadyToApply);
    process->applyCorrection();
    EXPECT_EQ(process->state(), Single::Completed);
    EXPECT_EQ(calibration.state(), QuickCalibration::Finished);
    calibration.cancelCalibration(); // ignored once finished
    EXPECT_EQ(calibration.process(), process);

    attach(view, {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-9);
    calibration.deinitialize();

    // A slot without a characterization: the run fails with the text of its code and cause.
    attach(view, {0, 1});
    calibration.initialize();
    settings().setCharacterizationIndex(1);
    calibration.startCalibration();
    ASSERT_EQ(measure(), Single::ReadyToMeasure);
    EXPECT_EQ(calibration.process()->lastErrorCode(), CalibrationCode::CharacterizationEmpty);
    EXPECT_TRUE(calibration.process()->errorMessage().startsWith("Selected characterization is empty: "))
        << calibration.process()->errorMessage().toStdString();
    calibration.deinitialize();
}

TEST_F(AcmQuickCalibration, AutoOrientationFindsAPermutedModule)
{
    AcmDeviceView* view = twoPort();
    attach(view, {1, 0});
    settings().setAcmDeviceView(view);
    settings().setUsedPortCount(2);
    settings().setOrientation(Config::Auto);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    calibration.initialize();
    calibration.startCalibration();
    QSignalSpy cancels(&settings(), &Config::cancelCalibrationRequested);
    QSignalSpy relations(&settings(), &Config::portRelationChanged);
    Single* process = calibration.process();
    ASSERT_NE(process, nullptr);
    process->triggerMeasurement();
    EXPECT_EQ(process->state(), Single::DetectingOrientation);
    ASSERT_TRUE(waitFor([&] { return process->state() == Single::ReadyToApply; }, 60000))
        << process->errorMessage().toStdString();
    // The detected module ports are in the settings; the run went on.
    EXPECT_EQ(settings().portRelations(), (std::vector<Relation>{{0, 1}, {1, 0}}));
    EXPECT_EQ(relations.count(), 2);
    EXPECT_EQ(cancels.count(), 0);
    EXPECT_EQ(calibration.state(), QuickCalibration::InProgress);
    process->applyCorrection();
    ASSERT_EQ(calibration.state(), QuickCalibration::Finished);
    attach(view, {});
    EXPECT_LT(correctedDeviation(allPairs(), test::linearPoints(gridPoints, gridStart, gridStop)).vector,
              1e-9);
}

// A characterization the module returns with sizes that disagree (kept in its memory behind its
// checks) is shown as absent by the module's characterization list and by the settings, and a run
// with it fails as with an empty slot; a sound copy beside it shows.
TEST_F(AcmQuickCalibration, InconsistentCharacterizationIsShownAsAbsent)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    const auto sim =
        manager.simBench().accessories().module(view->modelName().toStdString(), view->serialNumber());
    ASSERT_NE(sim, nullptr);
    const acm::Characterization factory = *sim->characterization(IAcmDevice::kFactoryCharacterization);
    sim->store(1, factory);
    const auto shorten = [](acm::Characterization& c) {
        for (auto& reflection : c.reflections)
            reflection.data.pop_back();
        for (auto& thru : c.thrus) {
            for (auto& [direction, data] : thru.data)
                data.pop_back();
        }
    };
    struct Case
    {
        const char* name;
        std::function<void(acm::Characterization&)> spoil;
    };
    const std::vector<Case> cases = {
        {"data one point short of the segments", shorten},
        {"a segment the data do not hold",
         [](auto& c) {
             c.header.segments.push_back({9e9, 9.5e9, 10});
         }},
        {"a segment without points",
         [](auto& c) {
             c.header.segments.push_back({9e9, 9e9, 0});
         }},
        {"no segments", [](auto& c) { c.header.segments.clear(); }},
    };

    AcmCharacterizationList characterizations(view->acmDevice());
    QAbstractItemModelTester tester(&characterizations,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(waitFor([&] { return characterizations.rowCount() == 4; }));
    settings().setAcmDeviceView(view);
    settings().setUsedPortCount(2);
    settings().setCalibrationType(CalibrationType::FullNPort);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        acm::Characterization spoiled = factory;
        c.spoil(spoiled);
        sim->store(0, spoiled);

        // The sound copy in User 2 shows with its rows; User 1 shows labels only and cannot be erased.
        characterizations.setCharacterizationIndex(1);
        ASSERT_TRUE(waitFor([&] {
            return characterizations.characterizationPresent() &&
                   characterizations.characterizationDataModel()->size() == 11;
        }));
        characterizations.setCharacterizationIndex(0);
        ASSERT_TRUE(waitFor([&] { return characterizations.characterizationDataModel()->size() == 9; }));
        // Time itself under test: the late answer for the characterization left changes nothing.
        QTest::qWait(50);
        EXPECT_FALSE(characterizations.characterizationPresent());
        EXPECT_FALSE(characterizations.canErase());
        EXPECT_EQ(
            characterizations.characterizationDataModel()->get(3, AcmCharacterizationPropertyList::Value),
            QString());

        settings().setCharacterizationIndex(1);
        ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
        settings().setCharacterizationIndex(0);
        ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::CharacterizationEmpty; }));

        calibration.initialize();
        calibration.startCalibration();
        ASSERT_EQ(measure(), Single::ReadyToMeasure);
        EXPECT_EQ(calibration.process()->lastErrorCode(), CalibrationCode::CharacterizationEmpty);
        calibration.deinitialize();
    }
}

// A run abandoned by its module leaving, by a stimulus change, and not by another module leaving.
TEST_F(AcmQuickCalibration, RunsAreAbandonedWhenTheirModuleOrStimulusChanges)
{
    AcmDeviceView* view = twoPort();
    attach(view, {0, 1});
    settings().setAcmDeviceView(view);
    settings().setUsedPortCount(2);
    calibration.initialize();

    // Another module goes: nothing changes.
    calibration.startCalibration();
    ASSERT_EQ(calibration.state(), QuickCalibration::InProgress);
    const devices::IDeviceInfo* extra =
        manager.addDemoInfo(std::make_unique<devices::DemoAcmDeviceInfo>("acm4815", "1009"));
    ASSERT_NE(extra, nullptr);
    ASSERT_TRUE(manager.removeDemoInfo(extra));
    EXPECT_EQ(calibration.state(), QuickCalibration::InProgress);

    // A stimulus change while in progress returns to the settings without an error.
    QSignalSpy processes(&calibration, &BasicAcmCalibration::processChanged);
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(
        checkedChannel->ratioMeasurement()->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    stimulus->requestSetPointCount(gridPoints + 10);
    ASSERT_TRUE(waitFor([&] { return calibration.state() == QuickCalibration::Configuration; }));
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_EQ(processes.count(), 1);
    ASSERT_TRUE(waitFor([&] {
        return test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop);
    }));

    // The module goes from the program while its standards are measured: the run is dropped, the
    // channel is left as it was, and a new calibration with the other module works.
    auto* demo = dynamic_cast<devices::sim::DemoAcmDevice*>(view->acmDevice()->device());
    ASSERT_NE(demo, nullptr);
    demo->setLatency("setPortsState", 150);
    calibration.startCalibration();
    Single* process = calibration.process();
    ASSERT_NE(process, nullptr);
    process->triggerMeasurement();
    ASSERT_TRUE(waitFor([&] { return process->state() == Single::Measuring; }, 20000));
    QPointer<AcmCalibrationProcess> running = calibration.calibrationProcess();
    ASSERT_TRUE(removeModule(view));
    EXPECT_EQ(calibration.state(), QuickCalibration::Configuration);
    EXPECT_EQ(calibration.process(), nullptr);
    EXPECT_TRUE(waitFor([&] { return running.isNull(); }, 1000)); // dropped on the next turn
    EXPECT_NE(settings().acmDeviceView(), nullptr);               // the other module is chosen
    EXPECT_EQ(settings().acmDeviceView(), fourPort());
    // Time itself: whatever the dropped run left behind ends and reports nothing meanwhile.
    QTest::qWait(400);
    EXPECT_TRUE(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().empty());

    AcmDeviceView* four = fourPort();
    attach(four, {0, 1});
    settings().setUsedPortCount(2);
    settings().setCalibrationType(CalibrationType::FullNPort);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    ASSERT_TRUE(waitFor([&] {
        return test::setLinearSweep(*checkedChannel->ratioMeasurement(), gridPoints, gridStart, gridStop);
    }));
    calibration.startCalibration();
    ASSERT_EQ(measure(), Single::ReadyToApply) << calibration.process()->errorMessage().toStdString();
}

// The four-port analyzer and module: a one-port, a response thru and a one-path calibration through
// the quick calibration each give the device under test.
TEST_F(AcmQuickCalibration, FourPortPlansThroughTheQuickCalibration)
{
    selectFourPortAnalyzer();
    calibration.setVnaDeviceView(selector.selectedVna());
    bench().setMatchedPorts(true);
    AcmDeviceView* view = fourPort();
    settings().setAcmDeviceView(view);
    ASSERT_EQ(settings().maxPortCount(), 4);
    struct Case
    {
        const char* name;
        std::vector<Relation> relations; // analyzer port, module port
        CalibrationType type;
        int source;
        std::vector<vna::ScanPorts> corrected;
    };
    const std::vector<Case> cases = {
        {"one-port", {{2, 2}}, CalibrationType::FullNPort, -1, {{2, 2}}},
        {"response thru", {{0, 0}, {3, 3}}, CalibrationType::ResponseThru, 0, {{3, 0}}},
        {"one path", {{0, 0}, {1, 1}, {2, 2}}, CalibrationType::OnePathNPort, 1, {{1, 1}, {0, 1}, {2, 1}}},
    };
    calibration.initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        attach(view, {0, 1, 2, 3});
        checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
        settings().setUsedPortCount(static_cast<int>(c.relations.size()));
        // Free the analyzer ports first so that no step repeats one.
        for (std::size_t i = 0; i < 4; ++i)
            settings().setVnaPortForRelation(static_cast<int>(i), static_cast<int>(i));
        for (std::size_t i = 0; i < c.relations.size(); ++i) {
            settings().setVnaPortForRelation(static_cast<int>(i), c.relations[i].vnaPort);
            settings().setAcmPortForRelation(static_cast<int>(i), c.relations[i].acmPort);
        }
        for (std::size_t i = c.relations.size(); i < 4; ++i) {
            // Unused relations keep out of the way of the used ones.
            settings().setVnaPortForRelation(static_cast<int>(i), static_cast<int>(i));
        }
        settings().setCalibrationType(c.type);
        if (c.source >= 0)
            settings().setSourcePortRelationIndex(c.source);
        ASSERT_EQ(settings().portRelations(), c.relations);
        ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }))
            << settings().errorMessage().toStdString();
        calibration.startCalibration();
        ASSERT_EQ(measure(), Single::ReadyToApply) << calibration.process()->errorMessage().toStdString();
        calibration.process()->applyCorrection();
        ASSERT_EQ(calibration.state(), QuickCalibration::Finished);
        attach(view, {});
        EXPECT_LT(correctedDeviation(c.corrected, test::linearPoints(gridPoints, gridStart, gridStop)).vector,
                  1e-9);
        calibration.deinitialize();
        calibration.initialize();
    }
}

// The kinds and ports of the corrections in force on the channel (the run puts the channel back from a
// saved copy, so the objects themselves are new).
std::vector<std::pair<int, std::vector<int>>> correctionsOf(Channel* channel)
{
    std::vector<std::pair<int, std::vector<int>>> found;
    for (const auto& corrector : channel->ratioMeasurement()->correctionManager()->activeCorrectors())
        found.emplace_back(static_cast<int>(corrector->type()),
                           std::vector<int>(corrector->ports().begin(), corrector->ports().end()));
    return found;
}

// A run set up for what changes in the settings meanwhile (as the window's controls and the remote commands
// write them), before it measures and once measured: it stops, nothing of it is applied, and the reason is
// told once and kept for the settings page until the next start. For every calibration type offered on two
// ports the type is changed; the ports, their number, the module and the analyzer with the full type.
TEST_F(AcmQuickCalibration, ARunStopsWithTheReasonWhenItsSettingsChange)
{
    AcmDeviceView* two = twoPort();
    AcmDeviceView* four = fourPort();
    attach(two, {0, 1});
    settings().setAcmDeviceView(two);
    settings().setUsedPortCount(2);
    settings().setCalibrationType(CalibrationType::FullNPort);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    calibration.initialize();
    // A first calibration applied: what a stopped run must leave in force.
    calibration.startCalibration();
    ASSERT_EQ(measure(), Single::ReadyToApply);
    calibration.process()->applyCorrection();
    ASSERT_EQ(calibration.state(), QuickCalibration::Finished)
        << calibration.process()->errorMessage().toStdString();
    calibration.deinitialize();
    calibration.initialize();
    const auto first = correctionsOf(checkedChannel);
    ASSERT_EQ(first.size(), 1u);

    const auto name = [](const AcmDeviceView* view) {
        return QStringLiteral("%1 #%2").arg(view->modelName()).arg(view->serialNumber());
    };
    struct Change
    {
        QString what;
        CalibrationType type; // the run's
        std::function<void()> make;
        std::function<void()> undo;
        QString reason;
    };
    std::vector<Change> changes;
    const auto types = settings().calibrationTypesModel()->items();
    ASSERT_GE(types.size(), 2u);
    for (std::size_t i = 0; i < types.size(); ++i) {
        const CalibrationType from = types[i].type;
        const CalibrationType to = types[(i + 1) % types.size()].type;
        changes.push_back({AvailableCalibrationTypesModel::typeName(from), from,
                           [this, to] { settings().setCalibrationType(to); }, [] {},
                           QStringLiteral("the calibration type changed from %1 to %2")
                               .arg(AvailableCalibrationTypesModel::typeName(from),
                                    AvailableCalibrationTypesModel::typeName(to))});
    }
    const CalibrationType full = CalibrationType::FullNPort;
    changes.push_back({"one port", full, [this] { settings().setUsedPortCount(1); },
                       [this] { settings().setUsedPortCount(2); }, "the number of ports changed from 2 to 1"});
    changes.push_back({"VNA port", full, [this] { settings().setVnaPortForRelation(1, 0); },
                       [this] { settings().setVnaPortForRelation(1, 1); },
                       "the VNA ports changed from 1, 2 to 1, 1"});
    changes.push_back({"ACM ports", full, [this] { settings().setAcmPortForRelation(0, 1); },
                       [this] { settings().setAcmPortForRelation(0, 0); },
                       "the ACM ports changed from A, B to B, B"});
    // The other module, cabled to the ports as well, chosen in the settings.
    changes.push_back({"module", full,
                       [this, four] {
                           attach(four, {0, 1, -1, -1});
                           settings().setAcmDeviceView(four);
                       },
                       [this, two, four] {
                           settings().setAcmDeviceView(two);
                           attach(four, {});
                       },
                       QStringLiteral("the ACM changed from %1 to %2").arg(name(two), name(four))});
    changes.push_back({"analyzer", full, [this] { calibration.setVnaDeviceView(nullptr); },
                       [this] { calibration.setVnaDeviceView(selector.selectedVna()); },
                       "no VNA is selected any more"});

    QSignalSpy stops(&calibration, &BasicAcmCalibration::calibrationStopped);
    for (const Change& change : changes) {
        for (const bool measured : {false, true}) {
            SCOPED_TRACE((change.what + (measured ? " once measured" : " before measuring")).toStdString());
            settings().setCalibrationType(change.type);
            ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }))
                << settings().errorMessage().toStdString();
            calibration.startCalibration();
            ASSERT_EQ(calibration.state(), QuickCalibration::InProgress);
            EXPECT_EQ(calibration.stopMessage(), QString()) << "a start clears the note";
            if (measured) {
                ASSERT_EQ(measure(), Single::ReadyToApply) << calibration.process()->errorMessage().toStdString();
            }
            stops.clear();
            change.make();
            EXPECT_EQ(calibration.state(), QuickCalibration::Configuration) << "the run goes on";
            EXPECT_EQ(calibration.process(), nullptr);
            ASSERT_EQ(stops.count(), 1);
            EXPECT_EQ(stops.front().front().toString().toStdString(), change.reason.toStdString());
            EXPECT_EQ(calibration.stopMessage().toStdString(), ("Calibration stopped: " + change.reason).toStdString());
            EXPECT_TRUE(waitFor([&] { return correctionsOf(checkedChannel) == first; }));
            change.undo();
            EXPECT_EQ(stops.count(), 1) << "nothing runs any more";
        }
    }
    // The note goes with the calibration's end.
    calibration.deinitialize();
    EXPECT_EQ(calibration.stopMessage(), QString());
}

// What leaves the run's set-up as it was stops nothing: the characterization chosen, a module taken off
// that the run does not use, the source port of a type without one.
TEST_F(AcmQuickCalibration, ChangesTheRunDoesNotDependOnLeaveItRunning)
{
    attach(twoPort(), {0, 1});
    attach(fourPort(), {0, 1, -1, -1});
    settings().setAcmDeviceView(twoPort());
    settings().setUsedPortCount(2);
    settings().setCalibrationType(CalibrationType::FullNPort);
    ASSERT_TRUE(waitFor([&] { return settings().errorStatus() == Config::NoError; }));
    calibration.initialize();
    calibration.startCalibration();
    QSignalSpy stops(&calibration, &BasicAcmCalibration::calibrationStopped);
    attach(fourPort(), {});
    settings().setSourcePortRelationIndex(1);
    EXPECT_EQ(calibration.state(), QuickCalibration::InProgress);
    EXPECT_EQ(stops.count(), 0);
    ASSERT_EQ(measure(), Single::ReadyToApply) << calibration.process()->errorMessage().toStdString();
    EXPECT_EQ(calibration.stopMessage(), QString());
    calibration.deinitialize();
}

} // namespace
} // namespace acm_test
