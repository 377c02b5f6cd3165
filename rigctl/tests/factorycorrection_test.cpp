// The factory-correction wrapper: the device layer's corrections over the SDK's flags, the switch that
// only reaches valid and modifiable corrections, and the observer registry across a reconnection.
#include "analyzer_fixture.h"

#include <dud/rigctl/sdkfactorycorrectioncontrol.h>

#include <sdk/ivnadevice.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// A factory-correction control with settable masks that records its switch calls.
class SettableCorrections : public sdk::IFactoryCorrectionControl
{
public:
    bool isAvailable() const override { return true; }
    sdk::CorrectionFlag supportedCorrections() const override { return supported; }
    sdk::CorrectionFlag availableCorrections() const override { return valid; }
    sdk::CorrectionFlag activeCorrections() const override { return active; }
    sdk::CorrectionFlag switchableCorrections() const override { return switchable; }
    // Records the call only; active stays as the test set it, so a switch does not show up in
    // later reads.
    void setCorrectionEnabled(sdk::CorrectionFlag flag, bool on) override { switches.emplace_back(flag, on); }
    // Appends without looking for duplicates, so a wrapper that attached an observer twice would
    // be seen in the list.
    void addObserver(IObserver* observer) override { observers.push_back(observer); }
    void removeObserver(IObserver* observer) override { std::erase(observers, observer); }
    void notifyChanged(sdk::CorrectionFlag flag, bool on)
    {
        // Runs over a copy, so an observer may remove itself during the callback without upsetting
        // the loop.
        for (IObserver* o : std::vector(observers))
            o->correctionChanged(flag, on);
    }

    sdk::CorrectionFlag supported{};
    sdk::CorrectionFlag valid{};
    sdk::CorrectionFlag active{};
    sdk::CorrectionFlag switchable{};
    std::vector<std::pair<sdk::CorrectionFlag, bool>> switches;
    std::vector<IObserver*> observers;
};

// Writes what the wrapper reports as text, so that one comparison covers both the kind and the
// order of the events. A switched correction appears as its enumerator's number, such as "2 on"
// for PowerTable.
class CorrectionLog : public SdkFactoryCorrectionControl::Observer
{
public:
    void onAvailableCorrectionsChanged() override { events.push_back("available"); }
    void onEnabledCorrectionsChanged() override { events.push_back("enabled"); }
    void onCorrectionEnabledChanged(FactoryCorrection c, bool on) override
    {
        events.push_back(std::to_string(int(c)) + (on ? " on" : " off"));
    }
    std::vector<std::string> events;
};

// Stands for the analyzer that owns the control. The lambda reads current when it is called, not
// when it is made, so assigning a new control is enough to simulate a reconnection. It captures
// this, so the source has to outlive the wrapper.
struct SwappableSource
{
    std::shared_ptr<SettableCorrections> current = std::make_shared<SettableCorrections>();
    ReacquiringControl<sdk::IFactoryCorrectionControl> reacquiring()
    {
        return ReacquiringControl<sdk::IFactoryCorrectionControl>(
            [this] { return sdk::ControlHandle<sdk::IFactoryCorrectionControl>(current); });
    }
};

TEST(FactoryCorrectionWrapper, SupportedMaskBitsBecomeCorrectionsInBitOrder)
{
    SwappableSource source;
    source.current->supported = sdk::CorrectionFlag(0x0009 | 0x0100); // bits 0, 3 and an unknown bit 8
    SdkFactoryCorrectionControl corrections(source.reacquiring());
    // The mask is 0x0109: bit 0 gives AdcLinearization, bit 3 gives FrequencyPlan, and bit 8 has
    // no correction and is left out.
    EXPECT_EQ(corrections.supported(), (std::vector<FactoryCorrection>{AdcLinearization, FrequencyPlan}));
}

TEST(FactoryCorrectionWrapper, OnlyValidAndModifiableCorrectionsAreSwitched)
{
    SwappableSource source;
    // Mask 0x0003 makes AdcLinearization and HighDynamicRange valid, while 0x0002 leaves only the
    // latter modifiable and active. PowerTable, 0x0004, is in none of the masks.
    source.current->valid = sdk::CorrectionFlag(0x0003);
    source.current->switchable = sdk::CorrectionFlag(0x0002);
    source.current->active = sdk::CorrectionFlag(0x0002);
    SdkFactoryCorrectionControl corrections(source.reacquiring());
    EXPECT_TRUE(corrections.isValid(AdcLinearization));
    EXPECT_FALSE(corrections.isModifiable(AdcLinearization));
    EXPECT_TRUE(corrections.isEnabled(HighDynamicRange));
    EXPECT_FALSE(corrections.isEnabled(AdcLinearization));
    corrections.setEnabled(AdcLinearization, true); // valid, not modifiable
    corrections.setEnabled(PowerTable, true);       // not valid
    // Both requests must stop in the wrapper; the SDK control would have recorded them.
    EXPECT_TRUE(source.current->switches.empty());
    corrections.setEnabled(HighDynamicRange, false);
    ASSERT_EQ(source.current->switches.size(), 1u);
    EXPECT_EQ(source.current->switches[0].first, sdk::CorrectionFlag::HighDynamicRange);
    EXPECT_FALSE(source.current->switches[0].second);
}

