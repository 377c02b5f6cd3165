// The main window opened fresh for a test of its memory after large changes of its diagrams, with what
// such a test waits for: the diagrams shown and the window done with a change.
#pragma once

#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/frame/zadudoplugin.h>
#include <quickwindow_support.h>

#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

#include "pluginwindow.h"

namespace dud::core::testing {

class DiagramsWindow : public ::testing::Test, protected PluginWindow
{
protected:
    void SetUp() override
    {
        // What these tests measure is the C library's heap: a sanitizer build's allocator holds the
        // program's memory in its own.
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "the sanitizer's allocator holds the program's memory, not the C library's heap";
#endif
        const QString error = openMainWindow(QStringLiteral("hb6382"), {}, QSize(1280, 800));
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        disposal = plugin->engine()->singletonInstance<ItemDisposal*>(qmlTypeId("dud.core", 1, 0, "ItemDisposal"));
        ASSERT_NE(disposal, nullptr);
        // The fresh window: its diagram shown and its trace swept twice (the first sweep's buffers made).
        QSignalSpy swept(channel()->measurement(), &Measurement::finished);
        ASSERT_TRUE(eventually([&] { return shown(1) && swept.size() >= 2; }, 60000));
    }

    void TearDown() override { closeMainWindow(); }

    Channel* channel() const { return plugin->channelController()->activeChannel(); }

    // `count` diagrams built and laid out, each with its chart.
    bool shown(int count) const
    {
        QList<QQuickItem*> frames;
        dud::test::collectVisibleItems(window->contentItem(), QStringLiteral("diagramFrame"), frames);
        return frames.size() == count && std::all_of(frames.begin(), frames.end(), [](QQuickItem* frame) {
                   QQuickItem* chart = dud::test::findVisibleItem(frame, QStringLiteral("diagramChart"));
                   return frame->property("built").toBool() && chart && chart->width() > 16 &&
                          chart->height() > 16;
               });
    }

    // The window done with a change: `count` diagrams shown, the views it builds in slices built, the
    // contents that went destroyed.
    bool atRest(int count) const
    {
        const QQmlIncubationController* incubator = plugin->engine()->incubationController();
        return eventually(
            [&] {
                return shown(count) && disposal->waiting() == 0 &&
                       (incubator == nullptr || incubator->incubatingObjectCount() == 0);
            },
            120000);
    }

    // The window gave back what the views of its last large removal held (the engine collected their
    // script objects, the heap's free pages went back): a figure taken before would count them with
    // the next change's, and a reclaim then awaited may be that one.
    bool givenBack() const
    {
        return eventually([&] { return !disposal->reclaiming(); }, 120000);
    }

    ItemDisposal* disposal = nullptr;
};

} // namespace dud::core::testing
