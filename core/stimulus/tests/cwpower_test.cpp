// The continuous-wave and power sweeps.
#include "stimulus_fixture.h"

#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/units/unittype.h>

#include <sdk/stimulus.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

using Change = IStimulus::ConfigurationChange;

// Reads the first argument of emission i. The index must exist, so tests that could have recorded
// too few signals assert the count first.
Change changeAt(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<Change>();
}

// Member order matters: the stimulus is built from the constraints, and the controller reference
// is bound to an object obtained from the stimulus.
class ContinuousWaveTest : public test::QueueFixture
{
protected:
    dud::devices::DeviceConstraints constraints = makeConstraints();
    ContinuousWaveStimulus cw{constraints, queue, nullptr};
    ContinuousWaveStimulusController& controller = *cw.controller();
};

TEST_F(ContinuousWaveTest, SweepTimeAndAbscissa)
{
    wait(controller.requestSetPointCount(101));
    // Each point takes 1.18 ms here, so 101 points take 119.18 ms.
    EXPECT_NEAR(cw.approximateSweepTime().count(), 0.11918, 1e-12);
    const auto abscissa = cw.makeAbscissa();
    EXPECT_EQ(abscissa->size(), 101);
    // The abscissa is time, and its last point falls at the full sweep time.
    EXPECT_NEAR(abscissa->at(100), 0.11918, 1e-12);
    EXPECT_EQ(abscissa->unitType(), dud::units::UnitType::Second);
    const auto points = cw.makeFrequencyPoints();
    EXPECT_EQ(points->at(0), controller.frequency());
    EXPECT_EQ(points->at(100), controller.frequency());
}

TEST_F(ContinuousWaveTest, SettingTheSweepTimeSetsTheDelay)
{
    wait(controller.requestSetPointCount(101));
    wait(controller.requestSetSweepTime(Seconds{1.0}));
    // A sweep of 1 s leaves 1000 / 101 = 9.90 ms per point. Taking off the 1.18 ms of measuring
    // gives 8.72 ms, which rounds to a delay of 9 ms.
    EXPECT_NEAR(controller.delay().count(), std::floor((1000.0 / 101 - 1.18) + 0.5) / 1000, 1e-12);
    // 0.1 s allows only 0.99 ms per point, less than the measuring takes, so the delay stops at
    // zero instead of going negative.
    wait(controller.requestSetSweepTime(Seconds{0.1}));
    EXPECT_EQ(controller.delay().count(), 0);
}

TEST_F(ContinuousWaveTest, RequestsReportTheirKindOfChange)
{
    QSignalSpy config(&cw, &IStimulus::configurationChanged);
    QSignalSpy frequency(cw.view(), &ContinuousWaveStimulusView::frequencyChanged);
    wait(controller.requestSetFrequency(1e12));
    // The same request again clamps to the same 6e9 and must stay silent, hence one signal for two
    // requests.
    wait(controller.requestSetFrequency(1e12));
    EXPECT_EQ(controller.frequency(), 6e9);
    EXPECT_EQ(frequency.count(), 1);
    ASSERT_EQ(config.count(), 1);
    EXPECT_EQ(changeAt(config, 0), IStimulus::Parameters);
    wait(controller.requestSetIfbw(55));
    // 55 lies exactly halfway between 10 and 100, and a tie goes to the larger bandwidth.
    EXPECT_EQ(controller.ifbw(), 100);
    // The bandwidth alters the sweep time and with it the time axis, so here it counts as an
    // abscissa change; in a frequency sweep it is only a parameter change.
    EXPECT_EQ(changeAt(config, 1), IStimulus::Abscissa);

    config.clear();
    auto s = controller.snapshot();
    s.power = -20;
    wait(controller.requestLoadSnapshot(s));
    ASSERT_EQ(config.count(), 1);
    EXPECT_EQ(changeAt(config, 0), IStimulus::Parameters);
    // Two settings differ now, but one signal is expected, and the point count makes it the
    // abscissa kind.
    s.power = -30;
    s.pointCount = 11;
    config.clear();
    wait(controller.requestLoadSnapshot(s));
    ASSERT_EQ(config.count(), 1);
    EXPECT_EQ(changeAt(config, 0), IStimulus::Abscissa);
}

