// The automation calibration, the object behind the remote calibration commands: channel and
// kit indices, the codes of its category, and a whole calibration applied to a channel.
#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calibration/correctionmanager.h>

#include "calibration_fixture.h"

namespace calibration_test {
namespace {

using AutomationCode = AutomationCalibration::ErrorCode;

// Each test gets a fresh bench with an analyzer already selected and its active channel held, so
// the channel sweeps on request and not continuously.
class AutomationTest : public SelectedAnalyzerBench
{
protected:
    static AutomationCode codeOf(const AutomationCalibration::Result& result)
    {
        // A success comes back as UnknownError, so a check for a particular refusal also fails
        // when the call is unexpectedly accepted.
        return result ? AutomationCode::UnknownError : result.error().value();
    }

    bool measure(ClassType classType, const std::vector<int>& ports)
    {
        // The standard must be on the bench before the request, because the sweep records whatever
        // is connected. It comes from the bench kit, so that kit must be the selected one.
        connectStandard(classType, ports);
        auto future = automation.requestMeasureStandard(classType, 0, ports);
        return future && waitFinished(*future, 20000) && !future->isCanceled();
    }

    // As a member of the derived class it is built after the base has selected the analyzer, and
    // destroyed before the base stops the trigger system.
    AutomationCalibration automation{&trigger, &controller, &kits, &connectors, &impedance, &selector};
};

TEST_F(AutomationTest, IndicesAndCodes)
{
    EXPECT_STREQ(AutomationCalibration::errorCategory().name(), "automation calibration");
    EXPECT_EQ(AutomationCalibration::errorCategory().message(16),
              "A standard the calibration method needs was not measured.");
    EXPECT_EQ(AutomationCalibration::errorCategory().message(17),
              "The standards measured alike: the error terms cannot be solved from them.");
    // 17 is the last code checked with a text of its own; 18 falls through to the general text.
    EXPECT_EQ(AutomationCalibration::errorCategory().message(18), "Unrecognized error code.");
    EXPECT_EQ(automation.kitIndex(), 0);
    // Index 0 is reported although no kit is chosen yet, so the index alone does not show that a
    // kit is there.
    EXPECT_EQ(codeOf(automation.requestMeasureStandard(ClassType::Open, 0, {0})),
              AutomationCode::NoCalibrationKit);
    EXPECT_TRUE(automation.setKitIndex(0)); // the present index: nothing to do
    EXPECT_EQ(codeOf(automation.setKitIndex(5)), AutomationCode::InvalidKitIndex);
    EXPECT_EQ(automation.kitIndex(), 0);
    // The bench has one channel, so -1 and 1 are the nearest indices on either side of the valid
    // 0.
    for (int index : {-1, 1})
        EXPECT_EQ(codeOf(automation.requestChooseCalibration(CalibrationType::FullOnePort, index, {0})),
                  AutomationCode::InvalidChannelIndex);
    EXPECT_TRUE(automation.choosenCalibrationPorts(-1).empty());
    // Ports count from zero: on two ports, 2 is the first index out of range.
    EXPECT_EQ(codeOf(automation.requestChooseCalibration(CalibrationType::FullOnePort, 0, {2})),
              AutomationCode::InvalidPortIndex);
    // Port 0 is valid, so only the number of ports can be refused here.
    EXPECT_EQ(codeOf(automation.requestChooseCalibration(CalibrationType::ResponseThru, 0, {0})),
              AutomationCode::InvalidPortCount);
    EXPECT_EQ(AutomationCalibration::fromControllerError(CalibrationController::ErrorCode::DataUnavailable),
              AutomationCode::CalibrationDataUnavailable);
}

TEST_F(AutomationTest, RemoteFullTwoPortCalibrationIsAppliedOnce)
{
    // The name search returns null when the kit is absent, and the next line dereferences its
    // result.
    ASSERT_NE(kit(), nullptr);
    ASSERT_TRUE(automation.setKitIndex(kitNamed(QString::fromLatin1(benchKitName))->kitIndex()));
    ASSERT_EQ(automation.kit(), kit());
    ASSERT_TRUE(automation.requestChooseCalibration(CalibrationType::FullNPort, 0, {0, 1}));
    EXPECT_EQ(automation.choosenCalibrationType(0), CalibrationType::FullNPort);
    EXPECT_EQ(automation.choosenCalibrationPorts(0), (std::vector<int>{0, 1}));
    for (int port : {0, 1}) {
        for (ClassType type : {ClassType::Open, ClassType::Short, ClassType::Load})
            ASSERT_TRUE(measure(type, {port}));
    }
    ASSERT_TRUE(measure(ClassType::Thru, {0, 1}));
    // The reversed pair is a measurement of its own: the bench puts the standard's port 1 at the
    // last port listed, so the thru is turned round.
    ASSERT_TRUE(measure(ClassType::Thru, {1, 0}));
    ASSERT_TRUE(automation.requestApplyCalibration(0));
    EXPECT_EQ(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().size(), 1u);
    // A failed sweep yields 1e9, so it fails this check too.
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
    // The channel's data went with the first apply.
    EXPECT_EQ(codeOf(automation.requestApplyCalibration(0)), AutomationCode::CalibrationDataUnavailable);
}

// A remote thru-reflect-line calibration: reflect and line are refused until it is chosen; with
// the high band's line missing, applying fails with its text and changes nothing; with both lines
// the channel shows the device under test.
TEST_F(AutomationTest, RemoteTrlCalibrationNeedsALineForEveryBand)
{
    const auto* trlKit = static_cast<const CalibrationKitDecorator*>(addTrlKit());
    ASSERT_TRUE(automation.setKitIndex(trlKit->kitIndex()));
    ASSERT_TRUE(automation.requestChooseCalibration(CalibrationType::FullNPort, 0, {0, 1}));
    EXPECT_EQ(codeOf(automation.requestMeasureStandard(ClassType::Reflect, 0, {0})),
              AutomationCode::InvalidClassType);
    ASSERT_TRUE(automation.requestChooseCalibration(CalibrationType::TRL, 0, {0, 1}));
    // The request carries only the class, so the name must match the line currently selected. An
    // unknown name connects nothing and leaves the previous standard in place.
    const auto measureNamed = [&](ClassType classType, const std::vector<int>& ports, const QString& name) {
        connectKitStandard(kitStandard(trlKit, name), ports);
        auto future = automation.requestMeasureStandard(classType, 0, ports);
        return future && waitFinished(*future, 20000) && !future->isCanceled();
    };
    ASSERT_TRUE(measureNamed(ClassType::Thru, {0, 1}, "Thru -F/F-"));
    ASSERT_TRUE(measureNamed(ClassType::Reflect, {0}, "Reflect -F-"));
    ASSERT_TRUE(measureNamed(ClassType::Reflect, {1}, "Reflect -F-"));
    // This line ends at 2.2 GHz. The 21 points from 100 MHz to 6 GHz are 295 MHz apart, so the
    // first 8 (up to 2.165 GHz) are covered and 13 are not.
    ASSERT_TRUE(measureNamed(ClassType::Line, {0, 1}, "Line Low -F/F-"));
    const auto missing = automation.requestApplyCalibration(0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), AutomationCode::CalibrationIncomplete);
    EXPECT_EQ(missing.error().message(), "A standard the calibration method needs was not measured.");
    EXPECT_TRUE(checkedChannel->ratioMeasurement()->correctionManager()->activeCorrectors().empty());

    // Only the second line is added: the thru, reflects and low line measured earlier must survive
    // the failed apply.
    ASSERT_TRUE(automation.requestSetSubclassIndex(0, 1));
    ASSERT_TRUE(measureNamed(ClassType::Line, {0, 1}, "Line High -F/F-"));
    ASSERT_TRUE(automation.requestApplyCalibration(0));
    EXPECT_LT(worstDistanceFromDut({{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 1e-6);
}

} // namespace
} // namespace calibration_test
