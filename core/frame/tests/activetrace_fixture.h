#pragma once

// The main window on the simulated hb6382 in a home of its own, its active channel's active trace
// shown in a chart, and a remote client connected.

#include "remoteclient.h"
#include "sidemenus_fixture.h"

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/traceviews/tracecontroller.h>
#include <dud/core/traceviews/traceview.h>

#include <QTemporaryDir>

namespace dud::core::testing {

class ActiveTraceWindow : public SideMenusWindow
{
protected:
    void SetUp() override
    {
        // Its own home: the settings a test switches are written there at shutdown.
        ASSERT_TRUE(home.isValid());
        useHome(home.path());
        start(QStringLiteral("hb6382"));
        ASSERT_TRUE(waitFor([&] { return trace() != nullptr && item(QStringLiteral("diagramChart")) != nullptr; }));
        ASSERT_TRUE(client.connectTo(plugin->automationControl()));
    }

    Channel* channel() const { return plugin->channelController()->activeChannel(); }
    TraceView* trace() const
    {
        Channel* active = channel();
        return active ? active->traceController()->activeTrace() : nullptr;
    }
    // The texts of the marker read-outs' value labels shown, in the lists' order.
    QStringList readOut() const
    {
        QStringList texts;
        for (QQuickItem* label : items(QStringLiteral("responseLabel")))
            if (label->isVisible())
                texts << label->property("text").toString();
        return texts;
    }

    QTemporaryDir home;
    RemoteClient client;
};

} // namespace dud::core::testing
