// The guided kit calibration and its keeper on the simulated analyzer: the active channel of a
// channel controller is calibrated in the process's order of steps, records are kept and
// restored, and errors reach the user as the error status.
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibrationworkflow/calibrationkeepers.h>

#include "calibration_fixture.h"

namespace calibration_test {
namespace {

class GuidedCalibration : public SelectedAnalyzerBench
{
protected:
    GuidedCalibration() { keeper.setPhysicalPortCount(2); }

    ~GuidedCalibration() override { keeper.deinitialize(); }

    // Connects what the current step asks for and measures it, until the process is ready.
    QStringList measureAll(ICalibrationProcess& process)
    {
        QStringList order;
        for (int guard = 0; guard < 32 && !process.isReady(); ++guard) {
            ICalibrationStep* step = process.currentStep();
            if (!step)
                break;
            CalibrationStepDisplayProperties display(step);
            order << display.className() + " " + display.connectionName();
            if (step->classType() == ClassType::Thru)
                connectStandard(ClassType::Thru, {display.firstPortIndex(), display.secondPortIndex()});
            else
                connectStandard(step->classType(), {display.firstPortIndex()});
            if (!measureStep(*step))
                break;
        }
        return order;
    }

    // The guided calibration on the bench kit, chosen by its name as the user picks it.
    BasicCalibration* calibration()
    {
        keeper.initialize();
        BasicCalibration* guided = keeper.calibration();
        if (guided) {
            auto* model = guided->portPresetModel();
            model->selectKit(model->kitIndexForName(QString::fromLatin1(benchKitName)));
        }
        return guided;
    }