// Takes the observer list through duplicate and null additions, repeated availability, a release,
// and a new control in place of the old one.
TEST(FactoryCorrectionWrapper, ObserverRegistryAcrossReleaseAndNewControl)
{
    SwappableSource source;
    SdkFactoryCorrectionControl corrections(source.reacquiring());
    CorrectionLog log;
    CorrectionLog other;
    corrections.addObserver(&log);
    corrections.addObserver(&log); // once
    corrections.addObserver(nullptr);
    // Of the three additions one entry remains: the repeat and the null pointer never reach the
    // SDK control.
    ASSERT_EQ(source.current->observers.size(), 1u);
    source.current->notifyChanged(sdk::CorrectionFlag::PowerTable, true);
    source.current->notifyChanged(sdk::CorrectionFlag(0x0100), true); // no correction: not forwarded
    EXPECT_EQ(log.events, std::vector<std::string>{"2 on"});

    // Available twice on the same control: still listed once.
    corrections.onControlsAvailable();
    corrections.onControlsAvailable();
    EXPECT_EQ(source.current->observers.size(), 1u);
    // Each announcement adds the pair "available" and "enabled", even when the control is the same
    // as before, so two calls add four events.
    EXPECT_EQ(log.events, (std::vector<std::string>{"2 on", "available", "enabled", "available", "enabled"}));

    corrections.addObserver(&other);
    corrections.onControlsAboutToBeReleased();
    // The release detaches the observers from the control but the wrapper still remembers them,
    // which is what lets them return below.
    EXPECT_TRUE(source.current->observers.empty());
    // Removed while released: not attached again.
    corrections.removeObserver(&other);
    // The analyzer releases the old control and makes a new one.
    const std::weak_ptr<SettableCorrections> oldControl = source.current;
    source.current = std::make_shared<SettableCorrections>();
    // The wrapper must not own the control: once the source lets go of it, nothing else may keep
    // it alive.
    EXPECT_TRUE(oldControl.expired());
    corrections.onControlsAvailable();
    // The single entry belongs to log, which was registered throughout; other was taken off the
    // wrapper's own list during the release.
    ASSERT_EQ(source.current->observers.size(), 1u);
    // Drops the events of the announcement, so that only the new control's notification is
    // compared.
    log.events.clear();
    source.current->notifyChanged(sdk::CorrectionFlag::AdcLinearization, false);
    EXPECT_EQ(log.events, std::vector<std::string>{"0 off"});
    EXPECT_TRUE(other.events.empty());
}

// With an empty handle, reads give empty or false, a switch has no effect, and observers can still
// be added and removed.
TEST(FactoryCorrectionWrapper, WithoutControlNothing)
{
    SdkFactoryCorrectionControl corrections(ReacquiringControl<sdk::IFactoryCorrectionControl>(
        [] { return sdk::ControlHandle<sdk::IFactoryCorrectionControl>(); }));
    CorrectionLog log;
    corrections.addObserver(&log);
    EXPECT_TRUE(corrections.supported().empty());
    EXPECT_FALSE(corrections.isValid(AdcLinearization));
    corrections.setEnabled(AdcLinearization, true);
    corrections.onControlsAvailable();
    // Announcing availability reports nothing as long as no control can be had.
    EXPECT_TRUE(log.events.empty());
    corrections.removeObserver(&log);
}

TEST(FactoryCorrectionWrapper, ReadsTheCorrectionsOfASimulatedVu371)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto corrections =
        std::any_cast<std::shared_ptr<SdkFactoryCorrectionControl>>(rigctl_test::makeControl(
            analyzer.registry, servicecontrols::keys::factoryCorrection, analyzer.vna.get()));
    ASSERT_TRUE(corrections);
    // The same control fetched straight from the SDK, as an independent source for the expected
    // list.
    const auto direct = std::dynamic_pointer_cast<sdk::IFactoryCorrectionControl>(
        analyzer.vna->control(sdk::kFactoryCorrectionControlKey));
    ASSERT_TRUE(direct);
    std::vector<FactoryCorrection> expected;
    // Walks the 16 mask bits from the lowest up, which is the order the wrapper has to return, and
    // skips bits without a correction.
    for (unsigned bit = 0; bit < 16; ++bit)
        if (std::uint16_t(direct->supportedCorrections()) & (1u << bit))
            if (auto c = fromSdkCorrection(sdk::CorrectionFlag(std::uint16_t(1u << bit))))
                expected.push_back(*c);
    EXPECT_EQ(corrections->supported(), expected);
    // Guards against a match of two empty lists, which would prove nothing.
    EXPECT_FALSE(expected.empty());
}

} // namespace