TEST_F(ContinuousWaveTest, NewAnalyzerLowersPointsAndAnnouncesConstraints)
{
    QSignalSpy power(cw.view(), &ContinuousWaveStimulusView::powerConstraintsChanged);
    // Even identical constraints are announced once.
    cw.updateConstraints(constraints);
    EXPECT_EQ(power.count(), 1);
    auto c = constraints;
    c.setPointsRange({2, 101});
    // The default of 201 points no longer fits the new maximum of 101 and is lowered.
    cw.updateConstraints(c);
    EXPECT_EQ(controller.pointCount(), 101);
    EXPECT_EQ(power.count(), 2);
}

TEST_F(ContinuousWaveTest, SaveRecallAndInstrumentStimulus)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("cw.ini"), QSettings::IniFormat);
    wait(controller.requestSetFrequency(1e9));
    wait(controller.requestSetPower(-5));
    cw.save(settings);
    ContinuousWaveStimulus other(constraints, queue, nullptr);
    other.recall(settings);
    // Recalled values arrive through the queue, so it has to be drained before they are read.
    drain();
    EXPECT_EQ(other.controller()->frequency(), 1e9);
    EXPECT_EQ(other.controller()->power(), -5);
    const auto sdkStimulus = other.toSdkStimulus();
    EXPECT_EQ(sdkStimulus->pointCount(), 201);
    // Frequency is constant over this sweep, so any point index would give the same answer.
    EXPECT_EQ(sdkStimulus->frequency(3), 1e9);
    EXPECT_EQ(sdkStimulus->power(3), -5);
    EXPECT_TRUE(other.portPowers().isEmpty());
    EXPECT_FALSE(other.powerConfiguration());
}

TEST_F(ContinuousWaveTest, ViewWritesQueueRequests)
{
    // Writing by property name exercises the path that QML uses, including the property's name and
    // its write function.
    cw.view()->setProperty("pointsCount", 11);
    cw.view()->setProperty("delayInSeconds", 0.0126);
    drain();
    EXPECT_EQ(cw.view()->pointsCount(), 11);
    // 12.6 ms is rounded to whole milliseconds.
    EXPECT_NEAR(cw.view()->delayInSeconds(), 0.013, 1e-15);
}

class PowerSweepTest : public test::QueueFixture
{
protected:
    // Built by a lambda because the power range must be set before the stimulus below is
    // constructed from these constraints.
    dud::devices::DeviceConstraints constraints = [] {
        auto c = makeConstraints();
        c.setPowerRange({-30, 10});
        return c;
    }();
    PowerStimulus power{constraints, queue, nullptr};
    PowerStimulusController& controller = *power.controller();
};

TEST_F(PowerSweepTest, PowerRangeIsClampedAndOrdered)
{
    // Each case is the requested pair, then the expected one. For 5 and -5 the stop lies below the
    // start and pulls it down, so both end at -5; -40 and 20 are cut to the limits -30 and 10.
    const std::tuple<double, double, double, double> cases[] = {
        {5, -5, -5, -5}, {-40, 20, -30, 10}, {-10, 0, -10, 0}};
    for (auto [s, t, start, stop] : cases) {
        SCOPED_TRACE(s);
        wait(controller.requestSetPowerRange({s, t}));
        EXPECT_EQ(controller.powerRange().min, start);
        EXPECT_EQ(controller.powerRange().max, stop);
    }
    QSignalSpy config(&power, &IStimulus::configurationChanged);
    // The last case above already left the range at -10 to 0, so this request changes nothing.
    wait(controller.requestSetPowerRange({-10, 0}));
    EXPECT_EQ(config.count(), 0);
}

TEST_F(PowerSweepTest, IfbwDelayAndSweepTime)
{
    // The nearest available bandwidth wins: 54 goes down to 10, 55 is a tie and goes up, and 5000
    // is closer to 1000 than to 10000.
    const std::pair<double, double> ifbws[] = {{55, 100}, {54, 10}, {5000, 1000}, {20000, 10000}, {1, 10}};
    for (auto [in, out] : ifbws) {
        wait(controller.requestSetIfbw(in));
        EXPECT_EQ(controller.ifbw(), out);
    }
    // Half a millisecond rounds up to 1 ms, and anything beyond 1 s is cut to 1 s.
    const std::pair<double, double> delays[] = {{0.0004, 0}, {0.0005, 0.001}, {2, 1}};
    for (auto [in, out] : delays) {
        wait(controller.requestSetDelay(Seconds{in}));
        EXPECT_NEAR(controller.delay().count(), out, 1e-15);
    }
    // The loops leave their last values behind, so delay and bandwidth are set back before the
    // time is checked: 201 points at 1.18 ms make 237.18 ms.
    wait(controller.requestSetDelay(Seconds{0}));
    wait(controller.requestSetIfbw(1000));
    EXPECT_NEAR(power.approximateSweepTime().count(), 0.23718, 1e-12);
    wait(controller.requestSetPointCount(1e6));
    EXPECT_EQ(controller.pointCount(), 1001);
}

