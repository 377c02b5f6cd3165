// The Vi4817 synthesis wrapper over the SDK control of a simulated Vi4817: values and enumerations both
// ways, the power range table copied out, optional results, the delay in seconds, and the defaults
// without a control.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkvi4817synthesiscontrol.h>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;
using Synthesis = SdkVi4817SynthesisControl;

// Runs the synthesis wrapper beside the SDK control it stands on, so that each setting can be
// written on one side and read on the other. The fixture connects a simulated analyzer, takes the
// wrapper from the registry and the SDK control from the analyzer, and gives up before the test
// body if any of these fails. The tests then cover the power range table, the enumerations, and
// the optional and plain values. The last test stands outside the fixture, as it needs a wrapper
// without a control and no analyzer.
class Vi4817SynthesisWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(analyzer.plugAndConnect());
        // The cast has to name the stored pointer type exactly; a mismatch throws instead of
        // giving null. Null is caught by the assertion that follows.
        synthesis = std::any_cast<std::shared_ptr<Synthesis>>(rigctl_test::makeControl(
            analyzer.registry, servicecontrols::keys::vi4817Synthesis, analyzer.vna.get()));
        ASSERT_TRUE(synthesis);
        // The analyzer returns a general control pointer, and the dynamic cast gives null if the
        // control is not of this interface.
        direct = std::dynamic_pointer_cast<sdk::service::IVi4817SynthesisControl>(
            analyzer.vna->control(sdk::service::kVi4817SynthesisControlKey));
        ASSERT_TRUE(direct);
    }

    // Declared first and so destroyed last: the wrapper and the SDK control are let go while the
    // analyzer still exists.
    SimulatedAnalyzer analyzer{"vi4817"};
    std::shared_ptr<Synthesis> synthesis;
    std::shared_ptr<sdk::service::IVi4817SynthesisControl> direct;
};

TEST_F(Vi4817SynthesisWrapper, TheRangeTableIsCopiedRowByRowAndStaysAsItWas)
{
    const auto table = synthesis->rfPowerRangeTable();
    const auto sdkRows = direct->rfPowerRangeTable();
    // The size is asserted, not just expected, because rows 1 and 2 are indexed further down.
    ASSERT_EQ(table.size(), 5u);
    ASSERT_EQ(table.size(), sdkRows.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].frequency, sdkRows[i].frequency);
        EXPECT_EQ(table[i].power, sdkRows[i].power);
    }
    const auto defaults = synthesis->rfPowerDefaultRangeTable();
    ASSERT_EQ(defaults.size(), direct->rfPowerDefaultRangeTable().size());

    // A change reaches the SDK; the copy taken before keeps its values.
    const unsigned char newCode = table[1].power == 33 ? 34 : 33;
    // The new code always differs from the old one: 33 becomes 34, and anything else becomes 33.
    // Otherwise the later check that the old copy kept its value would prove nothing.
    synthesis->setRfPowerRangePower(1, newCode);
    EXPECT_EQ(direct->rfPowerRangeTable()[1].power, newCode);
    EXPECT_EQ(synthesis->rfPowerRangeTable()[1].power, newCode);
    EXPECT_NE(table[1].power, newCode);
    // The midpoint keeps row 1 on its own side of row 2: with rows at 1 GHz and 2 GHz it would
    // move to 1.5 GHz.
    const double between = (table[1].frequency + table[2].frequency) / 2;
    synthesis->setRfPowerRangeFrequency(1, between);
    EXPECT_EQ(direct->rfPowerRangeTable()[1].frequency, between);
}

