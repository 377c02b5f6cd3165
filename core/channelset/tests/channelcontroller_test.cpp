// The channel set: the collection's labels, names and renumbering (checked by Qt's model
// tester), the controller's set-up, adding, removing, resizing, presets and their undo steps, the
// channel-count request, the active channel, and save and recall of the set.
#include "late_translator.h"
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/sweepbudget.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/externaldevices/powersensorscollection.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/sim/simbench.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/vnabase.h>
#include <dud/objkit/undomanager.h>

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <pipeline_support.h>

#include "channelset_fixture.h"

namespace {

using namespace dud;
using namespace dud::core;
using channelset_test::ChannelSetTest;
using dud::test::waitFor;

TEST_F(ChannelSetTest, SetupGivesOneChannelWithOneTraceAndNoHistory)
{
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(at(0)->traces()->size(), 1);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(controller.activeChannel(), at(0));
    EXPECT_EQ(controller.activeChannelIndex(), 0);

    // The only channel cannot be removed, and nothing is recorded.
    controller.removeActiveChannel();
    controller.removeChannel(at(0));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(undo.canUndo());

    // Without a power-sensor collection no channel can be made.
    ChannelCollection other;
    ChannelController bare(&trigger, &other, nullptr, nullptr);
    bare.setup(vna->measurePlanFactory(), vna->constraints());
    EXPECT_EQ(other.size(), 0);
    EXPECT_EQ(bare.createDetachedChannel(), nullptr);
}

// A channel not in the set yet (one a state recall makes) holds the points it is given until its
// stimulus has taken them: once it is in the set, what is weighed for the others counts them.
TEST_F(ChannelSetTest, AChannelNotInTheSetYetHoldsThePointsItIsGiven)
{
    auto detached = controller.createDetachedChannel();
    ASSERT_NE(detached, nullptr);
    auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(detached->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    const qint64 before = sweep_budget::loadOf(*detached).points;
    const int most = vna->constraints().maxPointsCount();
    ASSERT_GT(most, before);
    const QFuture<void> taken = stimulus->requestSetPointCount(most);
    EXPECT_EQ(sweep_budget::loadOf(*detached).points, most) << "held while the change waits";
    ASSERT_TRUE(waitFor([&] { return taken.isFinished(); }));
    EXPECT_FALSE(taken.isCanceled());
    EXPECT_EQ(stimulus->pointCount(), most);
    EXPECT_EQ(sweep_budget::loadOf(*detached).points, most);
    // Fewer points: nothing held, the channel weighs what it sweeps.
    const QFuture<void> fewer = stimulus->requestSetPointCount(static_cast<int>(before));
    ASSERT_TRUE(waitFor([&] { return fewer.isFinished(); }));
    EXPECT_EQ(sweep_budget::loadOf(*detached).points, before);
}

TEST_F(ChannelSetTest, AddRemoveAndUndoKeepTheSameChannels)
{
    controller.addChannels(3);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(controller.activeChannelIndex(), 3);
    EXPECT_EQ(undo.undoText(), "Add channels");
    // One step: the new channels' traces are not steps of their own.
    EXPECT_EQ(undo.model()->size(), 2);

    // Removing channel 2 and undoing brings the same object back at the end, active.
    Channel* second = at(1);
    controller.removeChannel(second);
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(undo.undoText(), "Remove channel");
    undo.undo();
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(at(3), second);
    EXPECT_EQ(controller.activeChannel(), second);
    undo.redo();
    EXPECT_EQ(collection.indexOf(second), -1);
    undo.undo();

    // Undoing "Add channels" removes exactly the three added ones, wherever they stand.
    undo.undo(); // the removal
    undo.undo(); // the addition
    ASSERT_EQ(count(), 1);
}

TEST_F(ChannelSetTest, ResizeIsOneStepAndUndoAppendsInReverse)
{
    controller.resizeChannels(6);
    ASSERT_EQ(count(), 6);
    const std::vector<Channel*> before = all();
    controller.resizeChannels(4);
    ASSERT_EQ(count(), 4);
    EXPECT_EQ(undo.undoText(), "Resize channels");
    undo.undo();
    ASSERT_EQ(count(), 6);
    EXPECT_EQ(at(4), before[5]);
    EXPECT_EQ(at(5), before[4]);

    // The same count records nothing; counts are held to 1..32.
    const QString text = undo.undoText();
    controller.resizeChannels(6);
    EXPECT_EQ(undo.undoText(), text);
    controller.resizeChannels(1000);
    EXPECT_EQ(count(), ChannelController::maxChannelCount);
    controller.resizeChannels(-3);
    EXPECT_EQ(count(), 1);
}

TEST_F(ChannelSetTest, ChannelCountRequestIsNotUndoable)
{
    controller.resizeChannels(5);
    const std::vector<Channel*> before = all();
    undo.clear();
    auto removed = controller.requestSetChannelsCount(2);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(at(0), before[0]);
    EXPECT_EQ(at(1), before[1]);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(test::waitFinished(removed));

    controller.requestSetChannelsCount(1);
    ASSERT_EQ(count(), 1);
    auto added = controller.requestSetChannelsCount(2);
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(at(1)->traces()->size(), 1);
    EXPECT_EQ(controller.activeChannelIndex(), 1);
    EXPECT_TRUE(test::waitFinished(added));
    // Remote counts outside 1..32 are held there.
    controller.requestSetChannelsCount(0);
    EXPECT_EQ(count(), 1);
    controller.requestSetChannelsCount(1000);
    EXPECT_EQ(count(), ChannelController::maxChannelCount);
}

TEST_F(ChannelSetTest, ActiveChannelWrapsAndFollowsRemovals)
{
    controller.resizeChannels(3);
    QSignalSpy changed(&controller, &ChannelController::activeChannelChanged);
    controller.activateNextChannel();
    EXPECT_EQ(controller.activeChannelIndex(), 0);
    controller.activatePrevChannel();
    EXPECT_EQ(controller.activeChannelIndex(), 2);
    controller.activate(at(1));
    EXPECT_EQ(controller.activeChannel(), at(1));
    controller.activate(nullptr);
    EXPECT_EQ(controller.activeChannelIndex(), -1);
    controller.activateNextChannel();
    controller.activatePrevChannel();
    EXPECT_EQ(controller.activeChannelIndex(), -1);
    EXPECT_GE(changed.count(), 4);

    // The channel that stops being active loses its active diagram; the new one keeps its own.
    controller.activate(at(0));
    DiagramController* first = at(0)->diagramController();
    DiagramController* second = at(1)->diagramController();
    ASSERT_GT(first->diagrams()->size(), 0);
    ASSERT_GT(second->diagrams()->size(), 0);
    first->activateDiagram((*first->diagrams())[0]);
    second->activateDiagram((*second->diagrams())[0]);
    controller.activate(at(1));
    EXPECT_EQ(first->activeDiagram(), nullptr);
    EXPECT_NE(second->activeDiagram(), nullptr);

    // Removing the active channel hands the activity to its neighbour (the same row, else the
    // last), also when an undo takes added channels away; a removal elsewhere keeps it.
    Channel* third = at(2);
    controller.removeActiveChannel();
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(controller.activeChannel(), third);
    controller.removeActiveChannel();
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(controller.activeChannel(), at(0));
    controller.addChannel();
    controller.activate(at(1));
    undo.undo();
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(controller.activeChannel(), at(0));
    controller.addChannel();
    controller.activate(at(0));
    controller.removeChannel(at(1));
    EXPECT_EQ(controller.activeChannel(), at(0));
}

TEST_F(ChannelSetTest, AllChannelsAndPresetTables)
{
    controller.addChannel();
    ASSERT_EQ(count(), 2);
    controller.addAllChannels();
    ASSERT_EQ(count(), 10);
    EXPECT_EQ(undo.undoText(), "Add all channels");
    const trace::TraceFormat formats[] = {trace::TraceFormat::LogMag,     trace::TraceFormat::Swr,
                                          trace::TraceFormat::Phase,      trace::TraceFormat::ExpPhase,
                                          trace::TraceFormat::GroupDelay, trace::TraceFormat::LinMag,
                                          trace::TraceFormat::Real,       trace::TraceFormat::Imag};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        Channel* channel = at(2 + i);
        ASSERT_GT(channel->traces()->size(), 1);
        for (TraceView* view : *channel->traces())
            EXPECT_EQ(view->format(), formats[i]);
    }
    undo.undo();
    EXPECT_EQ(count(), 2);

    // Preset: one channel with one trace; undo restores the former set in order, last active.
    const std::vector<Channel*> before = all();
    controller.preset();
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(at(0)->traces()->size(), 1);
    undo.undo();
    EXPECT_EQ(all(), before);
    EXPECT_EQ(controller.activeChannelIndex(), 1);

    // The six channels of the Pelix mode.
    controller.startPelixMode();
    ASSERT_EQ(count(), 6);
    const int points[] = {vna->constraints().maxPointsCount(), 201, 201, 201, 21, 5};
    // The first channel takes the analyzer's largest point count: its set-up takes seconds on a
    // loaded machine.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(test::waitFinished(at(i)->ratioMeasurement()->requestWaitConfigured(), 60000));
        auto* stimulus = dynamic_cast<BaseFrequencyStimulus*>(at(i)->stimulusKeeper()->currentStimulus());
        ASSERT_NE(stimulus, nullptr);
        EXPECT_EQ(stimulus->pointCount(), points[i]);
    }
    undo.undo();
    EXPECT_EQ(all(), before);
}

