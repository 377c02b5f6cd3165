// Linear and logarithmic sweeps: requests, undo, snapshots, persistence, new analyzers and the
// instrument's stimulus.
#include "stimulus_fixture.h"

#include <dud/core/stimulus/linearstimulus.h>
#include <dud/core/stimulus/logarithmicstimulus.h>
#include <dud/objkit/undomanager.h>
#include <dud/units/unittype.h>

#include <sdk/stimulus.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace dud::core;
using dud::core::test::makeConstraints;

namespace {

// The undo manager is declared before the stimulus that holds its address, so it is destroyed
// after it.
class FrequencyStimulusTest : public test::QueueFixture
{
protected:
    dud::devices::DeviceConstraints constraints = makeConstraints();
    dud::objkit::UndoManager undo;
    LinearStimulus linear{constraints, queue, &undo};
};

// A new sweep takes its range from the constraints, and the tests below rely on these defaults of
// 201 points and 1000 Hz bandwidth.
TEST_F(FrequencyStimulusTest, NewSweepCoversTheWholeRange)
{
    EXPECT_EQ(linear.startFrequency(), 1e5);
    EXPECT_EQ(linear.stopFrequency(), 6e9);
    EXPECT_EQ(linear.pointCount(), 201);
    EXPECT_EQ(linear.ifbw(), 1000);
    EXPECT_EQ(linear.delayInSeconds(), 0);
    EXPECT_EQ(linear.power()->value(), -10);
    EXPECT_EQ(linear.type(), IStimulus::Type::Linear);
}

TEST_F(FrequencyStimulusTest, RequestsClampAndSignalOnlyChanges)
{
    QSignalSpy config(&linear, &IStimulus::configurationChanged);
    QSignalSpy start(&linear, &BaseFrequencyStimulus::startFrequencyChanged);
    QSignalSpy stop(&linear, &BaseFrequencyStimulus::stopFrequencyChanged);
    // 1 is clamped to 1e5, which is already the start, so no signal may follow. The same holds for
    // 1e12 and the stop at 6e9.
    wait(linear.requestSetStartFrequency(1));
    EXPECT_EQ(config.count(), 0);
    wait(linear.requestSetStopFrequency(1e12));
    EXPECT_EQ(stop.count(), 0);
    // Setting both edges in one request signals each edge but reports a single configuration
    // change.
    wait(linear.requestSetStartStopFrequency(1e9, 2e9));
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(stop.count(), 1);
    ASSERT_EQ(config.count(), 1);
    EXPECT_EQ(config.at(0).at(0).value<IStimulus::ConfigurationChange>(), IStimulus::Abscissa);

    config.clear();
    wait(linear.requestSetPointCount(5000));
    EXPECT_EQ(linear.pointCount(), 1001);
    wait(linear.requestSetIfbw(160));
    EXPECT_EQ(linear.ifbw(), 100);
    // Entry 0 belongs to the point count request above; entry 1 is the bandwidth.
    EXPECT_EQ(config.at(1).at(0).value<IStimulus::ConfigurationChange>(), IStimulus::Parameters);
    // 55 resolves to 100, which is already set, so the count of changes stays at 2.
    wait(linear.requestSetIfbw(55));
    EXPECT_EQ(linear.ifbw(), 100);
    EXPECT_EQ(config.count(), 2);
}

TEST_F(FrequencyStimulusTest, DelayIsRoundedAndClamped)
{
    // Delays are rounded to whole milliseconds, with 1.5 ms going up to 2 ms, and limited to the
    // range from 0 to 1 s.
    const std::pair<double, double> cases[] = {{0.00126, 0.001}, {0.0015, 0.002}, {5, 1}, {-1, 0}};
    for (auto [in, out] : cases) {
        SCOPED_TRACE(in);
        wait(linear.requestSetDelayInSeconds(in));
        EXPECT_NEAR(linear.delayInSeconds(), out, 1e-15);
    }
}

TEST_F(FrequencyStimulusTest, SweepTime)
{
    EXPECT_NEAR(linear.approximateSweepTime().count(), 0.23718, 1e-12);
    auto c = constraints;
    // A bandwidth of zero would mean dividing by zero for the time per point; the expected answer
    // is a sweep time of 0.
    c.setDefaultIfbw(0);
    LinearStimulus zero(c, queue, nullptr);
    EXPECT_EQ(zero.approximateSweepTime().count(), 0);
}

TEST_F(FrequencyStimulusTest, UndoableRequestsPushOneStepPerChange)
{
    // Both requests end at the present start of 1e5, the second one after clamping, so neither may
    // leave an undo step.
    linear.requestSetStartFrequencyWithUndo(1e5);
    linear.requestSetStartFrequencyWithUndo(1);
    EXPECT_FALSE(undo.canUndo());
    linear.requestSetStartFrequencyWithUndo(1e9);
    // Draining between the two requests lets the first one take effect, so the second step returns
    // to 1e9 and not to 1e5.
    drain();
    linear.requestSetStartFrequencyWithUndo(2e9);
    drain();
    EXPECT_EQ(linear.startFrequency(), 2e9);
    EXPECT_EQ(undo.undoText(), "Set start frequency");
    undo.undo();
    drain();
    EXPECT_EQ(linear.startFrequency(), 1e9);
    undo.undo();
    drain();
    EXPECT_EQ(linear.startFrequency(), 1e5);

    linear.requestSetPointCountWithUndo(100000);
    drain();
    EXPECT_EQ(linear.pointCount(), 1001);
    undo.undo();
    drain();
    EXPECT_EQ(linear.pointCount(), 201);
    // Redo arrives at the clamped 1001 again, although 100000 was asked for.
    undo.redo();
    drain();
    EXPECT_EQ(linear.pointCount(), 1001);
}

// Property writes from QML must be undoable, which the undo text shows. The span of 2e8 then
// spreads evenly around the center of 1e9.
TEST_F(FrequencyStimulusTest, QmlPropertiesWriteThroughUndo)
{
    linear.setProperty("centerFrequency", 1e9);
    drain();
    EXPECT_EQ(undo.undoText(), "Set frequency span center");
    linear.setProperty("frequencySpan", 2e8);
    drain();
    EXPECT_DOUBLE_EQ(linear.startFrequency(), 0.9e9);
    EXPECT_DOUBLE_EQ(linear.stopFrequency(), 1.1e9);
}

// The undo manager still holds the command after its stimulus is deleted. There is nothing left to
// compare, so the test passes if undo and redo run without touching the deleted object.
TEST_F(FrequencyStimulusTest, CommandsOutlivingTheStimulusDoNothing)
{
    auto* other = new LinearStimulus(constraints, queue, &undo);
    other->requestSetStopFrequencyWithUndo(3e9);
    drain();
    delete other;
    undo.undo();
    undo.redo();
    drain();
}

TEST_F(FrequencyStimulusTest, HarmonicOrder)
{
    QSignalSpy flag(&linear, &LinearStimulus::isFrequenciesInHarmonicOrderChanged);
    wait(linear.requestSetFrequenciesInHarmonicOrder());
    // With start = stop / points, the step equals the start and every point is a whole multiple of
    // it: 6e9 / 201 is about 29.85 MHz.
    EXPECT_DOUBLE_EQ(linear.startFrequency(), 6e9 / 201);
    EXPECT_TRUE(linear.isFrequenciesInHarmonicOrder());
    EXPECT_EQ(flag.count(), 1);
    // Now 10e6 / 201 would be about 49.8 kHz, below the lower limit. The start is held at 1e5 and
    // the stop moves to 201 times that, 20.1e6.
    wait(linear.requestSetStopFrequency(10e6));
    wait(linear.requestSetFrequenciesInHarmonicOrder());
    EXPECT_DOUBLE_EQ(linear.startFrequency(), 1e5);
    EXPECT_DOUBLE_EQ(linear.stopFrequency(), 20.1e6);
}

TEST_F(FrequencyStimulusTest, SnapshotsCarryEverySettingBetweenKinds)
{
    wait(linear.requestSetStartStopFrequency(1e6, 1e9));
    wait(linear.requestSetPointCount(11));
    wait(linear.requestSetIfbw(100));
    wait(linear.requestSetDelayInSeconds(0.002));
    wait(linear.power()->requestSetPower(-20));
    wait(linear.power()->requestSetPortCoupled(false));
    wait(linear.power()->requestSetPortPowers({-1, -2}));

    LogarithmicStimulus log(constraints, queue, &undo);
    // A snapshot taken from a linear sweep is loaded into a logarithmic one, so both kinds have to
    // share one snapshot format, power settings included.
    wait(log.requestSetSnapshot(linear.snapshot()));
    drain();
    EXPECT_EQ(log.startFrequency(), 1e6);
    EXPECT_EQ(log.stopFrequency(), 1e9);
    EXPECT_EQ(log.pointCount(), 11);
    EXPECT_EQ(log.ifbw(), 100);
    EXPECT_NEAR(log.delayInSeconds(), 0.002, 1e-15);
    EXPECT_EQ(log.power()->snapshot(), linear.power()->snapshot());
    wait(log.requestSetStartFrequency(1));
    EXPECT_EQ(log.startFrequency(), 1e5);

    const auto points = log.makeFrequencyPoints();
    EXPECT_EQ(points->distribution(), dud::vna::DistributionType::Logarithmic);
    // Eleven points have ten steps between them, and 1e5 to 1e9 is a ratio of 1e4, so each step
    // multiplies by 1e4 to the power 0.1, about 2.51.
    EXPECT_NEAR(points->at(1), 1e5 * std::pow(1e4, 0.1), 1e-6);
}

TEST_F(FrequencyStimulusTest, AbscissaAndPointsAreSnapshots)
{
    wait(linear.requestSetStartStopFrequency(1e6, 2e6));
    wait(linear.requestSetPointCount(11));
    const auto abscissa = linear.makeAbscissa();
    const auto points = linear.makeFrequencyPoints();
    // Changing the sweep after both objects were made must leave them with the old values, so code
    // still using them sees a consistent sweep.
    wait(linear.requestSetStartStopFrequency(3e6, 4e6));
    EXPECT_EQ(abscissa->at(0), 1e6);
    EXPECT_EQ(points->at(10), 2e6);
    // Minimum and maximum are the analyzer's limits, not the edges of the sweep.
    EXPECT_EQ(abscissa->min(), 1e5);
    EXPECT_EQ(abscissa->max(), 6e9);
    EXPECT_EQ(abscissa->unitType(), dud::units::UnitType::Hertz);
}

TEST_F(FrequencyStimulusTest, SaveAndRecall)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    wait(linear.requestSetStartStopFrequency(1e6, 2e9));
    wait(linear.requestSetPointCount(51));
    wait(linear.requestSetDelayInSeconds(0.01));
    wait(linear.power()->requestSetPortPowers({-3, -4}));
    wait(linear.power()->requestSetSlopeEnabled(true));
    linear.setCurrentRange(BaseFrequencyStimulus::RangeType::CenterSpan);
    // A leftover key that save is expected to remove.
    settings.setValue("power_correction", 1);
    linear.save(settings);
    EXPECT_FALSE(settings.contains("power_correction"));
    // QSettings may hold writes back; this puts them into the file before a second object opens
    // it.
    settings.sync();

