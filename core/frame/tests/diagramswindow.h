// The main window opened fresh for a test of its memory after large changes of its diagrams, with what
// such a test waits for: the diagrams shown, the window done with a change and what a removal took
// given back.
#pragma once

#include <dud/core/channels/measurement.h>
#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/frame/deferredcontent.h>
#include <dud/core/frame/zadudoplugin.h>
#include <quickwindow_support.h>

#include <QCoreApplication>
#include <QMap>
#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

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

    // Before a removal: keeps what waits now for its deletion as the application's child, and from
    // now on each reclaim looks whether the views the removal let go are all destroyed by then. (A
    // view made by a repeater, a list or an instantiator has no parent of its own: let go, it waits
    // for its deletion as the application's child. Only the list of the application's children is
    // kept: a weak pointer to each object of the window would keep a small allocation of its own
    // among the views' that pins the pages they free.)
    void beforeRemoval()
    {
        m_removal = std::make_unique<Removal>();
        m_removal->before = QCoreApplication::instance()->children();
        Removal* removal = m_removal.get();
        m_removal->watch = QObject::connect(disposal, &ItemDisposal::reclaimed, disposal, [removal] {
            removal->reclaimed = true;
            removal->letGoAlive = letGoButAlive(removal->before);
        });
    }

    // The window gave back what the removal took: a reclaim came once every view the removal let go
    // was destroyed (so that the engine's collection and the heap's return of its pages came after
    // their deletions), and nothing is still to be given back. A reclaim told while some of them
    // still lived is a fault of the window's, reported with their classes.
    bool removalGivenBack()
    {
        if (!m_removal) {
            ADD_FAILURE() << "no removal watched";
            return false;
        }
        const bool given = eventually(
            [&] { return m_removal->reclaimed && m_removal->letGoAlive.isEmpty() && !disposal->reclaiming(); },
            120000);
        if (!given)
            ADD_FAILURE() << (m_removal->reclaimed ? "the last reclaim came while views the removal let go still lived:"
                                                   : "no reclaim came after the removal")
                          << m_removal->letGoAlive.toStdString();
        QObject::disconnect(m_removal->watch);
        m_removal.reset();
        return given;
    }

    ItemDisposal* disposal = nullptr;

private:
    struct Removal
    {
        // The application's children before the removal (compared by address, never used).
        QObjectList before;
        QMetaObject::Connection watch;
        bool reclaimed = false;
        // The classes of the views let go still alive at the last reclaim (empty when none was).
        QString letGoAlive;
    };

    // The application's children that were not among `before`, by class with their counts.
    static QString letGoButAlive(const QObjectList& before)
    {
        QMap<QString, int> classes;
        for (QObject* child : QCoreApplication::instance()->children()) {
            if (!before.contains(child))
                ++classes[QString::fromLatin1(child->metaObject()->className())];
        }
        QString described;
        for (auto each = classes.cbegin(); each != classes.cend(); ++each)
            described += QStringLiteral(" %1 %2").arg(each.value()).arg(each.key());
        return described;
    }

    std::unique_ptr<Removal> m_removal;
};

} // namespace dud::core::testing
