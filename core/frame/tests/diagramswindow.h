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

#include <QQmlApplicationEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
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

    // Before a removal: keeps the window's objects now, and from now on each reclaim looks whether
    // those the removal takes out of the window are all destroyed by then.
    void beforeRemoval()
    {
        QSet<QObject*> objects;
        collectObjects(window->contentItem(), objects);
        m_removal = std::make_unique<Removal>();
        m_removal->before.reserve(objects.size());
        for (QObject* object : std::as_const(objects))
            m_removal->before.append(object);
        Removal* removal = m_removal.get();
        m_removal->watch = QObject::connect(disposal, &ItemDisposal::reclaimed, disposal, [this, removal] {
            removal->reclaimed = true;
            removal->takenAlive = takenButAlive(removal->before);
        });
    }

    // The window gave back what the removal took: a reclaim came once every object the removal took
    // out of the window was destroyed (so that the engine's collection and the heap's return of its
    // pages came after their deletions), and nothing is still to be given back. A reclaim told
    // while some of them still lived is a fault of the window's, reported with their classes.
    bool removalGivenBack()
    {
        if (!m_removal) {
            ADD_FAILURE() << "no removal watched";
            return false;
        }
        const bool given = eventually(
            [&] { return m_removal->reclaimed && m_removal->takenAlive.isEmpty() && !disposal->reclaiming(); },
            120000);
        if (!given)
            ADD_FAILURE() << (m_removal->reclaimed ? "the last reclaim came while objects the removal took still lived:"
                                                   : "no reclaim came after the removal")
                          << m_removal->takenAlive.toStdString();
        QObject::disconnect(m_removal->watch);
        // (Its list goes before the heap's figures are read.)
        m_removal.reset();
        return given;
    }

    ItemDisposal* disposal = nullptr;

private:
    struct Removal
    {
        QList<QPointer<QObject>> before;
        QMetaObject::Connection watch;
        bool reclaimed = false;
        // The classes of the objects taken out of the window still alive at the last reclaim
        // (empty when none was).
        QString takenAlive;
    };

    // The objects at and below `object`: its children and, for an item, its child items.
    static void collectObjects(QObject* object, QSet<QObject*>& objects)
    {
        if (object == nullptr || objects.contains(object))
            return;
        objects.insert(object);
        for (QObject* child : object->children())
            collectObjects(child, objects);
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            for (QQuickItem* child : item->childItems())
                collectObjects(child, objects);
        }
    }

    // The objects of `before` no longer in the window that still live, by class with their counts.
    QString takenButAlive(const QList<QPointer<QObject>>& before) const
    {
        QSet<QObject*> now;
        collectObjects(window->contentItem(), now);
        QMap<QString, int> classes;
        for (const QPointer<QObject>& object : before) {
            if (object && !now.contains(object.data()))
                ++classes[QString::fromLatin1(object->metaObject()->className())];
        }
        QString described;
        for (auto each = classes.cbegin(); each != classes.cend(); ++each)
            described += QStringLiteral(" %1 %2").arg(each.value()).arg(each.key());
        return described;
    }

    std::unique_ptr<Removal> m_removal;
};

} // namespace dud::core::testing