    LinearStimulus other(constraints, queue, nullptr);
    QSettings reread(dir.filePath("state.ini"), QSettings::IniFormat);
    other.recall(reread);
    drain();
    EXPECT_EQ(other.startFrequency(), 1e6);
    EXPECT_EQ(other.stopFrequency(), 2e9);
    EXPECT_EQ(other.pointCount(), 51);
    EXPECT_NEAR(other.delayInSeconds(), 0.01, 1e-15);
    EXPECT_EQ(other.power()->portPowers(), (QList<double>{-3, -4}));
    EXPECT_TRUE(other.power()->slopeEnabled());
    EXPECT_EQ(other.currentRange(), BaseFrequencyStimulus::RangeType::CenterSpan);
}

// Stored values can be anything, so recall has to apply the same limits as a request. Numbers out
// of range end at the nearest limit, and text that is no number leaves the bandwidth at 1000.
TEST_F(FrequencyStimulusTest, RecallOfHostileValuesStaysInsideTheAnalyzer)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.setValue("points_count", 2'000'000'000);
    settings.setValue("ifbw", "lots");
    settings.setValue("delay", 1e300);
    settings.setValue("start_frequency", -1e300);
    linear.recall(settings);
    drain();
    EXPECT_EQ(linear.pointCount(), 1001);
    EXPECT_EQ(linear.ifbw(), 1000);
    EXPECT_EQ(linear.delayInSeconds(), 1);
    EXPECT_EQ(linear.startFrequency(), 1e5);
    // The abscissa is sized from the clamped count, so two billion stored points still give 1001
    // entries.
    EXPECT_EQ(linear.makeAbscissa()->size(), 1001);
}