    BasicCalibrationKeeper keeper{&trigger, &controller, kits.kits(), &connectors, &impedance, &selector};
};

TEST_F(GuidedCalibration, ErrorStatusTellsWhatPreventsACalibration)
{
    keeper.initialize();
    ASSERT_NE(keeper.calibration(), nullptr);
    // Unchosen, the first kit of the offered order is selected.
    auto* offered = keeper.calibration()->portPresetModel();
    EXPECT_EQ(offered->selectedKitIndex(), 0);
    EXPECT_EQ(offered->selectedKitName(), offered->kits()->index(0, 0).data().toString());
    keeper.deinitialize();

    BasicCalibration* guided = calibration();
    ASSERT_NE(guided, nullptr);
    EXPECT_EQ(keeper.state(), QuickCalibration::Configuration);
    auto* model = guided->portPresetModel();
    EXPECT_EQ(model->selectedKitName(), "J93G");
    EXPECT_EQ(model->availableConnectors(), QStringList{"2.4 mm"});
    EXPECT_EQ(model->availableGenders(),
              (QList{ConnectorEnums::Gender::Male, ConnectorEnums::Gender::Female}));
    EXPECT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();

    // Two rows on the same port: the user is told.
    model->selectPortCount(2);
    model->setData(model->index(1), 0, basiccalibration::PortPresetModel::PortIndex);
    EXPECT_EQ(guided->errorStatus(), BasicCalibration::NotUniqueVnaPorts);
    EXPECT_EQ(guided->errorMessage(), "All ports must be unique.");
    model->setData(model->index(1), 1, basiccalibration::PortPresetModel::PortIndex);
    EXPECT_EQ(guided->errorStatus(), BasicCalibration::NoError);

    // Male DUT ports do not fit the kit's female standards: the process's text reaches the user.
    for (int row : {0, 1})
        model->setData(model->index(row), QVariant::fromValue(ConnectorEnums::Gender::Male),
                       basiccalibration::PortPresetModel::Gender);
    EXPECT_EQ(guided->errorStatus(), BasicCalibration::CalibrationNotSupported);
    EXPECT_TRUE(guided->errorMessage().startsWith("Invalid configuration."))
        << guided->errorMessage().toStdString();

    // Writing port 2 on a two-port analyzer is refused.
    EXPECT_FALSE(model->setData(model->index(0), 2, basiccalibration::PortPresetModel::PortIndex));
}

struct GuidedCase
{
    const char* name;
    CalibrationType type;
    int ports;
    QStringList order;
    std::vector<vna::ScanPorts> corrected;
    bool onePortDut = false;
    bool matchedPorts = false;
};

TEST_F(GuidedCalibration, KitCalibrationsInTheGuidedOrderGiveTheDeviceUnderTest)
{
    const std::vector<GuidedCase> cases = {
        {"full one-port", CalibrationType::FullNPort, 1, {"Short 1", "Open 1", "Load 1"}, {{0, 0}}, true},
        {"enhanced response",
         CalibrationType::OnePathNPort,
         2,
         {"Short 1", "Open 1", "Load 1", "Thru 1->2"},
         {{0, 0}, {1, 0}},
         false,
         true},
        {"full two-port",
         CalibrationType::FullNPort,
         2,
         {"Short 1", "Open 1", "Load 1", "Short 2", "Open 2", "Load 2", "Thru 1-2"},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    for (const GuidedCase& c : cases) {
        SCOPED_TRACE(c.name);
        bench().setMatchedPorts(c.matchedPorts);
        checkedChannel->ratioMeasurement()->correctionManager()->clearCorrectors();
        BasicCalibration* guided = calibration();
        ASSERT_NE(guided, nullptr);
        auto* model = guided->portPresetModel();
        model->selectPortCount(c.ports);
        for (int row = 0; row < c.ports; ++row) {
            model->setData(model->index(row), row, basiccalibration::PortPresetModel::PortIndex);
            model->setData(model->index(row), QVariant::fromValue(ConnectorEnums::Gender::Female),
                           basiccalibration::PortPresetModel::Gender);
        }
        guided->setCalibrationType(static_cast<int>(c.type));
        ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
        ICalibrationProcess* process = guided->currentCalibration();
        ASSERT_NE(process, nullptr);
        guided->startCalibration();
        ASSERT_TRUE(process->inProgress());
        EXPECT_EQ(keeper.state(), QuickCalibration::InProgress);
        EXPECT_EQ(measureAll(*process), c.order);
        ASSERT_TRUE(process->isReady());
        ASSERT_TRUE(keeper.applyCalibration());
        EXPECT_EQ(keeper.state(), QuickCalibration::Finished);
        const auto active = checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors();
        ASSERT_EQ(active.size(), 1u);
        EXPECT_EQ(active.front()->calibrationMeta()->model, "hb6382");
        EXPECT_LT(worstDistanceFromDut(c.corrected, c.onePortDut), 1e-6);
        keeper.deinitialize();
        EXPECT_EQ(keeper.state(), QuickCalibration::Uninitialized);
    }
}

// Cancelling a guided run mid-way and starting a new one: the new run measures into its own data.
TEST_F(GuidedCalibration, CancelAndRestartMeasuresAfresh)
{
    BasicCalibration* guided = calibration();
    guided->portPresetModel()->selectPortCount(1);
    guided->setCalibrationType(static_cast<int>(CalibrationType::FullNPort));
    ICalibrationProcess* process = guided->currentCalibration();
    ASSERT_NE(process, nullptr);
    guided->startCalibration();
    connectStandard(ClassType::Short, {0});
    process->currentStep()->measure();
    ASSERT_TRUE(waitFor([&] { return !process->currentStep() || process->currentStepIndex() == 1; }, 20000));
    guided->cancelCalibration();
    EXPECT_FALSE(process->inProgress());
    EXPECT_EQ(keeper.state(), QuickCalibration::Configuration);
    guided->startCalibration();
    ASSERT_TRUE(process->inProgress());
    EXPECT_FALSE(process->steps()->at(0)->isMeasured()); // the new run starts empty
    process->selectStep(0);
    EXPECT_EQ(measureAll(*process).size(), 3);
    EXPECT_TRUE(guided->applyCalibration());
}

TEST_F(GuidedCalibration, KeeperKeepsAndRestoresTheChoices)
{
    BasicCalibration* guided = calibration();
    guided->portPresetModel()->selectPortCount(2);
    guided->setCalibrationType(static_cast<int>(CalibrationType::OnePathNPort));
    auto* enhanced = qobject_cast<EnhancedResponseCalibrationProcess*>(guided->currentCalibration());
    ASSERT_NE(enhanced, nullptr);
    enhanced->setSourcePortIndex(1);
    keeper.deinitialize();
    EXPECT_EQ(keeper.calibration(), nullptr);
    EXPECT_EQ(keeper.data().record.calibrationType, CalibrationType::OnePathNPort);
    EXPECT_EQ(keeper.data().record.sourcePortIndex, 1);

    // Saved and recalled through the settings of a state file.
    QSettings settings(home.filePath("state.ini"), QSettings::IniFormat);
    CalibrationStateGroup group(&keeper, nullptr, nullptr, nullptr);
    group.save(settings);
    settings.sync();
    // One gender per kept port relation: at least the two chosen ports (choosing the kit may have
    // touched every row of the preset).
    const auto relationCount = keeper.data().record.portRelations.size();
    EXPECT_GE(relationCount, 2);
    EXPECT_EQ(settings.value("quick_calibration/port_genders").toList().size(), relationCount);

    BasicCalibrationKeeper other{&trigger, &controller, kits.kits(), &connectors, &impedance, &selector};
    CalibrationStateGroup otherGroup(&other, nullptr, nullptr, nullptr);
    otherGroup.recall(settings);
    EXPECT_EQ(other.data(), keeper.data());
    other.setPhysicalPortCount(2);
    other.initialize();
    ASSERT_NE(other.calibration(), nullptr);
    EXPECT_EQ(other.calibration()->portPresetModel()->selectedPortCount(), 2);
    auto* restored =
        qobject_cast<EnhancedResponseCalibrationProcess*>(other.calibration()->currentCalibration());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->sourcePortIndex(), 1);
    other.deinitialize();

    // Unknown versions and unreadable values.
    settings.setValue("quick_calibration/version", 2);
    const auto before = other.data();
    otherGroup.recall(settings);
    EXPECT_EQ(other.data(), before);
    settings.setValue("quick_calibration/version", 0);
    settings.setValue("quick_calibration/calibration_type", 9);
    settings.setValue("quick_calibration/port_genders", QVariantList{1});
    otherGroup.recall(settings);
    EXPECT_EQ(other.data().record.calibrationType, CalibrationType::FullNPort);
    EXPECT_TRUE(other.data().record.portRelations.isEmpty());

    // Counted windows: two opens, one close keep the calibration.
    keeper.initialize();
    keeper.initialize();
    keeper.deinitialize();
    EXPECT_NE(keeper.calibration(), nullptr);
    keeper.deinitialize();
    EXPECT_EQ(keeper.calibration(), nullptr);
    keeper.deinitialize();
    EXPECT_EQ(keeper.calibration(), nullptr);
}

// Thru-reflect-line is offered only with a kit whose TRL family has a reflect and a line; with the
// two-line kit it runs in the guided order, is applied by the keeper, gives the device under test
// and is kept as the chosen type.
TEST_F(GuidedCalibration, TrlIsOfferedWithATrlKitAndGivesTheDeviceUnderTest)
{
    const ICalibrationKit* trlKit = addTrlKit();
    BasicCalibration* guided = calibration();
    ASSERT_NE(guided, nullptr);
    auto* model = guided->portPresetModel();
    model->selectPortCount(2);
    const auto offered = [&] {
        return guided->calibrationTypesModel()->isCalibrationSupported(CalibrationType::TRL);
    };
    EXPECT_EQ(model->selectedKitName(), "J93G");
    EXPECT_FALSE(offered()); // its standards are in no TRL class
    model->selectKit(model->kitIndexForName("TRL Bench"));
    ASSERT_EQ(model->selectedKit(), trlKit);
    for (int row = 0; row < 2; ++row) {
        model->setData(model->index(row), row, basiccalibration::PortPresetModel::PortIndex);
        model->setData(model->index(row), QVariant::fromValue(ConnectorEnums::Gender::Female),
                       basiccalibration::PortPresetModel::Gender);
    }
    EXPECT_TRUE(offered());
    QStringList names;
    const auto* types = guided->calibrationTypesModel();
    for (int row = 0; row < types->rowCount(); ++row)
        names << types->data(types->index(row), AvailableCalibrationTypesModel::Display).toString();
    EXPECT_TRUE(names.contains("TRL")) << names.join(", ").toStdString();
    model->selectPortCount(1);
    EXPECT_FALSE(offered()); // one port
    model->selectPortCount(2);

    // A kit whose lines stop short of the sweep's end: the user is told why TRL cannot run.
    auto* highLine =
        const_cast<ThruStandard*>(qobject_cast<const ThruStandard*>(kitStandard(trlKit, "Line High -F/F-")));
    highLine->setMaximumFrequency(3e9);
    guided->setCalibrationType(static_cast<int>(CalibrationType::TRL));
    EXPECT_EQ(guided->errorStatus(), BasicCalibration::CalibrationNotSupported);
    EXPECT_EQ(guided->errorMessage(), "No line standard for some frequency points");
    highLine->setMaximumFrequency(9e9);
    guided->setCalibrationType(static_cast<int>(CalibrationType::FullNPort));
    guided->setCalibrationType(static_cast<int>(CalibrationType::TRL));
    ASSERT_EQ(guided->errorStatus(), BasicCalibration::NoError) << guided->errorMessage().toStdString();
    auto* process = qobject_cast<TrlCalibrationProcess*>(guided->currentCalibration());
    ASSERT_NE(process, nullptr);
    guided->startCalibration();
    ASSERT_TRUE(process->inProgress());
    QStringList order;
    for (int guard = 0; guard < 8 && !process->isReady(); ++guard) {
        ICalibrationStep* step = process->currentStep();
        ASSERT_NE(step, nullptr);
        CalibrationStepDisplayProperties display(step);
        order << display.className() + " " + display.connectionName();
        ASSERT_TRUE(measureEveryStandard(*step, trlKit));
    }
    EXPECT_EQ(order, (QStringList{"Thru 1-2", "Reflect 1", "Reflect 2", "Line 1-2"}));
    ASSERT_TRUE(keeper.applyCalibration());
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);

    keeper.deinitialize();
    EXPECT_EQ(keeper.data().record.calibrationType, CalibrationType::TRL);
    EXPECT_EQ(keeper.data().selectedKitName, "TRL Bench");
    keeper.initialize();
    ASSERT_NE(keeper.calibration(), nullptr);
    EXPECT_NE(qobject_cast<TrlCalibrationProcess*>(keeper.calibration()->currentCalibration()), nullptr);
}

// Thru-reflect-line exists only on an analyzer with the feature: without it a two-port channel
// offers three types even with a kit that could run it, a stored type 7 is recalled as an unknown
// type, and the window cannot choose it.
struct TrlFeatureCase
{
    const char* model;
    bool trl;
};

class TrlFeature : public SelectedAnalyzerBench, public ::testing::WithParamInterface<TrlFeatureCase>
{
protected:
    TrlFeature() : SelectedAnalyzerBench(true, QString::fromLatin1(GetParam().model))
    {
        keeper.setPhysicalPortCount(2);
    }

