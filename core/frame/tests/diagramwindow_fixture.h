// The main window on the simulated analyzer at 1280 x 900, active, with its diagram's chart shown and
// its trace measured by a whole sweep: where the tests that drive a diagram with the mouse and keys
// start.
#pragma once

#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <quickwindow_support.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QSize>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include "pluginwindow.h"

namespace dud::core::testing {

class DiagramWindowFixture : public ::testing::Test, protected PluginWindow
{
protected:
    void SetUp() override
    {
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 900));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        // Keys go to the active window: the Escape that closes a menu as well.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(eventually([&] { return sweptChart() != nullptr && sweptTrace() != nullptr; }));
        // A whole sweep has given the trace its points and values (the pictures show measured traces).
        QSignalSpy swept(channel()->measurement(), &Measurement::finished);
        ASSERT_TRUE(eventually([&] {
            return sweptChart()->width() > 100 && sweptTrace()->abscissa() != nullptr && !swept.isEmpty();
        }));
    }

    void TearDown() override { closeMainWindow(); }

    Channel* channel() const { return plugin->channelController()->activeChannel(); }

    // The chart and the trace whose sweep SetUp waits for: by default the first chart the window shows
    // and the channel's active trace.
    virtual QQuickItem* sweptChart() const
    {
        return dud::test::findVisibleItem(window->contentItem(), QStringLiteral("diagramChart"));
    }
    virtual TraceView* sweptTrace() const
    {
        Channel* active = channel();
        return active ? active->traceController()->activeTrace() : nullptr;
    }
};

} // namespace dud::core::testing