TEST_F(Vi4817SynthesisWrapper, EnumerationsPassBothWaysWithTheirValues)
{
    // Default comes last in this list, as in the other mode lists here, so each loop leaves its
    // setting at the default.
    for (const auto mode :
         {Synthesis::RfPowerMode::Fixed, Synthesis::RfPowerMode::Table, Synthesis::RfPowerMode::Default}) {
        SCOPED_TRACE(int(mode));
        synthesis->setRfPowerMode(mode);
        // Equal numbers are required on both sides, so a renumbered enumerator on either side
        // fails here.
        EXPECT_EQ(int(direct->rfPowerMode()), int(mode));
        EXPECT_EQ(synthesis->rfPowerMode(), mode);
    }
    for (const auto mode : {Synthesis::IfMode::Manual, Synthesis::IfMode::Default}) {
        SCOPED_TRACE(int(mode));
        synthesis->setIfMode(mode);
        EXPECT_EQ(int(direct->ifMode()), int(mode));
        EXPECT_EQ(synthesis->ifMode(), mode);
    }
    // Two capacitors with four modes each, eight combinations, so a wrapper that mixed up the
    // capacitors or ignored the argument could be noticed.
    for (const auto capacitor : {Synthesis::Capacitor::First, Synthesis::Capacitor::Second}) {
        for (const auto mode : {Synthesis::CapacitorMode::Manual, Synthesis::CapacitorMode::On,
                                Synthesis::CapacitorMode::Off, Synthesis::CapacitorMode::Default}) {
            // Packs both values into one trace number: capacitor 1 with mode 2 would show as 12.
            SCOPED_TRACE(int(capacitor) * 10 + int(mode));
            synthesis->setCapacitanceMode(capacitor, mode);
            // The capacitor is cast by number as well, so its enumerators have to match the SDK's
            // just as the modes do.
            EXPECT_EQ(int(direct->capacitanceMode(sdk::vi4817::Capacitor(int(capacitor)))), int(mode));
            EXPECT_EQ(synthesis->capacitanceMode(capacitor), mode);
        }
    }
    for (const auto mode :
         {Synthesis::FilterMode::Manual, Synthesis::FilterMode::Selected, Synthesis::FilterMode::Default}) {
        SCOPED_TRACE(int(mode));
        synthesis->setRfFilterMode(mode);
        EXPECT_EQ(int(direct->rfFilterMode()), int(mode));
        EXPECT_EQ(synthesis->rfFilterMode(), mode);
    }
    for (const auto mode : {Synthesis::DelayMode::Manual, Synthesis::DelayMode::Default}) {
        SCOPED_TRACE(int(mode));
        synthesis->setDelayMode(mode);
        EXPECT_EQ(int(direct->delayMode()), int(mode));
        EXPECT_EQ(synthesis->delayMode(), mode);
    }
}