TEST_F(PowerSweepTest, SnapshotEmitsOneChange)
{
    QSignalSpy config(&power, &IStimulus::configurationChanged);
    auto s = controller.snapshot();
    s.frequency = 1e9;
    wait(controller.requestLoadSnapshot(s));
    ASSERT_EQ(config.count(), 1);
    // Frequency is not the axis of a power sweep, so changing it alone is a parameter change.
    EXPECT_EQ(changeAt(config, 0), IStimulus::Parameters);
    s.frequency = 2e9;
    s.pointCount = 11;
    wait(controller.requestLoadSnapshot(s));
    ASSERT_EQ(config.count(), 2);
    EXPECT_EQ(changeAt(config, 1), IStimulus::Abscissa);
}

// Pins the order of the signals: a listener that reacts to new constraints has already been told
// that the band and the abscissa moved.
TEST_F(PowerSweepTest, NarrowerPowerRangeSignalsInOrder)
{
    QStringList order;
    QObject::connect(&controller, &PowerStimulusController::powerBandChanged, [&] { order << "band"; });
    QObject::connect(&controller, &PowerStimulusController::configurationChanged,
                     [&](Change c) { order << (c == IStimulus::Abscissa ? "abscissa" : "parameters"); });
    QObject::connect(&controller, &PowerStimulusController::constraintsChanged,
                     [&] { order << "constraints"; });
    auto c = constraints;
    c.setPowerRange({-20, 0});
    power.updateConstraints(c);
    EXPECT_EQ(order, (QStringList{"band", "abscissa", "constraints"}));
    EXPECT_EQ(controller.powerRange().min, -20);
    EXPECT_EQ(controller.powerRange().max, 0);
}

TEST_F(PowerSweepTest, ViewCentreAndSpan)
{
    wait(controller.requestSetPowerRange({-10, 0}));
    // Center 8 is only 2 below the upper limit of 10, so the half width shrinks from 5 to 2 and
    // gives 6 to 10.
    power.view()->setCenter(8);
    drain();
    EXPECT_EQ(power.view()->start(), 6);
    EXPECT_EQ(power.view()->stop(), 10);
    // A span of 100 is cut to the available 40, and the center has to move to -10 for it to fit.
    power.view()->setSpan(100);
    drain();
    EXPECT_EQ(power.view()->start(), -30);
    EXPECT_EQ(power.view()->stop(), 10);
}

TEST_F(PowerSweepTest, RecallFromEmptyGroupAndInstrumentStimulus)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("p.ini"), QSettings::IniFormat);
    wait(controller.requestSetPowerRange({-10, 0}));
    power.view()->setCurrentRange(PowerStimulusView::RangeType::CenterSpan);
    // Nothing has been saved to this file, so recall must fall back to the full power range and to
    // start/stop instead of keeping the present state.
    power.recall(settings);
    drain();
    EXPECT_EQ(controller.powerRange().min, -30);
    EXPECT_EQ(controller.powerRange().max, 10);
    EXPECT_EQ(power.view()->currentRange(), PowerStimulusView::RangeType::StartStop);

    wait(controller.requestSetPointCount(5));
    const auto abscissa = power.makeAbscissa();
    // Five points from -30 to 10 are 10 apart.
    EXPECT_EQ(abscissa->at(1), -20);
    EXPECT_EQ(abscissa->unitType(), dud::units::UnitType::DecibelMilliwatt);
    const auto sdkStimulus = power.toSdkStimulus();
    EXPECT_EQ(sdkStimulus->pointCount(), 5);
    EXPECT_EQ(sdkStimulus->power(4), 10);

    // Plants a leftover key to show that save removes it.
    settings.setValue("power_correction", true);
    power.save(settings);
    EXPECT_FALSE(settings.contains("power_correction"));
    EXPECT_EQ(settings.value("points").toInt(), 5);
}

} // namespace
