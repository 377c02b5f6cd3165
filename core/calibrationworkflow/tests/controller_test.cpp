// The calibration controller on the simulated analyzer: error codes, types and presets, and whole
// calibrations measured standard by standard through a real channel.
#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calibration/correctionmanager.h>

#include "calibration_fixture.h"

namespace calibration_test {
namespace {

using ControllerCode = CalibrationController::ErrorCode;

TEST(CalibrationErrors, CategoryNamesItselfAndReadsEveryCode)
{
    const std::error_category& category = CalibrationController::errorCategory();
    EXPECT_STREQ(category.name(), "calibration controller");
    EXPECT_EQ(&category, &CalibrationController::errorCategory());
    EXPECT_EQ(category.message(1), "Unknown error code.");
    EXPECT_EQ(category.message(13), "Error terms calculation failed during the calibration process.");
    EXPECT_EQ(category.message(14), "A standard the calibration method needs was not measured.");
    EXPECT_EQ(category.message(15), "The standards measured alike: the error terms cannot be solved from them.");
    for (int value : {0, 16, -1})
        EXPECT_EQ(category.message(value), "Unrecognized error code.");
    // Nested as the cause of another error, it keeps its own code and text.
    utils::EnumError<std::errc> outer(std::errc::io_error,
                                      CalibrationController::Error(ControllerCode::NoCalibrationKit));
    const auto chain = utils::errorChain(outer);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1]->message(), "No calibration kit associated with the calibration controller.");
}

TEST(CalibrationTypes, PortCountsSelectTheTypes)
{
    using T = CalibrationType;
    EXPECT_EQ(calibrationTypesForPortCount(1),
              (QList<T>{T::FullOnePort, T::ResponseShort, T::ResponseOpen, T::ResponseOpenShort}));
    EXPECT_EQ(calibrationTypesForPortCount(2),
              (QList<T>{T::FullNPort, T::ResponseThru, T::OnePathNPort, T::TRL}));
    EXPECT_EQ(calibrationTypesForPortCount(3), (QList<T>{T::FullNPort, T::OnePathNPort, T::TRL}));
    EXPECT_TRUE(calibrationTypesForPortCount(0).isEmpty());
    PortPreset preset;
    EXPECT_FALSE(preset.isValid());
    preset.setPort({2, true, ConnectorEnums::Gender::Male, "2.4 mm", 50.0});
    preset.setPort({0, true, ConnectorEnums::Gender::Female, "2.4 mm", 50.0});
    preset.setPort({2, true, ConnectorEnums::Gender::Female, "2.4 mm", 75.0});
    ASSERT_EQ(preset.ports.size(), 2u);
    EXPECT_EQ(preset.ports[0].impedance, 75.0);
    EXPECT_FALSE(preset.isValid()); // no kit
    EXPECT_EQ(PortPresetImpedanceProvider(&preset).impedance(0), 50.0);
    EXPECT_EQ(PortPresetImpedanceProvider(&preset).impedance(1), 1.0);
}

class ControllerCalibration : public CalibrationBench
{
protected:
    ControllerCalibration() : controller(&trigger, &connectors) {}

    template <class T> static ControllerCode codeOf(const CalibrationController::Result<T>& result)
    {
        return result ? ControllerCode::Unknown : result.error().value();
    }

    // Connects and measures one standard; true when its future finished normally.
    bool measure(ClassType classType, const std::vector<int>& ports)
    {
        connectStandard(classType, ports);
        auto future = controller.performMeasureProcess(channel.get(), classType, ports,
                                                       CalibrationEnums::TriggerSource::Internal);
        if (!future)
            return false;
        return waitFinished(*future, 20000) && !future->isCanceled();
    }

    // Connects the TRL kit's standard of that name and measures it as the class.
    bool measureTrl(const ICalibrationKit* trlKit, ClassType classType, const std::vector<int>& ports,
                    const QString& name)
    {
        connectKitStandard(kitStandard(trlKit, name), ports);
        auto future = controller.performMeasureProcess(channel.get(), classType, ports,
                                                       CalibrationEnums::TriggerSource::Internal);
        return future && waitFinished(*future, 20000) && !future->isCanceled();
    }

    CalibrationController controller;
};