TEST_F(Vi4817SynthesisWrapper, OptionalResultsRangesFiltersAndTheDelay)
{
    // The default set's capacitance ranges; none with the capacitor off.
    EXPECT_EQ(synthesis->capacitanceRange(Synthesis::Capacitor::First),
              (dud::utils::Range<double>{30000, 40000}));
    // With the capacitor off there is no range to give, and the optional comes back empty instead
    // of holding a range of zeros.
    synthesis->setCapacitanceMode(Synthesis::Capacitor::Second, Synthesis::CapacitorMode::Off);
    EXPECT_FALSE(synthesis->capacitanceRange(Synthesis::Capacitor::Second).has_value());
    // The first capacitor is put in manual mode before its range is set, and the bounds then read
    // back are the ones given, not the 30000 to 40000 seen at the start.
    synthesis->setCapacitanceMode(Synthesis::Capacitor::First, Synthesis::CapacitorMode::Manual);
    synthesis->setCapacitanceRange(Synthesis::Capacitor::First, {31000, 39000});
    const auto sdkRange = direct->capacitanceRange(sdk::vi4817::Capacitor::First);
    // Has to hold before the optional is dereferenced in the next two lines.
    ASSERT_TRUE(sdkRange);
    EXPECT_EQ(sdkRange->min, 31000);
    EXPECT_EQ(sdkRange->max, 39000);
    EXPECT_EQ(synthesis->capacitanceRange(Synthesis::Capacitor::First),
              (dud::utils::Range<double>{31000, 39000}));

    // No filter selected: empty, as it is without a control.
    EXPECT_FALSE(synthesis->selectedRfFilter().has_value());
    // The result is optional too: comparing it with a number is false when it is empty, so this
    // checks both presence and value.
    EXPECT_EQ(synthesis->rfFilterFrom(Synthesis::RfFilter::Filter1), 715000000.0);
    synthesis->setSelectedRfFilter(Synthesis::RfFilter::Filter2);
    EXPECT_EQ(synthesis->selectedRfFilter(), Synthesis::RfFilter::Filter2);
    EXPECT_EQ(direct->selectedRfFilter(), sdk::vi4817::RfFilter::Filter2);

    // The delay in seconds, unscaled.
    synthesis->setDelayMode(Synthesis::DelayMode::Manual);
    synthesis->setMeasureDelay(0.00125);
    // 0.00125 is 1.25 milliseconds. The SDK duration must count the same 0.00125, so a conversion
    // to milliseconds anywhere on the way would show as 1.25.
    EXPECT_EQ(direct->measureDelay().count(), 0.00125);
    EXPECT_EQ(synthesis->measureDelay(), 0.00125);

    // Plain values.
    synthesis->setLoPower(17);
    EXPECT_EQ(synthesis->loPower(), direct->loPower());
    // Agreement alone would hold if both sides had ignored the request, so the value itself is
    // checked too.
    EXPECT_EQ(synthesis->loPower(), 17);
    synthesis->setDdsSwitchFreq(250e6);
    EXPECT_EQ(synthesis->ddsSwitchFreq(), direct->ddsSwitchFreq());
    const auto ifs = synthesis->supportedIfs();
    const auto sdkIfs = direct->supportedIfs();
    // The SDK list is copied into a vector of double so that the two can be compared whole, order
    // included.
    EXPECT_EQ(ifs, std::vector<double>(sdkIfs.begin(), sdkIfs.end()));
    // Index 1 is selected next and exists only with at least two entries.
    ASSERT_GT(ifs.size(), 1u);
    synthesis->setSelectedIf(1);
    EXPECT_EQ(synthesis->selectedIf(), 1);
    EXPECT_EQ(direct->selectedIf(), 1);

    // A copy and a moved-from wrapper reach the same control.
    Synthesis copy(*synthesis);
    Synthesis moved(std::move(*synthesis));
    EXPECT_EQ(copy.loPower(), 17);
    EXPECT_EQ(moved.loPower(), 17);
    // The source of the move is read on purpose: it still has to find the control and report the
    // 17 set earlier.
    EXPECT_EQ(synthesis->loPower(), 17);
}

// The suite has a name of its own because GoogleTest does not let TEST and TEST_F share one suite
// name.
TEST(Vi4817SynthesisWrapperGone, WithoutControlTheDefaults)
{
    Synthesis synthesis(ReacquiringControl<sdk::service::IVi4817SynthesisControl>(
        [] { return sdk::ControlHandle<sdk::service::IVi4817SynthesisControl>(); }));
    // Four setters with values other than the defaults, none of which may leave a trace in the
    // getters below.
    synthesis.setLoPower(5);
    synthesis.setRfPowerMode(Synthesis::RfPowerMode::Table);
    synthesis.setCapacitanceRange(Synthesis::Capacitor::First, {1, 2});
    synthesis.setMeasureDelay(1.0);
    EXPECT_EQ(synthesis.loPower(), 0);
    EXPECT_EQ(synthesis.rfPower(), 0);
    EXPECT_EQ(int(synthesis.rfPowerMode()), 0);
    EXPECT_TRUE(synthesis.rfPowerRangeTable().empty());
    EXPECT_TRUE(synthesis.rfPowerDefaultRangeTable().empty());
    EXPECT_TRUE(synthesis.supportedIfs().empty());
    EXPECT_EQ(synthesis.selectedIf(), 0);
    EXPECT_EQ(int(synthesis.capacitanceMode(Synthesis::Capacitor::First)), 0);
    // Optional results come back empty, which a caller can tell from a real value; the plain
    // numbers below give 0.0 and cannot be told from a true zero.
    EXPECT_FALSE(synthesis.capacitanceRange(Synthesis::Capacitor::First).has_value());
    EXPECT_FALSE(synthesis.selectedRfFilter().has_value());
    EXPECT_FALSE(synthesis.rfFilterFrom(Synthesis::RfFilter::Filter0).has_value());
    EXPECT_EQ(synthesis.ddsSwitchFreq(), 0.0);
    EXPECT_EQ(synthesis.measureDelay(), 0.0);
}

} // namespace