    ~TrlFeature() override { keeper.deinitialize(); }

    BasicCalibrationKeeper keeper{&trigger, &controller, kits.kits(), &connectors, &impedance, &selector};
};

TEST_P(TrlFeature, TypesOfferedRecalledAndChosen)
{
    const TrlFeatureCase& c = GetParam();
    ASSERT_NE(selector.selectedVna(), nullptr);
    EXPECT_EQ(selector.selectedVna()->modelName(), QString::fromLatin1(c.model));
    addTrlKit();
    keeper.initialize();
    BasicCalibration* guided = keeper.calibration();
    ASSERT_NE(guided, nullptr);
    auto* model = guided->portPresetModel();
    model->selectPortCount(2);
    model->selectKit(model->kitIndexForName("TRL Bench"));
    for (int row = 0; row < 2; ++row) {
        model->setData(model->index(row), row, basiccalibration::PortPresetModel::PortIndex);
        model->setData(model->index(row), QVariant::fromValue(ConnectorEnums::Gender::Female),
                       basiccalibration::PortPresetModel::Gender);
    }
    const auto* types = guided->calibrationTypesModel();
    EXPECT_EQ(types->rowCount(), c.trl ? 4 : 3);
    EXPECT_EQ(types->isCalibrationSupported(CalibrationType::TRL), c.trl);

    guided->setCalibrationType(static_cast<int>(CalibrationType::OnePathNPort));
    guided->setCalibrationType(static_cast<int>(CalibrationType::TRL));
    EXPECT_EQ(guided->calibrationType(), c.trl ? CalibrationType::TRL : CalibrationType::OnePathNPort);
    keeper.deinitialize();

    QSettings settings(home.filePath("trl.ini"), QSettings::IniFormat);
    CalibrationStateGroup group(&keeper, nullptr, nullptr, nullptr);
    group.save(settings);
    settings.setValue("quick_calibration/calibration_type", 7);
    group.recall(settings);
    EXPECT_EQ(keeper.data().record.calibrationType,
              c.trl ? CalibrationType::TRL : CalibrationType::FullNPort);
    settings.setValue("quick_calibration/calibration_type", 5);
    group.recall(settings);
    EXPECT_EQ(keeper.data().record.calibrationType, CalibrationType::OnePathNPort);
}

INSTANTIATE_TEST_SUITE_P(Analyzers, TrlFeature,
                         ::testing::Values(TrlFeatureCase{"hb6382", true}, TrlFeatureCase{"tyc8725", false}),
                         [](const auto& info) { return std::string(info.param.model); });
} // namespace
} // namespace calibration_test
