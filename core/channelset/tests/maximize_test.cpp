// Maximization through the channel controller on the simulated analyzer: two channels of two
// diagrams each; the cycle, the channel and window maximizations, what the displayed lists show,
// layout types kept and given back, the automatic reset, and save and recall.
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "channelset_fixture.h"

namespace {

using namespace dud;
using namespace dud::core;
using layout::LayoutType;
using Level = MaximizationLevel;

// Drives the maximize controller of the channel controller and compares its state with what the
// displayed lists let through. Each test starts with two channels of two diagrams, changes the
// maximization or the items beneath it, and then checks the level, the row counts and the layout
// types. Layouts are often switched to Single while something is maximized, because the earlier
// ones must come back afterwards.
class MaximizeTest : public channelset_test::ChannelSetTest
{
protected:
    MaximizeTest()
    {
        controller.resizeChannels(2);
        for (Channel* channel : all())
            channel->diagramController()->addDiagram();
        // Drops the steps recorded while building the channels, so that an undo in a test takes
        // back only what the test itself did.
        undo.clear();
        max = controller.maximizeController();
    }

    DiagramController* diagrams(int row) const { return at(row)->diagramController(); }
    Diagram* diagram(int channel, int row) const { return (*diagrams(channel)->diagrams())[row]; }
    int shownChannels() const { return controller.displayedChannels()->rowCount(); }
    int shownDiagrams(int channel) const { return diagrams(channel)->displayedDiagrams()->rowCount(); }
    static int shownTraces(Diagram* d) { return d->displayedTraces()->rowCount(); }
    // Reads the channel through the model role, as a view would, so the check covers the filtered
    // list and not the collection behind it.
    QObject* shownChannel(int row) const
    {
        return controller.displayedChannels()
            ->data(controller.displayedChannels()->index(row, 0), ChannelCollection::ChannelRole)
            .value<QObject*>();
    }
    // Compares filtered counts with full counts at all three levels: traces per diagram, diagrams
    // per channel, and channels. A single item left hidden makes it false, whatever the
    // maximization state says.
    bool allShown() const
    {
        for (int c = 0; c < count(); ++c) {
            if (shownDiagrams(c) != diagrams(c)->diagrams()->size())
                return false;
            for (Diagram* d : *diagrams(c)->diagrams()) {
                if (shownTraces(d) != d->traces()->size())
                    return false;
            }
        }
        return shownChannels() == count();
    }

