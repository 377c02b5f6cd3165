// The diagrams of a channel stand in the window in their channel's order, left to right and top to
// bottom, however the window comes to build them: a split asked for remotely, the next start from
// the default state the exit wrote, a recalled state of several channels.
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/core/traceviews/diagramcontroller.h>

#include <fake_client.h>
#include <quickwindow_support.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pluginwindow.h"

namespace {

using namespace dud::core;
using dud::core::testing::eventually;

class DiagramOrder : public ::testing::Test, protected dud::core::testing::PluginWindow
{
protected:
    void SetUp() override
    {
        // Its own home: the exit writes the default state there, the next start reads it.
        ASSERT_TRUE(home.isValid());
        dud::core::testing::useHome(home.path());
        ASSERT_NO_FATAL_FAILURE(open());
    }

    void TearDown() override
    {
        client.reset();
        closeMainWindow();
    }

    void open()
    {
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        client = std::make_unique<dud::test::FakeClient>(plugin->automationControl()->commands());
    }

    // Ends the window as the program's exit does: the default state written first.
    void close()
    {
        ASSERT_TRUE(plugin->applicationState()->saveToDefaultLocation());
        client.reset();
        closeMainWindow();
    }

    void send(const std::string& message)
    {
        client->send(message);
        EXPECT_EQ(client->errors(), std::vector<int>{}) << message;
    }

    // The frames of the diagrams of the channel view that shows `channel`, each built with its chart.
    QList<QQuickItem*> framesOf(Channel* channel) const
    {
        QList<QQuickItem*> frames;
        dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("diagramFrame"), frames);
        QList<QQuickItem*> own;
        for (QQuickItem* frame : frames) {
            auto* diagram = frame->property("diagram").value<Diagram*>();
            if (diagram && channel->diagramController()->diagrams()->indexOf(diagram) >= 0)
                own << frame;
        }
        return own;
    }

    bool built(Channel* channel, int count) const
    {
        const QList<QQuickItem*> frames = framesOf(channel);
        return frames.size() == count && std::all_of(frames.begin(), frames.end(), [](QQuickItem* frame) {
                   return frame->property("built").toBool() && frame->width() > 16 && frame->height() > 16;
               });
    }

    // Whether a frame stands before another: in a row above it, or on its left in the same row.
    static bool standsBefore(QQuickItem* a, QQuickItem* b)
    {
        const QPointF pa = a->mapToScene(QPointF(0, 0));
        const QPointF pb = b->mapToScene(QPointF(0, 0));
        if (std::abs(pa.y() - pb.y()) > 2)
            return pa.y() < pb.y();
        return pa.x() < pb.x();
    }

    // The first channel's first diagram stands before the second channel's.
    bool firstChannelFirst() const
    {
        return standsBefore(framesOf(channelAt(0)).front(), framesOf(channelAt(1)).front());
    }

    // The channel's diagrams (their rows) in the order their frames stand in the window: by rows from
    // the top, each row from the left.
    std::vector<int> shownOrder(Channel* channel) const
    {
        QList<QQuickItem*> frames = framesOf(channel);
        std::sort(frames.begin(), frames.end(), standsBefore);
        std::vector<int> rows;
        for (QQuickItem* frame : frames)
            rows.push_back(channel->diagramController()->diagrams()->indexOf(frame->property("diagram").value<Diagram*>()));
        return rows;
    }

    static std::vector<int> inOrder(int count)
    {
        std::vector<int> rows(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            rows[static_cast<std::size_t>(i)] = i;
        return rows;
    }

    Channel* channelAt(int row) const { return (*plugin->channelController()->channels())[row]; }

    QTemporaryDir home;
    std::unique_ptr<dud::test::FakeClient> client;
};

// Two traces split into four diagrams (a new trace in each of the three added), the last one active,
// as the exit leaves them in the default state: the next start shows them in the same places.
TEST_F(DiagramOrder, TheNextStartShowsTheDiagramsInTheirPlaces)
{
    for (const int count : {4, 9, 64}) {
        SCOPED_TRACE(count);
        send("CALC1:PAR:COUN 2");
        send("DISP:WIND1:SPL " + std::to_string(count));
        ASSERT_EQ(client->ask("*OPC?"), "1");
        Channel* channel = channelAt(0);
        ASSERT_TRUE(eventually([&] { return built(channel, count); }, 60000)) << framesOf(channel).size();
        ASSERT_EQ(shownOrder(channel), inOrder(count));
        // The last diagram's trace active, as after the split.
        send("CALC1:PAR" + std::to_string(count + 1) + ":SEL");

        ASSERT_NO_FATAL_FAILURE(close());
        ASSERT_NO_FATAL_FAILURE(open());
        channel = channelAt(0);
        ASSERT_EQ(channel->diagramController()->diagrams()->size(), count) << "the default state's diagrams";
        ASSERT_TRUE(eventually([&] { return built(channel, count); }, 60000)) << framesOf(channel).size();
        EXPECT_EQ(shownOrder(channel), inOrder(count));
        send("DISP:WIND1:SPL 1");
        ASSERT_EQ(client->ask("*OPC?"), "1");
    }
}

// Two channels of four diagrams each at the next start: the channels and each one's diagrams in their
// places.
TEST_F(DiagramOrder, TheNextStartShowsTwoChannelsDiagramsInTheirPlaces)
{
    send("DISP:SPL 2");
    for (const int c : {1, 2}) {
        send("CALC" + std::to_string(c) + ":PAR:COUN 2");
        send("DISP:WIND" + std::to_string(c) + ":SPL 4");
    }
    ASSERT_EQ(client->ask("*OPC?"), "1");
    ASSERT_TRUE(eventually([&] { return built(channelAt(0), 4) && built(channelAt(1), 4); }, 60000));
    ASSERT_TRUE(firstChannelFirst());

    ASSERT_NO_FATAL_FAILURE(close());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(plugin->channelController()->channels()->size(), 2);
    ASSERT_TRUE(eventually([&] { return built(channelAt(0), 4) && built(channelAt(1), 4); }, 60000));
    EXPECT_TRUE(firstChannelFirst());
    for (const int c : {0, 1}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(shownOrder(channelAt(c)), inOrder(4));
    }
}

// A state of two channels of four diagrams recalled: each channel's diagrams in their places.
TEST_F(DiagramOrder, ARecalledStateShowsEachChannelsDiagramsInTheirPlaces)
{
    send("DISP:SPL 2");
    for (const int c : {1, 2}) {
        send("CALC" + std::to_string(c) + ":PAR:COUN 2");
        send("DISP:WIND" + std::to_string(c) + ":SPL 4");
    }
    ASSERT_EQ(client->ask("*OPC?"), "1");
    const std::string state = home.filePath(QStringLiteral("two channels.sta")).toStdString();
    send("MMEM:STOR:STAT '" + state + "'");
    send("*RST");
    ASSERT_EQ(client->ask("*OPC?"), "1");
    send("MMEM:LOAD:STAT '" + state + "'");
    ASSERT_EQ(client->ask("*OPC?"), "1");
    ASSERT_EQ(plugin->channelController()->channels()->size(), 2);
    for (const int c : {0, 1}) {
        SCOPED_TRACE(c);
        Channel* channel = channelAt(c);
        ASSERT_TRUE(eventually([&] { return built(channel, 4); }, 60000)) << framesOf(channel).size();
        EXPECT_EQ(shownOrder(channel), inOrder(4));
    }
}

} // namespace