// The names come from the core's tables, translated once when the library loaded: a catalogue
// installed later changes none of them.
TEST_F(ChannelSetTest, NamesAreTheTablesTranslatedAtLoad)
{
    controller.resizeChannels(2);
    ASSERT_TRUE(collection.setLabelForChannel(at(1), "Probe"));
    test::LateTranslator translator;
    EXPECT_EQ(collection.get(0, ChannelCollection::DisplayName).toString(), "Channel 1");
    EXPECT_EQ(collection.get(0, ChannelCollection::FullName).toString(), "Channel 1");
    EXPECT_EQ(collection.get(1, ChannelCollection::FullName).toString(), "Channel 2 (Probe)");
}

TEST_F(ChannelSetTest, LabelsFollowTheRule)
{
    controller.resizeChannels(4);
    EXPECT_TRUE(collection.setLabelForChannel(at(1), "  Probe A  "));
    EXPECT_EQ(collection.labelOfChannel(at(1)), "Probe A");
    EXPECT_EQ(collection.get(1, ChannelCollection::FullName).toString(), "Channel 2 (Probe A)");
    EXPECT_EQ(collection.get(1, ChannelCollection::DisplayName).toString(), "Channel 2");
    EXPECT_EQ(collection.get(1, ChannelCollection::NumberRole).toInt(), 2);

    const QString refused[] = {QString(257, 'x'), "a\tb", "a\nb"};
    for (const QString& label : refused) {
        EXPECT_FALSE(collection.setLabelForChannel(at(1), label));
        EXPECT_EQ(collection.labelOfChannel(at(1)), "Probe A");
    }
    EXPECT_TRUE(collection.setLabelForChannel(at(1), QString(256, 'x')));
    EXPECT_TRUE(collection.setData(collection.index(1), "", ChannelCollection::UserDefinedLabel));
    EXPECT_EQ(collection.get(1, ChannelCollection::FullName).toString(), "Channel 2");
    EXPECT_FALSE(collection.setData(collection.index(1), "x", ChannelCollection::DisplayName));

    // Put in place as a whole (recall): a leading space or two trailing spaces drop the label.
    collection.applyAllLabels({{at(0), " lead"}, {at(1), "trail  "}, {at(2), "kept"}});
    EXPECT_EQ(collection.labelOfChannel(at(0)), "");
    EXPECT_EQ(collection.labelOfChannel(at(1)), "");
    EXPECT_EQ(collection.labelOfChannel(at(2)), "kept");

    // Removing the second of four renumbers the rows after it, one turn of the event loop later.
    QSignalSpy data(&collection, &QAbstractItemModel::dataChanged);
    controller.removeChannel(at(1));
    const auto renumbered = [&data] {
        return std::any_of(data.begin(), data.end(), [](const QList<QVariant>& rows) {
            return rows.at(0).toModelIndex().row() == 1 && rows.at(1).toModelIndex().row() == 2;
        });
    };
    ASSERT_TRUE(waitFor(renumbered));
    EXPECT_EQ(collection.get(1, ChannelCollection::FullName).toString(), "Channel 2 (kept)");

    // A change of the maximization flag touches its own row only.
    data.clear();
    at(2)->setMaximizationHidden(true);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(controller.displayedChannels()->rowCount(), 2);
    at(2)->setMaximizationHidden(false);
    EXPECT_EQ(controller.displayedChannels()->rowCount(), 3);
}