TEST_F(ControllerCalibration, RefusalsCarryTheirCodes)
{
    EXPECT_EQ(codeOf(controller.chooseCalibration(channel.get(), CalibrationType::FullNPort, {0})),
              ControllerCode::NoVnaDevice);
    EXPECT_EQ(codeOf(controller.vnaDevice()), ControllerCode::DataUnavailable);
    controller.setVnaDevice(vna.get());
    EXPECT_EQ(codeOf(controller.chooseCalibration(channel.get(), CalibrationType::FullNPort, {0})),
              ControllerCode::InvalidPortCount);
    EXPECT_EQ(codeOf(controller.chooseCalibration(channel.get(), CalibrationType::ResponseThru, {0, 1, 0})),
              ControllerCode::InvalidPortCount);
    EXPECT_EQ(codeOf(controller.chooseCalibration(channel.get(), CalibrationType::FullOnePort, {2})),
              ControllerCode::InvalidPortIndices);
    EXPECT_TRUE(controller.chooseCalibration(channel.get(), CalibrationType::OnePathNPort, {1, 1}));
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Open, {0},
                                                      CalibrationEnums::TriggerSource::Internal)),
              ControllerCode::NoCalibrationKit);
    controller.setCalibrationKit(kit());
    const auto internal = CalibrationEnums::TriggerSource::Internal;
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Reflect, {0}, internal)),
              ControllerCode::InvalidClassType);
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Reflect, {0, 1}, internal)),
              ControllerCode::InvalidPortCount);
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Thru, {1, 1}, internal)),
              ControllerCode::InvalidPortIndices);
    EXPECT_EQ(codeOf(controller.setSubclassIndex(channel.get(), -1)), ControllerCode::SubclassMismatch);
    EXPECT_TRUE(controller.setSubclassIndex(channel.get(), 5));
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Open, {0}, internal)),
              ControllerCode::SubclassMismatch);
    // Nothing was measured: the calibration is incomplete.
    controller.setSubclassIndex(channel.get(), 0);
    controller.chooseCalibration(channel.get(), CalibrationType::FullOnePort, {0});
    EXPECT_EQ(codeOf(controller.makeCorrector(channel.get())), ControllerCode::CalibrationIncomplete);
    controller.cleanupChannelData(channel.get());
    EXPECT_EQ(codeOf(controller.makeCorrector(channel.get())), ControllerCode::DataUnavailable);
}

struct CalibrationCase
{
    const char* name;
    CalibrationType type;
    std::vector<int> ports;
    std::vector<std::pair<ClassType, std::vector<int>>> standards;
    std::vector<vna::ScanPorts> corrected;
    bool onePortDut = false;
    bool matchedPorts = false; // a response calibration leaves the load match uncorrected
};

