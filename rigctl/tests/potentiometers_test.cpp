// The potentiometers wrapper over the SDK control of a simulated Vi4817.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkpotentiometerscontrol.h>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Sets values through the wrapper and checks them in the simulated instrument, and the other way
// round. The fixture holds both ends: pots is the wrapper made from the registry, sim the
// simulator behind it, with its stored and working values and its log of requests. A position in
// the wrapper's list selects the potentiometer, while the simulator takes a pair of numbers. The
// last test uses a wrapper without a control.
class PotentiometersOnVi4817 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(analyzer.plugAndConnect());
        sim = std::dynamic_pointer_cast<dud::devices::simusb::SimFamilyAnalyzer>(analyzer.instrument);
        ASSERT_TRUE(sim);
        pots = std::any_cast<std::shared_ptr<IPotentiometersControl>>(rigctl_test::makeControl(
            analyzer.registry, servicecontrols::keys::potentiometers, analyzer.vna.get()));
        ASSERT_TRUE(pots);
    }
    // The potentiometer requests (vendor request 7) that reached the instrument; the analyzer's own
    // requests of other kinds (its temperature polls) are not counted.
    std::size_t deviceRequests() const
    {
        std::size_t count = 0;
        for (const auto& entry : sim->log(dud::devices::simusb::SimUsbLogEntry::Kind::Control))
            count += entry.request == 7 ? 1 : 0;
        return count;
    }

    SimulatedAnalyzer analyzer{"vi4817"};
    std::shared_ptr<dud::devices::simusb::SimFamilyAnalyzer> sim;
    std::shared_ptr<IPotentiometersControl> pots;
};

TEST_F(PotentiometersOnVi4817, ListsTheSdkEntriesInOrderWithNamesAndLimits)
{
    const auto list = pots->potentiometers();
    // ASSERT, because the indexing below, up to 6, needs all seven entries.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].name, "Reference oscillator (U4)");
    EXPECT_EQ(list[0].minValue, 0);
    EXPECT_EQ(list[0].maxValue, 255);
    EXPECT_EQ(list[1].name, "Mixer DC offset, ch T1 (U1.0)");
    EXPECT_EQ(list[6].name, "Mixer DC offset, ch T2 (U3.1)");
}

TEST_F(PotentiometersOnVi4817, ReadsTheStoredValueAndWritesUnclampedValuesThatTheSdkClamps)
{
    sim->potentiometers().setStored(0, 1, 77);
    EXPECT_EQ(pots->readFromEeprom(0), 77);
    // The wrapper passes 300 on as it is; the SDK limits it to 255, as it does -5 to 0 below.
    // Index 1 is the pair (1, 0) of the simulator, index 2 the pair (1, 1).
    ASSERT_TRUE(pots->writeToRam(1, 300).has_value());
    EXPECT_EQ(sim->potentiometers().working(1, 0), std::optional<std::uint8_t>(255));
    ASSERT_TRUE(pots->writeToEeprom(2, -5).has_value());
    EXPECT_EQ(sim->potentiometers().stored(1, 1), std::optional<std::uint8_t>(0));
}

TEST_F(PotentiometersOnVi4817, AnIndexEqualToTheLengthFailsWithoutReachingTheDevice)
{
    const std::size_t before = deviceRequests();
    // Seven entries make 0 to 6 valid, so 7 is the first index past the end.
    const auto length = pots->potentiometers().size();
    EXPECT_EQ(pots->readFromEeprom(length).error(), IPotentiometersControl::Error::Failed);
    EXPECT_EQ(pots->writeToRam(length, 1).error(), IPotentiometersControl::Error::Failed);
    EXPECT_EQ(pots->writeToEeprom(length, 1).error(), IPotentiometersControl::Error::Failed);
    EXPECT_EQ(deviceRequests(), before);
    // A valid index does reach the device.
    ASSERT_TRUE(pots->readFromEeprom(length - 1).has_value());
    // Shows that the count does react to a request, which gives the unchanged count above its
    // meaning.
    EXPECT_GT(deviceRequests(), before);
}

TEST_F(PotentiometersOnVi4817, CopiedAndMovedFromWrappersStillReachTheControl)
{
    auto& wrapper = dynamic_cast<SdkPotentiometersControl&>(*pots);
    SdkPotentiometersControl copy(wrapper);
    SdkPotentiometersControl moved(std::move(wrapper));
    // Stored after the copy and the move, so a value remembered from before them could not give
    // 42.
    sim->potentiometers().setStored(0, 1, 42);
    EXPECT_EQ(copy.readFromEeprom(0), 42);
    EXPECT_EQ(moved.readFromEeprom(0), 42);
    // A moved-from wrapper keeps its handle while the control lives, so the object in pots still
    // answers.
    EXPECT_EQ(wrapper.readFromEeprom(0), 42);
}

TEST(PotentiometersWrapper, WithoutControlTheListIsEmptyAndOperationsFail)
{
    SdkPotentiometersControl pots(ReacquiringControl<sdk::service::IPotentiometersControl>(
        [] { return sdk::ControlHandle<sdk::service::IPotentiometersControl>(); }));
    EXPECT_TRUE(pots.potentiometers().empty());
    EXPECT_EQ(pots.readFromEeprom(0).error(), IPotentiometersControl::Error::Failed);
    EXPECT_EQ(pots.writeToRam(0, 1).error(), IPotentiometersControl::Error::Failed);
    EXPECT_EQ(pots.writeToEeprom(0, 1).error(), IPotentiometersControl::Error::Failed);
}

} // namespace