TEST_F(ChannelSetTest, SaveAndRecallTheSet)
{
    controller.resizeChannels(3);
    collection.setLabelForChannel(at(1), "DUT");
    at(2)->traceController()->addTraces(2);
    controller.activate(at(1));

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("channel");
    controller.save(settings);
    settings.endGroup();
    settings.sync();
    EXPECT_EQ(settings.value("channel/active_index").toInt(), 1);
    EXPECT_FALSE(settings.contains("channel/channels/1/label"));
    EXPECT_EQ(settings.value("channel/channels/2/label").toString(), "DUT");
    EXPECT_FALSE(settings.contains("channel/channels/3/label"));
    EXPECT_TRUE(QDir(dir.path()).exists("channel2"));

    controller.resizeChannels(1);
    undo.clear();
    settings.beginGroup("channel");
    controller.recall(settings);
    settings.endGroup();
    ASSERT_EQ(count(), 3);
    EXPECT_EQ(undo.undoText(), "Recall channels");
    EXPECT_EQ(controller.activeChannelIndex(), 1);
    EXPECT_EQ(collection.labelOfChannel(at(1)), "DUT");
    EXPECT_EQ(at(2)->traces()->size(), 3);

    // Undo brings back the single channel; redo the same recalled objects with their labels.
    const std::vector<Channel*> recalled = all();
    undo.undo();
    EXPECT_EQ(count(), 1);
    undo.redo();
    EXPECT_EQ(all(), recalled);
    EXPECT_EQ(collection.labelOfChannel(at(1)), "DUT");

    // An empty array gives an empty set; without a channel, nothing is active and nothing saved.
    QSettings empty(dir.filePath("empty.ini"), QSettings::IniFormat);
    controller.recall(empty);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(controller.activeChannel(), nullptr);
    QSettings none(dir.filePath("none.ini"), QSettings::IniFormat);
    controller.save(none);
    EXPECT_FALSE(none.contains("active_index"));
}