// Each standard is connected on the bench and measured; the corrector made from the channel's data
// pool and put into the channel's correction manager gives the bench's device under test.
TEST_F(ControllerCalibration, CalibrationsWithTheLibraryKitGiveTheDeviceUnderTest)
{
    const std::vector<CalibrationCase> cases = {
        {"full one-port",
         CalibrationType::FullOnePort,
         {0},
         {{ClassType::Open, {0}}, {ClassType::Short, {0}}, {ClassType::Load, {0}}},
         {{0, 0}},
         true},
        {"enhanced response",
         CalibrationType::OnePathNPort,
         {0, 1},
         {{ClassType::Open, {0}}, {ClassType::Short, {0}}, {ClassType::Load, {0}}, {ClassType::Thru, {0, 1}}},
         {{0, 0}, {1, 0}},
         false,
         true},
        {"full two-port",
         CalibrationType::FullNPort,
         {0, 1},
         {{ClassType::Open, {0}},
          {ClassType::Short, {0}},
          {ClassType::Load, {0}},
          {ClassType::Open, {1}},
          {ClassType::Short, {1}},
          {ClassType::Load, {1}},
          {ClassType::Thru, {0, 1}},
          {ClassType::Thru, {1, 0}}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        // One thru serves both directions, whichever way its ports are named.
        {"full two-port, one thru from port 1",
         CalibrationType::FullNPort,
         {0, 1},
         {{ClassType::Open, {0}},
          {ClassType::Short, {0}},
          {ClassType::Load, {0}},
          {ClassType::Open, {1}},
          {ClassType::Short, {1}},
          {ClassType::Load, {1}},
          {ClassType::Thru, {0, 1}}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"full two-port, one thru from port 2",
         CalibrationType::FullNPort,
         {0, 1},
         {{ClassType::Open, {0}},
          {ClassType::Short, {0}},
          {ClassType::Load, {0}},
          {ClassType::Open, {1}},
          {ClassType::Short, {1}},
          {ClassType::Load, {1}},
          {ClassType::Thru, {1, 0}}},
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    };
    controller.setVnaDevice(vna.get());
    controller.setCalibrationKit(kit());
    for (const CalibrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        bench().setMatchedPorts(c.matchedPorts);
        channel->ratioMeasurement()->correctionManager()->clearCorrectors();
        ASSERT_TRUE(controller.chooseCalibration(channel.get(), c.type, c.ports));
        for (const auto& [classType, ports] : c.standards)
            ASSERT_TRUE(measure(classType, ports)) << static_cast<int>(classType);
        auto corrector = controller.makeCorrector(channel.get());
        ASSERT_TRUE(corrector) << corrector.error().message();
        EXPECT_EQ((*corrector)->calibrationMeta()->model, vna->modelName());
        controller.cleanupChannelData(channel.get());
        channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(*corrector), true);
        EXPECT_LT(worstDistanceFromDut(c.corrected, c.onePortDut), 1e-6);
    }
}

// With the bench's noise on, a full two-port calibration gives the device under test within the
// noise of the measured standards and of the device's own sweep.
TEST_F(ControllerCalibration, NoisyFullTwoPortStaysWithinTheNoise)
{
    bench().setNoiseEnabled(true);
    controller.setVnaDevice(vna.get());
    controller.setCalibrationKit(kit());
    ASSERT_TRUE(controller.chooseCalibration(channel.get(), CalibrationType::FullNPort, {0, 1}));
    for (int port : {0, 1}) {
        for (ClassType type : {ClassType::Open, ClassType::Short, ClassType::Load})
            ASSERT_TRUE(measure(type, {port}));
    }
    ASSERT_TRUE(measure(ClassType::Thru, {0, 1}));
    ASSERT_TRUE(measure(ClassType::Thru, {1, 0}));
    auto corrector = controller.makeCorrector(channel.get());
    ASSERT_TRUE(corrector);
    channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(*corrector), true);
    const double worst = worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    EXPECT_LT(worst, 5e-3); // the bench's noise leaves a few 1e-4
    EXPECT_GT(worst, 1e-6); // and the noise is there
}

// Thru-reflect-line with a two-line kit: the thru, the reflect on each port and a line for each
// band, measured through the controller, give the device under test; a band without its line
// fails as the solver's error, and reflect and line stay refused unless this calibration is chosen.
TEST_F(ControllerCalibration, TrlWithALineForEachBand)
{
    const auto internal = CalibrationEnums::TriggerSource::Internal;
    const ICalibrationKit* trlKit = addTrlKit();
    controller.setVnaDevice(vna.get());
    controller.setCalibrationKit(trlKit);
    ASSERT_TRUE(controller.chooseCalibration(channel.get(), CalibrationType::FullNPort, {0, 1}));
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Line, {0}, internal)),
              ControllerCode::InvalidClassType);
    EXPECT_EQ(codeOf(controller.chooseCalibration(channel.get(), CalibrationType::TRL, {0})),
              ControllerCode::InvalidPortCount);
    ASSERT_TRUE(controller.chooseCalibration(channel.get(), CalibrationType::TRL, {0, 1}));
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Line, {0}, internal)),
              ControllerCode::InvalidPortCount);
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Line, {1, 1}, internal)),
              ControllerCode::InvalidPortIndices);

    // Subclass 0 of each TRL class: the thru, the reflect and the low band's line.
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Thru, {0, 1}, "Thru -F/F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Reflect, {0}, "Reflect -F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Reflect, {1}, "Reflect -F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Line, {0, 1}, "Line Low -F/F-"));
    const auto preset = controller.portPreset(channel.get());
    ASSERT_TRUE(preset);
    ASSERT_EQ(preset->ports.size(), 2u);
    EXPECT_EQ(preset->port(1)->gender, ConnectorEnums::Gender::Female);
    EXPECT_EQ(preset->port(1)->connectorType, "2.4 mm");

    // The high band has no line yet.
    EXPECT_EQ(codeOf(controller.makeCorrector(channel.get())), ControllerCode::CalibrationIncomplete);
    EXPECT_TRUE(controller.setSubclassIndex(channel.get(), 2));
    EXPECT_EQ(codeOf(controller.performMeasureProcess(channel.get(), ClassType::Line, {0, 1}, internal)),
              ControllerCode::SubclassMismatch);
    EXPECT_TRUE(controller.setSubclassIndex(channel.get(), 1));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Line, {0, 1}, "Line High -F/F-"));

    auto corrector = controller.makeCorrector(channel.get());
    ASSERT_TRUE(corrector) << corrector.error().message();
    controller.cleanupChannelData(channel.get());
    channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(*corrector), true);
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
}

// With the bench's noise on, the thru-reflect-line calibration gives the device under test within
// the noise; the low band's line, a few degrees from the thru at its lowest points, weighs most.
TEST_F(ControllerCalibration, NoisyTrlStaysWithinTheNoise)
{
    bench().setNoiseEnabled(true);
    const ICalibrationKit* trlKit = addTrlKit();
    controller.setVnaDevice(vna.get());
    controller.setCalibrationKit(trlKit);
    ASSERT_TRUE(controller.chooseCalibration(channel.get(), CalibrationType::TRL, {0, 1}));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Thru, {0, 1}, "Thru -F/F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Reflect, {0}, "Reflect -F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Reflect, {1}, "Reflect -F-"));
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Line, {0, 1}, "Line Low -F/F-"));
    controller.setSubclassIndex(channel.get(), 1);
    ASSERT_TRUE(measureTrl(trlKit, ClassType::Line, {0, 1}, "Line High -F/F-"));
    auto corrector = controller.makeCorrector(channel.get());
    ASSERT_TRUE(corrector);
    channel->ratioMeasurement()->correctionManager()->appendCorrector(std::move(*corrector), true);
    const double worst = worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    EXPECT_LT(worst, 5e-3); // the bench's noise leaves about 6e-4
    EXPECT_GT(worst, 1e-6);
}

} // namespace
} // namespace calibration_test
