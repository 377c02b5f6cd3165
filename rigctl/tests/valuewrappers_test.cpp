// The value wrappers over the synthesis, LO-leakage and power controls of simulated analyzers: values
// read from the SDK control at each call, enumerations passed through, defaults without a control, and
// copies and moved-from wrappers that still reach the control.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkfysynthesiscontrol.h>
#include <dud/rigctl/sdkloleakagecontrol.h>
#include <dud/rigctl/sdkolpsynthesiscontrol.h>
#include <dud/rigctl/sdkvu371powercontrol.h>
#include <dud/rigctl/sdkvu371synthesiscontrol.h>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Compares wrappers with the SDK controls beneath them, and checks what they give when there is no
// control. This helper asks the registry for a wrapper by key and unpacks it to the class the
// caller names, which has to be the stored one. Where a test also fetches the SDK control straight
// from the analyzer, a value set through the wrapper can be checked on the other side. The tests
// without a control use noControl() in place of an analyzer.
template <class Wrapper> std::shared_ptr<Wrapper> made(SimulatedAnalyzer& analyzer, std::uint64_t key)
{
    return std::any_cast<std::shared_ptr<Wrapper>>(
        rigctl_test::makeControl(analyzer.registry, key, analyzer.vna.get()));
}

TEST(Vu371PowerWrapper, SettersReachTheControlAndTheDacModeIsAFlag)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto power = made<SdkVu371PowerControl>(analyzer, servicecontrols::keys::vu371Power);
    ASSERT_TRUE(power);
    // A second way to the settings, past the wrapper: without it, a wrapper that merely remembered
    // its own values would pass.
    auto direct = std::dynamic_pointer_cast<sdk::service::IWD371PowerControl>(
        analyzer.vna->control(sdk::service::kVU371PowerControlKey));
    ASSERT_TRUE(direct);

    power->setPowerControlMode(SdkVu371PowerControl::ControlMode::Manual);
    EXPECT_EQ(power->powerControlMode(), SdkVu371PowerControl::ControlMode::Manual);
    EXPECT_EQ(direct->powerControlMode(), sdk::service::IWD371PowerControl::ControlMode::Manual);
    power->setDacControlMode(SdkVu371PowerControl::ControlMode::Manual);
    // The two sides use separate enum types, so they are compared by number.
    EXPECT_EQ(int(power->dacControlMode()), int(direct->dacControlMode()));

    // The wrapper offers a flag where the SDK has a two-valued enum: true is Union and false is
    // Separate. Both directions are tried, so the result does not hang on the initial mode.
    power->setDacModeUnion(true);
    EXPECT_EQ(direct->dacMode(), sdk::service::IWD371PowerControl::DacMode::Union);
    EXPECT_TRUE(power->isDacModeUnion());
    power->setDacModeUnion(false);
    EXPECT_EQ(direct->dacMode(), sdk::service::IWD371PowerControl::DacMode::Separate);
    EXPECT_FALSE(power->isDacModeUnion());

    EXPECT_EQ(power->maxPowerValue(), direct->maxPowerValue());
    EXPECT_EQ(power->maxDacValue(), direct->maxDacValue());
    EXPECT_EQ(power->availableGains(), direct->availableGains());
    // The limit comes from the control itself, so the request fits its range. What is checked is
    // that both sides agree, not that a particular number is stored.
    power->setLoPower(direct->maxPowerValue());
    EXPECT_EQ(power->loPower(), direct->loPower());
    power->setDacA(12);
    EXPECT_EQ(power->dacA(), direct->dacA());
}