TEST_F(ChannelSetTest, TriggerModeAndConstraintsReachEveryChannel)
{
    controller.resizeChannels(3);
    // Mode changes run on the trigger control's service queue, which works once it has a pool.
    devices::DevicePool pool;
    pool.setVna(vna.get());
    trigger.initialize(&pool);
    auto applied = controller.applyTriggerModeToAllChannels(Triggerable::Mode::Hold);
    EXPECT_TRUE(test::waitFinished(applied));
    for (Channel* channel : all())
        EXPECT_EQ(channel->mode(), Triggerable::Mode::Hold);

    // Constraints without the power sweep: every channel's keeper drops that type.
    devices::DeviceConstraints constraints = vna->constraints();
    constraints.setAvailableSweepModes({devices::SweepMode::Frequency});
    controller.updateConstraints(constraints);
    for (Channel* channel : all())
        EXPECT_FALSE(channel->stimulusKeeper()->supportedTypes().contains(IStimulus::Type::Power));
    EXPECT_TRUE(test::waitFinished(trigger.deinitalize()));
}

// Channels sweeping continuously on the simulated analyzer, one of them with a point delay the analyzer
// refuses (its limits made longer for the channels than the model's, past what the window offers): the
// analyzer is asked for that sweep once while the other channel sweeps on, the channel tells what does not
// fit, and a delay that fits makes it sweep again.
TEST_F(ChannelSetTest, ASweepTheAnalyzerRefusesIsNotAskedForAgainUntilItFits)
{
    manager.simBench().setSpeedFactor(0.0);
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
    controller.resizeChannels(2);
    const double longest = vna->constraints().delayRange().max;
    devices::DeviceConstraints beyond = vna->constraints();
    beyond.setDelayRange({beyond.delayRange().min, 2 * longest});
    controller.updateConstraints(beyond);
    Channel* refused = at(0);
    Channel* other = at(1);
    auto* stimulus = qobject_cast<BaseFrequencyStimulus*>(refused->stimulusKeeper()->currentStimulus());
    ASSERT_NE(stimulus, nullptr);
    ASSERT_TRUE(test::waitFinished(stimulus->requestSetDelayInSeconds(1.5 * longest)));
    ASSERT_GT(stimulus->delayInSeconds(), longest);

    QSignalSpy asked(vna->scanner(), &devices::IScanner::refused);
    QSignalSpy otherSwept(other, &Triggerable::finished);
    QSignalSpy refusedSwept(refused, &Triggerable::finished);
    devices::DevicePool pool;
    ASSERT_NO_FATAL_FAILURE(sweepContinuously(pool));
    ASSERT_TRUE(waitFor([&] { return refused->isRefused(); }, 20000))
        << asked.count() << " refusals, " << otherSwept.count() << " sweeps of the other channel, " << refusedSwept.count()
        << " of the refused one";
    EXPECT_TRUE(refused->refusal().startsWith(QStringLiteral("the point delay "))) << refused->refusal().toStdString();
    EXPECT_TRUE(refused->refusal().contains(QStringLiteral("longer than the longest the analyzer takes")))
        << refused->refusal().toStdString();
    // While the other channel sweeps again and again, the refused sweep is not asked for again.
    const int otherBefore = otherSwept.count();
    ASSERT_TRUE(waitFor([&] { return otherSwept.count() >= otherBefore + 5; }, 30000));
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(refusedSwept.count(), 0);
    EXPECT_EQ(refused->mode(), Triggerable::Mode::Continuous);

    // A delay the analyzer takes: the channel sweeps again, in every batch.
    ASSERT_TRUE(test::waitFinished(stimulus->requestSetDelayInSeconds(0.0)));
    ASSERT_TRUE(waitFor([&] { return refusedSwept.count() >= 3; }, 30000));
    EXPECT_FALSE(refused->isRefused());
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(test::waitFinished(trigger.deinitalize()));
}

