// Port power selection: validation, port lists, per-port lists and new analyzers.
#include "stimulus_fixture.h"

#include <dud/core/stimulus/powerselector.h>

#include <QSignalSpy>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

// Adds nothing to the base fixture, which supplies the queue and wait() used below.
class PowerSelectorTest : public test::QueueFixture
{
};

TEST(PowerValidator, RangeClampsAndDiscreteSnapsTiesDown)
{
    auto c = makeConstraints();
    PowerValidator range(c);
    // The default range ends at -50 and 10: values outside move to the nearer end, and -3 passes
    // unchanged.
    EXPECT_EQ(range.validate(15), 10);
    EXPECT_EQ(range.validate(-60), -50);
    EXPECT_EQ(range.validate(-3), -3);
    c.setPowerValues({-10, 0});
    PowerValidator discrete(c);
    // -5 is equally far from -10 and 0, and the tie goes down; -4 is nearer to 0.
    EXPECT_EQ(discrete.validate(-5), -10);
    EXPECT_EQ(discrete.validate(-4), 0);
    c.setPowerValues({-7});
    EXPECT_EQ(PowerValidator(c).validate(5), -7);
}

TEST_F(PowerSelectorTest, InitialStateAndZeroPorts)
{
    auto c = makeConstraints(0);
    PowerSelector selector(c, queue);
    // With no ports reported, port 0 still stays active.
    EXPECT_EQ(selector.ports(), QList<int>{0});
    EXPECT_EQ(selector.value(), -10);
    EXPECT_TRUE(selector.portCoupled());
    EXPECT_TRUE(selector.isRangeDistribution());
}

TEST_F(PowerSelectorTest, UpdatePortsNormalizes)
{
    PowerSelector selector(makeConstraints(4), queue);
    QSignalSpy ports(&selector, &PowerSelector::portsChanged);
    // The repeated port is dropped and the order of first mention stays.
    selector.updatePorts({2, 0, 2});
    EXPECT_EQ(selector.ports(), (QList<int>{2, 0}));
    // Neither 7 nor -1 exists on four ports, and a list left empty means all ports.
    selector.updatePorts({7, -1});
    EXPECT_EQ(selector.ports(), (QList<int>{0, 1, 2, 3}));
    selector.updatePorts({0, 1, 2, 3});
    EXPECT_EQ(ports.count(), 2);
}

TEST_F(PowerSelectorTest, QueuedSettersValidateAndSignalOnce)
{
    PowerSelector selector(makeConstraints(3), queue);
    QSignalSpy value(&selector, &PowerSelector::valueChanged);
    QSignalSpy powers(&selector, &PowerSelector::portPowersChanged);
    QSignalSpy slope(&selector, &PowerSelector::slopeChanged);
    // Four requests are queued and the last is awaited; each repeat finds its value in place, so
    // it sends no second signal.
    selector.requestSetPower(15);
    selector.requestSetPower(15);
    selector.requestSetSlope(3.5);
    wait(selector.requestSetSlope(3.5));
    EXPECT_EQ(selector.value(), 10);
    EXPECT_EQ(value.count(), 1);
    EXPECT_EQ(selector.slope(), 2);
    EXPECT_EQ(slope.count(), 1);
    wait(selector.requestSetSlope(-7));
    EXPECT_EQ(selector.slope(), -2);

    // Neither the port count (3) nor the active count: ignored.
    wait(selector.requestSetPortPowers({1, 2}));
    EXPECT_EQ(powers.count(), 0);
    wait(selector.requestSetPortPower(5, 0));
    EXPECT_EQ(powers.count(), 0);
    selector.updatePorts({2, 0});
    powers.clear();
    // The size matches the two active ports, so the values follow their order: port 2 gets -1,
    // port 0 gets -2.
    wait(selector.requestSetPortPowers({-1, -2}));
    EXPECT_EQ(selector.portPowers(), (QList<double>{-1, -2}));
    EXPECT_EQ(powers.count(), 1);
    // Three values match the port count and go by port number: port 0 gets -20, port 2 gets 40
    // clamped to 10.
    wait(selector.requestSetPortPowers({-20, -30, 40}));
    EXPECT_EQ(selector.portPowers(), (QList<double>{10, -20}));
}

