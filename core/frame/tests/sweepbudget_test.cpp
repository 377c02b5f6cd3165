// The memory budget of the sweeps at the window's doors: the controls change a channel through its
// own objects (the points box, the sweep-type picker, the segment table, the trace, diagram and
// channel buttons), and each change that would take the sweeps of all channels past their budget
// is refused with a notice and changes nothing, while the same change within it is made.
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/argumentcheck.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/segmentcontroller.h>
#include <dud/core/stimulus/segmentstimulus.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/vnabase.h>

#include <QTemporaryDir>

#include <event_wait.h>
#include <wait_until.h>

#include <gtest/gtest.h>

namespace {

using dud::core::Channel;
using dud::core::ChannelLoad;
using dud::core::IStimulus;
namespace budget = dud::core::sweep_budget;

void waitForEnd(const QFuture<void>& future)
{
    dud::test::waitUntil([&future] { return future.isFinished(); });
}

class SweepBudget : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dud::core::registerMeasurementFormats();
        dud::core::registerTraceCreators();
    }
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        plugin = std::make_unique<ZadUdoPlugin>();
        plugin->deviceSelector()->requestSelectVna(
            dud::core::findDemoVnaInfo(*plugin->deviceManager(), QStringLiteral("hb6382")));
        ASSERT_NE(plugin->deviceSelector()->selectedVna(), nullptr);
        // Sweeps only when asked: the set-ups near the budget are weighed, not swept.
        waitForEnd(plugin->triggerControl()->requestSource(dud::core::triggersource::Source::Bus));
        ASSERT_TRUE(dud::test::waitUntil([&] { return channels().size() == 1; }));
    }

    dud::core::ChannelCollection& channels() const { return *plugin->channelController()->channels(); }
    Channel& first() const { return *channels()[0]; }
    // The channel's sweep once the queued changes ran.
    qint64 points() const
    {
        const auto& abscissa = first().stimulusKeeper()->abscissa();
        return abscissa ? abscissa->size() : 0;
    }
    // Whether a refusal was told since the last call.
    bool refusedAndTold()
    {
        auto* center = plugin->notificationCenter();
        const bool told = center->contains(QStringLiteral("memory-budget"));
        if (told)
            center->remove(QStringLiteral("memory-budget"));
        return told;
    }

    QTemporaryDir home;
    std::unique_ptr<ZadUdoPlugin> plugin;
};

} // namespace

TEST_F(SweepBudget, EveryWindowControlThatGrowsTheSweepsWeighsThemAll)
{
    const auto& constraints = plugin->channelController()->constraints();
    const qint64 ports = constraints.portsCount();
    const qint64 most = constraints.pointsRange().max;
    // One trace more than fit at the analyzer's most points, and the most points those traces fit at.
    const qint64 traces = (budget::maxBytes - budget::bytes(ChannelLoad{ports, most, 0, 1, 0})) /
                              budget::bytes(ChannelLoad{0, most, 1, 0, 0}) + 1;
    qint64 full = 0;
    for (qint64 step = most; step > 0; step /= 2)
        while (full + step < most && budget::bytes(ChannelLoad{ports, full + step, traces, 1, 0}) <= budget::maxBytes)
            full += step;
    ASSERT_GT(full, constraints.pointsRange().min);
    ASSERT_LT(full, most);
    ASSERT_GT(budget::bytes(ChannelLoad{ports, full + 1, traces, 1, 0}), budget::maxBytes);

    auto* stimulus = qobject_cast<dud::core::BaseFrequencyStimulus*>(first().stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    first().traceController()->addTraces(static_cast<int>(traces) - 1);
    stimulus->requestSetPointCountWithUndo(static_cast<int>(full));
    dud::test::waitUntil([&] { return points() == full; });
    ASSERT_EQ(points(), full);
    ASSERT_EQ(first().traces()->size(), traces);
    EXPECT_FALSE(refusedAndTold());

    // Each door one step past the budget: refused, told, nothing changed.
    stimulus->requestSetPointCountWithUndo(static_cast<int>(full + 1));
    // A refusal queues nothing: it is told at once.
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(points(), full);

    first().traceController()->addTrace();
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(first().traces()->size(), traces);

    auto* diagrams = first().diagramController();
    const int diagramCount = diagrams->diagrams()->size();
    diagrams->addDiagram();
    EXPECT_TRUE(refusedAndTold());
    diagrams->allocateDiagrams(diagramCount + 2);
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(diagrams->diagrams()->size(), diagramCount);
    EXPECT_EQ(first().traces()->size(), traces);

    plugin->channelController()->addChannel();
    EXPECT_TRUE(refusedAndTold());
    plugin->channelController()->resizeChannels(4);
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(channels().size(), 1);

    // The sweep type: a power sweep of fewer points makes room for a trace, and the linear sweep's
    // points with it are then too many to switch back to.
    dud::core::StimulusKeeper* keeper = first().stimulusKeeper();
    ASSERT_TRUE(keeper->supportedTypes().contains(IStimulus::Type::Power));
    keeper->requestSetTypeWithUndo(IStimulus::Type::Power);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Power; });
    ASSERT_EQ(keeper->type(), IStimulus::Type::Power);
    ASSERT_LT(points(), full);
    first().traceController()->addTrace();
    EXPECT_FALSE(refusedAndTold());
    ASSERT_EQ(first().traces()->size(), traces + 1);
    keeper->requestSetTypeWithUndo(IStimulus::Type::Linear);
    // Refused at once.
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(keeper->type(), IStimulus::Type::Power);

    // The segment table: a segment of more points than the budget leaves is not taken.
    ASSERT_TRUE(keeper->supportedTypes().contains(IStimulus::Type::Segment));
    keeper->requestSetTypeWithUndo(IStimulus::Type::Segment);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Segment; });
    ASSERT_EQ(keeper->type(), IStimulus::Type::Segment);
    auto* segments = qobject_cast<dud::core::SegmentStimulus*>(keeper->currentStimulus());
    ASSERT_NE(segments, nullptr);
    dud::core::SegmentController* table = segments->controller();
    const qint64 before = table->totalPointsCount();
    dud::core::SegmentData row = table->segments().front();
    row.points = static_cast<int>(full);
    waitForEnd(table->requestUpdateSegment(0, row));
    EXPECT_TRUE(refusedAndTold());
    EXPECT_EQ(table->totalPointsCount(), before);
    row.points = static_cast<int>(before) + 10;
    waitForEnd(table->requestUpdateSegment(0, row));
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(table->totalPointsCount(), before + 10);

    // Within the budget every door is open again: the power sweep's trace gone, back to linear.
    first().traceController()->removeTraces(static_cast<int>(traces), 1);
    keeper->requestSetTypeWithUndo(IStimulus::Type::Linear);
    dud::test::waitUntil([&] { return keeper->type() == IStimulus::Type::Linear && points() == full; });
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(keeper->type(), IStimulus::Type::Linear);
    EXPECT_EQ(points(), full);
    stimulus->requestSetPointCountWithUndo(1001);
    dud::test::waitUntil([&] { return points() == 1001; });
    plugin->channelController()->addChannel();
    diagrams->addDiagram();
    EXPECT_FALSE(refusedAndTold());
    EXPECT_EQ(channels().size(), 2);
    EXPECT_EQ(diagrams->diagrams()->size(), diagramCount + 1);
}