TEST_F(FrequencyStimulusTest, NarrowerAnalyzerSignalsExactlyWhatChanged)
{
    wait(linear.requestSetStartStopFrequency(1e6, 5e9));
    // The spies are created after the sweep is set up, so they count only what the new constraints
    // cause.
    QSignalSpy start(&linear, &BaseFrequencyStimulus::startFrequencyChanged);
    QSignalSpy stop(&linear, &BaseFrequencyStimulus::stopFrequencyChanged);
    QSignalSpy center(&linear, &BaseFrequencyStimulus::centerFrequencyChanged);
    auto c = constraints;
    c.setFrequencyRange({1e5, 3e9});
    c.setPointsRange({2, 101});
    c.setIfbwValues({300});
    c.setDelayResolution(0.5);
    linear.updateConstraints(c);
    // The start still fits and must stay silent. The stop is cut from 5e9 to 3e9, and that moves
    // the center as well.
    EXPECT_EQ(linear.startFrequency(), 1e6);
    EXPECT_EQ(linear.stopFrequency(), 3e9);
    EXPECT_EQ(start.count(), 0);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(center.count(), 1);
    EXPECT_EQ(linear.pointCount(), 101);
    // 1000 is no longer available, so the only value on offer is taken.
    EXPECT_EQ(linear.ifbw(), 300);
    EXPECT_EQ(linear.maximalFrequency(), 3e9);
}