TEST_F(PowerSelectorTest, TwoPortListIsReadByPortNumber)
{
    PowerSelector selector(makeConstraints(2), queue);
    selector.updatePorts({1, 0});
    // Two values fit both the port count and the active count; the port number wins, so port 1
    // holds -2.
    wait(selector.requestSetPortPowers({-1, -2}));
    EXPECT_EQ(selector.portPowers(), (QList<double>{-2, -1}));
}

TEST_F(PowerSelectorTest, ActivePowerFollowsCoupling)
{
    PowerSelector selector(makeConstraints(2), queue);
    wait(selector.requestSetPortPower(1, -20));
    // While coupled, the stored -20 waits behind the shared -10.
    EXPECT_EQ(selector.activePowerAtPort(1), -10);
    EXPECT_EQ(selector.portPowers(), (QList<double>{-10, -20}));
    wait(selector.requestSetPortCoupled(false));
    EXPECT_EQ(selector.activePowerAtPort(1), -20);
    EXPECT_EQ(selector.activePowerAtPort(-1), -10);
    selector.updatePorts({0});
    // An inactive port reads the shared power even when uncoupled.
    EXPECT_EQ(selector.activePowerAtPort(1), -10);
}

TEST_F(PowerSelectorTest, MorePortsKeepStoredValues)
{
    PowerSelector selector(makeConstraints(2), queue);
    wait(selector.requestSetPortPowers({-1, -2}));
    wait(selector.requestSetSlope(1));
    auto c = makeConstraints(4);
    c.setDefaultPower(-60);
    QSignalSpy ports(&selector, &PowerSelector::portsChanged);
    selector.updateConstraints(c);
    // The old ports keep their powers; the new ones start at the default, -60 clamped to -50.
    EXPECT_EQ(selector.portPowers(), (QList<double>{-1, -2, -50, -50}));
    // The new ports take the shared slope of 1, while the old ones keep their own 0.
    EXPECT_EQ(selector.portSlopes(), (QList<double>{0, 0, 1, 1}));
    EXPECT_EQ(ports.count(), 1);

    QSignalSpy mode(&selector, &PowerSelector::rangeDistributionChanged);
    c.setPowerValues({-10, 0});
    selector.updateConstraints(c);
    EXPECT_EQ(mode.count(), 1);
    // Stored powers snap to the new list: -1 and -2 go to 0, -50 goes to -10.
    EXPECT_EQ(selector.portPowers(), (QList<double>{0, 0, -10, -10}));
}

TEST_F(PowerSelectorTest, SnapshotRoundTripAndEquivalence)
{
    PowerSelector selector(makeConstraints(2), queue);
    PowerConfiguration config{-5, false, {-3, -4}, {0.5, -0.5}, 1, true};
    selector.loadSnapshot(config);
    EXPECT_EQ(selector.snapshot(), config);
    PowerConfiguration near = config;
    // Tiny, yet large enough to change the stored double: exact equality fails where equivalence
    // holds.
    near.power += 1e-14;
    EXPECT_TRUE(near.isEquivalent(config));
    EXPECT_FALSE(near == config);
}

TEST(SdkPortValues, FillsThePortsOfTheList)
{
    // Values pair with the listed ports by position: port 3 gets -1, port 1 gets -2, the surplus
    // -3 is dropped and the other ports get the fill value.
    EXPECT_EQ(sdkPortValues(4, -10, {-1, -2, -3}, {3, 1}), (std::vector<double>{-10, -2, -10, -1}));
    EXPECT_EQ(sdkPortValues(2, 0, {5}, {7}), (std::vector<double>{0, 0}));
}

} // namespace