TEST(Vu371SynthesisWrapper, ReferenceFrequenciesComeFromTheControl)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto synthesis = made<SdkVu371SynthesisControl>(analyzer, servicecontrols::keys::vu371Synthesis);
    ASSERT_TRUE(synthesis);
    const auto frequencies = synthesis->availableReferenceFrequencies();
    // Stops the test here if the list is empty, since back() on an empty vector is undefined.
    ASSERT_FALSE(frequencies.empty());
    synthesis->setReferenceFrequency(frequencies.back());
    EXPECT_EQ(synthesis->currentReferenceFrequency(), frequencies.back());

    // A copy and a moved-from wrapper reach the same control.
    SdkVu371SynthesisControl copy(*synthesis);
    SdkVu371SynthesisControl moved(std::move(*synthesis));
    EXPECT_EQ(copy.currentReferenceFrequency(), frequencies.back());
    EXPECT_EQ(moved.currentReferenceFrequency(), frequencies.back());
    // Reading the moved-from object is intended: moving a wrapper must leave the source able to
    // reach its control.
    EXPECT_EQ(synthesis->currentReferenceFrequency(), frequencies.back());
}

TEST(LoLeakageWrapper, EnablesCompensationOnAVi4817)
{
    SimulatedAnalyzer analyzer("vi4817");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto leakage = made<SdkLoLeakageControl>(analyzer, servicecontrols::keys::loLeakage);
    ASSERT_TRUE(leakage);
    // On and then off, so at least one of the two calls has to change the state whatever it was at
    // first.
    leakage->setEnabled(true);
    EXPECT_TRUE(leakage->isEnabled());
    leakage->setEnabled(false);
    EXPECT_FALSE(leakage->isEnabled());
}

// Builds a source whose every request yields an empty handle, for the interface named by the
// caller. Since the handle is empty from the start, the wrappers never see a live control.
template <class I> ReacquiringControl<I> noControl()
{
    return ReacquiringControl<I>([] { return sdk::ControlHandle<I>(); });
}

TEST(ValueWrappers, WithoutControlQueriesGiveDefaultsAndSettersDoNothing)
{
    SdkVu371PowerControl power(noControl<sdk::service::IWD371PowerControl>());
    // The setters come first and use values other than the defaults. The zero and false read
    // afterwards therefore show that a wrapper keeps no private copy of what it was told.
    power.setLoPower(5);
    power.setDacModeUnion(true);
    power.assignPowerCalibrationTable({1, 2, 3});
    EXPECT_EQ(power.loPower(), 0);
    EXPECT_FALSE(power.isDacModeUnion());
    // The default of an enumeration is the enumerator with value 0, whatever its name.
    EXPECT_EQ(int(power.powerControlMode()), 0);
    EXPECT_TRUE(power.availableGains().empty());

    SdkOlpSynthesisControl olp(noControl<sdk::service::IOlpSynthesisControl>());
    // Index 2 is requested and 0 is read back, so the selection is dropped rather than held for a
    // later control.
    olp.setSelectedIf(2);
    olp.reset();
    EXPECT_EQ(olp.selectedIf(), 0);
    EXPECT_EQ(olp.filter1Frequency(), 0.0);
    EXPECT_TRUE(olp.supportedIfs().empty());
    EXPECT_TRUE(olp.supportedRefs().empty());

    SdkFySynthesisControl fy(noControl<sdk::service::IFySynthesisControl>());
    EXPECT_FALSE(fy.manualIfEnabled());
    EXPECT_TRUE(fy.supportedIfs().empty());

    SdkLoLeakageControl leakage(noControl<sdk::service::ILoLeakageControl>());
    // Enabling has no effect here: isEnabled() answers false because there is nothing to ask.
    leakage.setEnabled(true);
    EXPECT_FALSE(leakage.isEnabled());

    SdkVu371SynthesisControl synthesis(noControl<sdk::service::IWD371SynthesisControl>());
    EXPECT_EQ(synthesis.currentReferenceFrequency(), 0.0);
    // An empty list goes with the 0.0 above, so a caller that takes back() or an index has to test
    // for emptiness first.
    EXPECT_TRUE(synthesis.availableReferenceFrequencies().empty());
}

} // namespace
