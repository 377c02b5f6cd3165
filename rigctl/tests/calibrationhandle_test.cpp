// The calibration-controller handle and its watchers over the receiver calibration of a simulated VU371,
// and the frequency-plan conversions.
#include "analyzer_fixture.h"

#include <dud/rigctl/frequencyplans.h>
#include <dud/rigctl/sdkcalibrationcontrolwatcher.h>

#include <QCoreApplication>

namespace {

using namespace dud::devices;
using namespace dud::devices::service;
using rigctl_test::SimulatedAnalyzer;

// Percentages are cut, not rounded: 2 of 3 is 66.67 and gives 66. A total of zero gives 0 whatever
// the completed count, as the row with 5 of 0 shows.
TEST(CalibrationWatcher, SaveProgressIsAWholePercentage)
{
    const struct
    {
        std::uint64_t completed, total;
        int percent;
    } table[] = {{1, 3, 33}, {0, 0, 0}, {5, 0, 0}, {3, 3, 100}, {2, 3, 66}, {0, 10, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.completed);
        EXPECT_EQ(SdkCalibrationControlWatcher::percentOf(row.completed, row.total), row.percent);
    }
}

TEST(FrequencyPlans, RoundTripAndNarrowingOfTheCount)
{
    // 2147483647 is the largest signed 32-bit value, so this count must pass both ways unchanged.
    const std::vector<dud::vna::FrequencySegment> segments{{1e6, 2e6, 201}, {2e6, 6e9, 2147483647}};
    const auto plan = toSdkFrequencyPlan(segments);
    ASSERT_EQ(plan.segments.size(), 2u);
    EXPECT_EQ(plan.segments[1].points, 2147483647);
    const auto back = fromSdkFrequencyPlan(plan);
    ASSERT_EQ(back.size(), 2u);
    // The comparisons are exact, so the conversions may not rescale or round the frequencies.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].start, segments[i].start);
        EXPECT_EQ(back[i].stop, segments[i].stop);
        EXPECT_EQ(back[i].points, segments[i].points);
    }
    // Only the low 32 bits of a count reach the SDK.
    EXPECT_EQ(toSdkFrequencyPlan({{1, 2, 4294967298ULL}}).segments[0].points, 2);
    EXPECT_TRUE(toSdkFrequencyPlan({}).segments.empty());
    EXPECT_TRUE(fromSdkFrequencyPlan({}).empty());
}

// Counts the signals of one watcher. The lambdas capture this, so an object has to stay at its
// address for as long as the watcher can emit.
struct WatcherCounts
{
    explicit WatcherCounts(SdkCalibrationControlWatcher& watcher)
    {
        QObject::connect(&watcher, &SdkCalibrationControlWatcher::configurationChanged,
                         [this] { ++configuration; });
        QObject::connect(&watcher, &SdkCalibrationControlWatcher::unitStatusChanged,
                         [this] { ++unitStatus; });
    }
    int configuration = 0;
    int unitStatus = 0;
};

// Follows two watchers on one handle through availability, release and return, checking that
// repeated announcements do not multiply the notifications.
TEST(CalibrationWatcher, EveryWatcherHearsEachNotificationOnceAfterRepeatedAvailability)
{
    SimulatedAnalyzer analyzer("zuvi371");
    ASSERT_TRUE(analyzer.plugAndConnect());
    const auto handle = std::any_cast<std::shared_ptr<SdkCalibrationControlHandle>>(rigctl_test::makeControl(
        analyzer.registry, servicecontrols::keys::receiverCalibration, analyzer.vna.get()));
    ASSERT_TRUE(handle);
    SdkCalibrationControlWatcher first(*handle);
    SdkCalibrationControlWatcher second(*handle);
    // Called twice on purpose, and before the counters are connected, so that what these calls
    // announce is not counted.
    handle->onControlsAvailable();
    handle->onControlsAvailable();
    WatcherCounts a(first);
    WatcherCounts b(second);

    // The locked pointer is kept to the end, so the test can still change the plan after the
    // handle has been told of the release.
    const auto locked = handle->lock();
    ASSERT_TRUE(locked);
    const std::optional<sdk::FrequencyPlan> plan = toSdkFrequencyPlan({{100e6, 1e9, 11}});
    locked->setFrequencyPlan(*plan);
    ASSERT_TRUE(rigctl_test::eventually([&] { return a.configuration > 0 && b.configuration > 0; }));
    // The wait ends at the first notification; the exact count then shows that neither watcher was
    // attached twice.
    EXPECT_EQ(a.configuration, 1);
    EXPECT_EQ(b.configuration, 1);

    // Released: nothing is heard until the controls are available again.
    handle->onControlsAboutToBeReleased();
    locked->setFrequencyPlan(*plan);
    // Time itself under test: the change is not heard meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.configuration, 1);
    handle->onControlsAvailable();
    // One change heard before the release plus this announcement make 2; the change made in
    // between is not made up for.
    EXPECT_EQ(a.configuration, 2); // announced on available
    EXPECT_EQ(a.unitStatus, 1);
    locked->setFrequencyPlan(*plan);
    // The return has attached both watchers again, and one more change brings each count from 2 to
    // 3.
    ASSERT_TRUE(rigctl_test::eventually([&] { return a.configuration == 3 && b.configuration == 3; }));
}

} // namespace