    MaximizeController* max = nullptr;
};

// Steps through the whole cycle with one trace per diagram: channel, diagram, then back to nothing
// maximized.
TEST_F(MaximizeTest, CycleShowsOneChannelThenOneDiagramAndRestoresLayouts)
{
    ASSERT_NE(max, nullptr);
    ASSERT_EQ(count(), 2);
    ASSERT_EQ(diagrams(1)->diagrams()->size(), 2);
    ASSERT_EQ(controller.activeChannel(), at(1));
    // Two different layouts, neither of them Single, so that the final checks can tell a restored
    // layout from the one set in between.
    controller.setLayoutType(LayoutType::Horizontal2);
    diagrams(1)->setLayoutType(LayoutType::Vertical2);
    QSignalSpy changed(max, &MaximizeController::stateChanged);

    max->cycleMaximizationState();
    EXPECT_EQ(max->state().level, Level::Channel);
    EXPECT_TRUE(max->isMaximized());
    EXPECT_TRUE(max->isChannelMaximized(at(1)));
    EXPECT_FALSE(max->isChannelMaximized(at(0)));
    ASSERT_EQ(shownChannels(), 1);
    EXPECT_EQ(shownChannel(0), at(1));
    EXPECT_EQ(changed.size(), 1);
    // The views switch the layouts while fewer items are displayed.
    controller.setLayoutType(LayoutType::Single);

    // One trace per diagram: the next step shows the active diagram alone.
    Diagram* active = diagrams(1)->activeDiagram();
    ASSERT_NE(active, nullptr);
    max->cycleMaximizationState();
    EXPECT_EQ(max->state().level, Level::Diagram);
    EXPECT_EQ(max->state().diagram, active);
    EXPECT_EQ(shownChannels(), 1);
    ASSERT_EQ(shownDiagrams(1), 1);
    EXPECT_FALSE(active->maximizationHidden());
    diagrams(1)->setLayoutType(LayoutType::Single);

    // Nothing more to narrow down: back to everything, with the layouts in force before.
    max->cycleMaximizationState();
    // A default state has no level and no channel, diagram or trace, so this also proves that no
    // pointer is left behind.
    EXPECT_EQ(max->state(), MaximizationState{});
    EXPECT_FALSE(max->isMaximized());
    EXPECT_TRUE(allShown());
    EXPECT_EQ(controller.layoutType(), LayoutType::Horizontal2);
    EXPECT_EQ(diagrams(1)->layoutType(), LayoutType::Vertical2);
    // One signal for each of the three steps: neither the layout switches in between nor giving
    // the layouts back adds another.
    EXPECT_EQ(changed.size(), 3);
}

// With two traces in the active diagram the cycle goes from the channel level directly to the
// trace level, without stopping at the diagram.
TEST_F(MaximizeTest, TwoTracesGoStraightToTraceAndRemovingOneResets)
{
    Channel* channel = at(1);
    Diagram* active = diagrams(1)->activeDiagram();
    ASSERT_NE(active, nullptr);
    // The new trace lands in the active diagram, which held one, so that diagram now has two.
    channel->traceController()->addTraces(1);
    ASSERT_EQ(active->traces()->size(), 2);
    ASSERT_EQ(shownTraces(active), 2);

    max->setChannelMaximized(channel, true);
    EXPECT_EQ(max->state().level, Level::Channel);
    max->cycleMaximizationState();
    EXPECT_EQ(max->state().level, Level::Trace);
    EXPECT_EQ(max->state().trace, active->activeTrace());
    EXPECT_EQ(shownTraces(active), 1);
    EXPECT_EQ(shownDiagrams(1), 1);

    // Another active trace in the same diagram follows.
    TraceView* other =
        (*active->traces())[0] == active->activeTrace() ? (*active->traces())[1] : (*active->traces())[0];
    // Activation alone moves the maximization: the level stays at Trace, the state names the new
    // trace, and the count of shown traces remains one.
    channel->traceController()->activate(other);
    EXPECT_EQ(max->state().level, Level::Trace);
    EXPECT_EQ(max->state().trace, other);
    EXPECT_FALSE(other->maximizationHidden());
    EXPECT_EQ(shownTraces(active), 1);

    // A removed trace of the watched diagram ends the maximization.
    channel->traceController()->removeTrace(other);
    EXPECT_FALSE(max->isMaximized());
    EXPECT_TRUE(allShown());
}

// A window maximization belongs to one channel and narrows it to a single diagram, while the
// channel maximization is global. The test combines both, ends them in different orders, and
// removes the items they rest on.
TEST_F(MaximizeTest, WindowAndChannelMaximizationsLiveSideBySide)
{
    // A null channel is ignored by both calls, even with true.
    max->setWindowMaximized(nullptr, true);
    max->setChannelMaximized(nullptr, true);
    EXPECT_FALSE(max->isMaximized());

    diagrams(0)->setLayoutType(LayoutType::Horizontal2);
    max->setWindowMaximized(at(0), true);
    EXPECT_TRUE(max->isWindowMaximized(at(0)));
    EXPECT_FALSE(max->isChannelMaximized(at(0)));
    EXPECT_TRUE(max->isMaximized());
    // The state describes only the global maximization, so its level stays None although
    // isMaximized, which counts windows too, is true.
    EXPECT_EQ(max->state().level, Level::None);
    EXPECT_EQ(shownDiagrams(0), 1);
    EXPECT_EQ(shownDiagrams(1), 2);
    diagrams(0)->setLayoutType(LayoutType::Single);

    // The global channel maximization keeps the window of the channel it shows.
    max->setChannelMaximized(at(0), true);
    EXPECT_EQ(shownChannels(), 1);
    EXPECT_EQ(shownDiagrams(0), 1);
    // Switching off ends the global maximization even though the channel passed is not the
    // maximized one: at(0) was maximized, at(1) is given, and the level still drops to None.
    max->setChannelMaximized(at(1), false);
    EXPECT_EQ(max->state().level, Level::None);
    EXPECT_EQ(shownChannels(), 2);
    EXPECT_EQ(shownDiagrams(0), 1);

    max->setWindowMaximized(at(0), false);
    EXPECT_FALSE(max->isMaximized());
    EXPECT_TRUE(allShown());
    // The layout from before the window was maximized, not the Single set while it was.
    EXPECT_EQ(diagrams(0)->layoutType(), LayoutType::Horizontal2);

    // A window and a global maximization: reset ends both.
    max->setWindowMaximized(at(1), true);
    max->setChannelMaximized(at(0), true);
    max->reset();
    EXPECT_FALSE(max->isMaximized());
    EXPECT_FALSE(max->isWindowMaximized(at(1)));
    EXPECT_TRUE(allShown());

    // The diagram of a window goes away (one added after the channel): the window goes with it.
    diagrams(0)->activateDiagram(diagram(0, 1));
    // The window takes the active diagram, here row 1, so removing the active diagram next removes
    // exactly the one it shows.
    max->setWindowMaximized(at(0), true);
    diagrams(0)->removeActiveDiagram();
    EXPECT_FALSE(max->isMaximized());
    EXPECT_TRUE(allShown());

    // The maximized channel goes away: the maximization ends with it.
    max->setChannelMaximized(at(1), true);
    controller.removeChannel(at(1));
    EXPECT_FALSE(max->isMaximized());
    EXPECT_EQ(shownChannels(), 1);
    // Undo brings the channel back but not its maximization: there are two channels again and
    // nothing is hidden.
    undo.undo();
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(allShown());
}

TEST_F(MaximizeTest, WindowOfAChannelWithoutDiagramsIsAChannelMaximization)
{
    // A channel without traces has no diagram yet.
    auto bare = controller.createDetachedChannel();
    ASSERT_EQ(bare->diagramController()->diagrams()->size(), 0);
    // There is no diagram to show alone, so the request falls back to the channel level and no
    // window is recorded.
    max->setWindowMaximized(bare.get(), true);
    EXPECT_TRUE(max->isChannelMaximized(bare.get()));
    EXPECT_FALSE(max->isWindowMaximized(bare.get()));
    // The channel dies with the test body, so the maximization is ended while the channel still
    // exists.
    max->reset();
    EXPECT_FALSE(max->isMaximized());
}

// Saves a window and a global maximization together, checks the written keys, clears everything
// with a preset, and recalls it through the channel controller.
TEST_F(MaximizeTest, SaveAndRecallRoundTrip)
{
    controller.setLayoutType(LayoutType::Horizontal2);
    diagrams(0)->setLayoutType(LayoutType::Vertical2);
    diagrams(1)->setLayoutType(LayoutType::Horizontal2);
    // A window of the second diagram of channel 1 and the global maximization of channel 2.
    diagrams(0)->activateDiagram(diagram(0, 1));
    max->setWindowMaximized(at(0), true);
    max->setChannelMaximized(at(1), true);
    controller.setLayoutType(LayoutType::Single);
    diagrams(0)->setLayoutType(LayoutType::Single);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    settings.beginGroup("channel");
    controller.save(settings);
    settings.endGroup();
    settings.sync();
    // Indexes in the file count from zero: level 1 is Channel, and channel_index 1 is the second
    // channel.
    EXPECT_EQ(settings.value("channel/maximization/level").toInt(), 1);
    EXPECT_EQ(settings.value("channel/maximization/channel_index").toInt(), 1);
    EXPECT_EQ(settings.value("channel/maximization/channel_layout_type").toString(), "Horizontal2");
    // One entry per channel in row order, holding the kept layouts: the first channel saves
    // Vertical2 although it is set to Single at this moment.
    EXPECT_EQ(settings.value("channel/maximization/diagram_layout_types").toStringList(),
              (QStringList{"Vertical2", "Horizontal2"}));
    EXPECT_EQ(settings.value("channel/maximization/maximized_windows_cache/size").toInt(), 1);
    // Settings arrays number their entries from 1, so this is the first and only window; its
    // diagram_index 1 counts from zero and means the second diagram.
    EXPECT_EQ(settings.value("channel/maximization/maximized_windows_cache/1/diagram_index").toInt(), 1);

    // The preset ends the maximization; the recall brings it back on the new channels.
    controller.preset();
    EXPECT_FALSE(max->isMaximized());
    EXPECT_EQ(controller.layoutType(), LayoutType::Horizontal2);
    settings.beginGroup("channel");
    controller.recall(settings);
    settings.endGroup();
    ASSERT_EQ(count(), 2);
    // The row is looked up after the recall, so the state must point at the recalled channel and
    // not at one from before the preset.
    EXPECT_EQ(max->state(), (MaximizationState{Level::Channel, at(1), nullptr, nullptr}));
    EXPECT_TRUE(max->isWindowMaximized(at(0)));
    ASSERT_EQ(shownChannels(), 1);
    EXPECT_EQ(shownChannel(0), at(1));

    // Leaving gives back the saved layouts and shows the window again.
    max->setChannelMaximized(at(1), false);
    // Only the global level ends here. The first channel still shows one of its two diagrams,
    // because its window was recalled separately.
    EXPECT_EQ(shownChannels(), 2);
    EXPECT_EQ(shownDiagrams(0), 1);
    EXPECT_FALSE(diagram(0, 1)->maximizationHidden());
    EXPECT_TRUE(diagram(0, 0)->maximizationHidden());
    EXPECT_EQ(controller.layoutType(), LayoutType::Horizontal2);
    EXPECT_EQ(diagrams(1)->layoutType(), LayoutType::Horizontal2);
    max->setWindowMaximized(at(0), false);
    EXPECT_EQ(diagrams(0)->layoutType(), LayoutType::Vertical2);
    EXPECT_TRUE(allShown());
}

// Recalls hand-written settings, including indexes and levels that do not exist, and checks which
// level each one falls back to.
TEST_F(MaximizeTest, RecalledLevelsAndBadValues)
{
    struct Case
    {
        const char* name;
        int level;
        int channel;
        int diagram;
        int trace;
        Level expected;
    };
    // Each row gives level, channel, diagram and trace index, with -1 for none. Level 2 returns as
    // Channel. Level 3 needs a valid diagram: index 0 gives Trace, while 7, with only two
    // diagrams, falls back to Channel. A bad channel index or level maximizes nothing.
    const Case cases[] = {
        {"diagram comes back as channel", 2, 1, 1, -1, Level::Channel},
        {"trace with a diagram", 3, 1, 0, 0, Level::Trace},
        {"trace without a diagram", 3, 1, 7, 0, Level::Channel},
        {"no such channel", 1, 9, -1, -1, Level::None},
        {"no such level", 9, 1, -1, -1, Level::None},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own for each case, so no key from an earlier case can be read.
        QSettings settings(dir.filePath(QStringLiteral("%1.ini").arg(c.name)), QSettings::IniFormat);
        // The controller under test is called directly here, so the group sits at the root and not
        // below "channel" as in the round trip.
        settings.beginGroup("maximization");
        settings.setValue("level", c.level);
        settings.setValue("channel_index", c.channel);
        settings.setValue("diagram_index", c.diagram);
        settings.setValue("trace_index", c.trace);
        settings.setValue("channel_layout_type", "NoSuchLayout");
        settings.endGroup();
        max->recall(settings);
        EXPECT_EQ(max->state().level, c.expected);
        if (c.expected == Level::Trace) {
            EXPECT_EQ(max->state().diagram, diagram(1, 0));
            EXPECT_EQ(shownTraces(diagram(1, 0)), 1);
        }
        // Without a maximization both channels stay visible; at any other expected level only the
        // recalled one does.
        EXPECT_EQ(shownChannels(), c.expected == Level::None ? 2 : 1);
        // Ends the recalled maximization, so the next case starts with everything shown.
        max->reset();
        EXPECT_TRUE(allShown());
        // A layout that names no enumerator reads as Auto.
        EXPECT_EQ(controller.layoutType(), LayoutType::Auto);
    }
}

} // namespace
