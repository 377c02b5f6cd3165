// The Vi4817 power-module wrapper over the SDK control of a simulated Vi4817.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkvi4817powercontrol.h>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Sets modes and values through the wrapper and reads them back both through it and from the SDK
// control fetched directly. The step-attenuator modes get a full table, because the two
// enumerations do not number their entries alike and have to be translated by name. The other
// settings are compared by value or by agreement of the two sides. A second test covers the
// defaults when no control can be had.
TEST(Vi4817PowerWrapper, StepAttenuatorModesTradeManualAndTableWithTheSdk)
{
    SimulatedAnalyzer analyzer("vi4817");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto power = std::any_cast<std::shared_ptr<SdkVi4817PowerControl>>(
        rigctl_test::makeControl(analyzer.registry, servicecontrols::keys::vi4817Power, analyzer.vna.get()));
    ASSERT_TRUE(power);
    const auto direct = std::dynamic_pointer_cast<sdk::service::IVi4817PowerModuleControl>(
        analyzer.vna->control(sdk::service::kVi4817PowerModuleControlKey));
    ASSERT_TRUE(direct);

    using W = SdkVi4817PowerControl::StepAttenuatorMode;
    using S = sdk::vi4817::StepAttenuatorMode;
    // Pairs by name, not by number. A new mode needs a row here and a translation in both
    // directions.
    const std::pair<W, S> table[] = {{W::Default, S::Default},
                                     {W::Triangle, S::Triangle},
                                     {W::Square, S::Square},
                                     {W::Manual, S::Manual},
                                     {W::Table, S::Table}};
    for (const auto& [wrapperMode, sdkMode] : table) {
        SCOPED_TRACE(int(wrapperMode));
        power->setStepAttenuatorMode(wrapperMode);
        // Checks the way down to the SDK; the next line checks the way back. Two errors that
        // cancel out would pass the second check alone.
        EXPECT_EQ(direct->stepAttenuatorMode(), sdkMode);
        EXPECT_EQ(power->stepAttenuatorMode(), wrapperMode);
    }
    // These numbers are why a cast cannot serve: W::Manual cast directly would become SDK value 3,
    // while S::Manual is 4.
    EXPECT_EQ(int(W::Manual), 3);
    EXPECT_EQ(int(S::Manual), 4);

    power->setDacMode(SdkVi4817PowerControl::DacMode::Manual);
    // The SDK side is compared by its number, 1 for Manual.
    EXPECT_EQ(int(direct->dacMode()), 1);
    EXPECT_EQ(power->dacMode(), SdkVi4817PowerControl::DacMode::Manual);
    power->setRfDac(1234);
    EXPECT_EQ(power->rfDac(), direct->rfDac());
    power->enableDiscreteAttenuator(true);
    EXPECT_EQ(power->discreteAttenuatorEnabled(), direct->discreteAttenuatorEnabled());

    // A copy and a moved-from wrapper reach the same control.
    SdkVi4817PowerControl copy(*power);
    SdkVi4817PowerControl moved(std::move(*power));
    EXPECT_EQ(copy.dacMode(), SdkVi4817PowerControl::DacMode::Manual);
    EXPECT_EQ(moved.dacMode(), SdkVi4817PowerControl::DacMode::Manual);
    EXPECT_EQ(power->dacMode(), SdkVi4817PowerControl::DacMode::Manual);
}

TEST(Vi4817PowerWrapper, WithoutControlTheDefaults)
{
    SdkVi4817PowerControl power(ReacquiringControl<sdk::service::IVi4817PowerModuleControl>(
        [] { return sdk::ControlHandle<sdk::service::IVi4817PowerModuleControl>(); }));
    // A mode other than the default, so the 0 read below shows that the request was not
    // remembered.
    power.setStepAttenuatorMode(SdkVi4817PowerControl::StepAttenuatorMode::Table);
    power.assignPowerCalibrationTable({1, 2});
    EXPECT_EQ(int(power.stepAttenuatorMode()), 0);
    EXPECT_EQ(power.rfDac(), 0);
    EXPECT_EQ(power.attenuationDb(), 0.0);
    EXPECT_FALSE(power.ddsCorrectionEnabled());
}

} // namespace