TEST_F(FrequencyStimulusTest, InstrumentStimulusHasOneEntryPerPort)
{
    wait(linear.requestSetStartStopFrequency(1e6, 2e6));
    wait(linear.requestSetPointCount(3));
    wait(linear.power()->requestSetPortPowers({-1, -2}));
    const auto sdkStimulus = linear.toSdkStimulus();
    // The cast checks that a linear sweep produces the instrument's linear type; the logarithmic
    // one is checked the same way below.
    const auto* lin = dynamic_cast<const sdk::LinearStimulus*>(sdkStimulus.get());
    ASSERT_TRUE(lin);
    EXPECT_EQ(lin->pointCount(), 3);
    EXPECT_EQ(lin->frequency(2), 2e6);
    EXPECT_EQ(lin->portPowers(), (std::vector<double>{-1, -2}));
    // Slopes were never set, yet there has to be one entry for each of the two ports.
    EXPECT_EQ(lin->portSlopes(), (std::vector<double>{0, 0}));
    EXPECT_EQ(lin->ifbw(), 1000);

    LogarithmicStimulus log(constraints, queue, nullptr);
    EXPECT_TRUE(dynamic_cast<const sdk::LogStimulus*>(log.toSdkStimulus().get()));
    EXPECT_EQ(log.powerConfiguration()->power, -10);
}

} // namespace