// The same with a sweep the analyzer takes at first and refuses once it has set it up (a point its source
// cannot tune to, the bench's source gap): the channel starts it once while the other channel sweeps on, tells
// why, and sweeps again once its frequencies leave the gap.
TEST_F(ChannelSetTest, ASweepTheAnalyzerRefusesOnceStartedIsNotStartedAgainUntilItFits)
{
    manager.simBench().setSpeedFactor(0.0);
    manager.simBench().setSourceGap(2.5e9, 2.6e9);
    vna->connectDevice();
    ASSERT_TRUE(waitFor([&] { return vna->connectionState() == devices::VnaBase::Connected; }));
    controller.resizeChannels(2);
    Channel* refused = at(0);
    Channel* other = at(1);
    const auto frequencies = [](Channel* channel) {
        return qobject_cast<BaseFrequencyStimulus*>(channel->stimulusKeeper()->currentStimulus());
    };
    ASSERT_NE(frequencies(refused), nullptr);
    ASSERT_NE(frequencies(other), nullptr);
    ASSERT_TRUE(test::waitFinished(frequencies(refused)->requestSetStartStopFrequency(1e9, 4e9)));
    ASSERT_TRUE(test::waitFinished(frequencies(other)->requestSetStartStopFrequency(1e9, 2e9)));

    // Counted on this thread: the analyzer tells of the refusal from its own.
    QObject counting;
    int asked = 0;
    QObject::connect(vna->scanner(), &devices::IScanner::refused, &counting, [&] { ++asked; });
    QSignalSpy refusedStarted(refused, &Triggerable::started);
    QSignalSpy otherSwept(other, &Triggerable::finished);
    QSignalSpy refusedSwept(refused, &Triggerable::finished);
    devices::DevicePool pool;
    ASSERT_NO_FATAL_FAILURE(sweepContinuously(pool));
    ASSERT_TRUE(waitFor([&] { return refused->isRefused(); }, 20000))
        << asked << " refusals, " << otherSwept.count() << " sweeps of the other channel";
    EXPECT_TRUE(refused->refusal().startsWith(QStringLiteral("its source finds no setting for the frequency ")))
        << refused->refusal().toStdString();
    const int startedBefore = refusedStarted.count();
    const int otherBefore = otherSwept.count();
    ASSERT_TRUE(waitFor([&] { return otherSwept.count() >= otherBefore + 5; }, 30000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(refusedStarted.count(), startedBefore);
    EXPECT_LE(startedBefore, 2);
    EXPECT_EQ(refusedSwept.count(), 0);
    EXPECT_TRUE(refused->isRefused());
    EXPECT_EQ(refused->mode(), Triggerable::Mode::Continuous);

    // Frequencies below the gap: the channel sweeps again.
    ASSERT_TRUE(test::waitFinished(frequencies(refused)->requestSetStartStopFrequency(1e9, 2.4e9)));
    ASSERT_TRUE(waitFor([&] { return refusedSwept.count() >= 3; }, 30000));
    EXPECT_FALSE(refused->isRefused());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(test::waitFinished(trigger.deinitalize()));
}

} // namespace
