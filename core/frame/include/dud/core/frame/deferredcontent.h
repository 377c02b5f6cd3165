// Window content that no remote client needs, built after the program answers: a Loader declared
// `asynchronous: true` and `active: false` is activated on demand and its item built by incubation,
// in slices between the program's events, so that the remote server answers while it grows.
#pragma once

#include <QBasicTimer>
#include <QFuture>
#include <QJSEngine>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlIncubationController>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace dud::core {

// The engine's incubation: while any object incubates, slices of at most `sliceMs` follow one
// another, each after the events that came meanwhile; nothing runs while none incubates.
class ContentIncubator : public QObject, public QQmlIncubationController
{
    Q_OBJECT

public:
    explicit ContentIncubator(int sliceMs = 20, QObject* parent = nullptr);

    // Completes on this thread every object that incubates, and those their completion starts,
    // before returning. Does nothing when called from within a slice.
    void finishAll();
    bool isIncubating() const { return m_incubating; }

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void incubate(int msecs);

    int m_sliceMs;
    QBasicTimer m_next;
    bool m_incubating = false;
};

// The engine's incubation as QML reaches it: a view about to lose rows it still builds in slices
// completes them first, so that no row is left being made for a place its list no longer has (a
// list view would go on waiting for it, and cancel it later at an index gone).
class IncubationCompletion : public QObject
{
    Q_OBJECT

public:
    explicit IncubationCompletion(QQmlEngine* engine, QObject* parent = nullptr);

    // Completes every object the engine incubates, as ContentIncubator::finishAll; does nothing
    // where the engine's incubation is not a ContentIncubator, or from within one of its slices.
    Q_INVOKABLE void finishAll();

private:
    QPointer<QQmlEngine> m_engine;
};

// Window content that went away, destroyed in slices between the program's events as it is built:
// an item handed over leaves its window at once and waits, hidden and owned here, for its turn; each
// turn destroys items for at most `sliceMs`, so that the window never waits for many at once. Once the
// last is gone and a few went since the last time, the memory they held goes back: the engine (when
// given) collects the script objects that still hold their contexts and bindings, which an idle
// window's few allocations would leave for a long time, and once the objects the collection let go
// are deleted, the heap hands the free pages back to the system.
class ItemDisposal : public QObject
{
    Q_OBJECT

public:
    explicit ItemDisposal(int sliceMs = 16, QObject* parent = nullptr, QJSEngine* engine = nullptr);

    // Takes the item out of its window and destroys it in a later turn; null is ignored, and so is
    // an item handed over before.
    Q_INVOKABLE void dispose(QQuickItem* item);
    // Counts one more object gone (the views of a trace that left a diagram) and gives back what
    // they held once the deletions posted with them are done, when a few went; many calls meanwhile
    // give it back once.
    Q_INVOKABLE void reclaimLater();
    // Large storage went without views (a channel's sweep took far fewer points): as after a large
    // removal, the engine collects, and the heap's free pages go back once the window is at rest
    // and again after a frame that began later (the renderer's cached buffers, which the larger
    // curves grew, released).
    Q_INVOKABLE void returnFreePagesLater();
    // The items still waiting for their turn.
    int waiting() const { return int(m_waiting.size()); }
    // How often what went was given back (the engine collected, the heap's free pages returned).
    int reclaims() const { return m_reclaims; }
    // Whether what went is still to be given back: enough went for a collection, which has not
    // come yet (or waits for the deletions of the views told gone), or the collection came and the
    // heap's free pages are not returned yet.
    bool reclaiming() const
    {
        return m_reclaiming || ((m_reclaim.isActive() || m_removalPending) && m_gone >= reclaimAfter);
    }

signals:
    // What went was given back: the window is at rest after a large removal.
    void reclaimed();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // Gives back what the destroyed items held, once the events that came with them are handled.
    void reclaim();
    // The views told gone by reclaimLater were deleted: the reclaim may come.
    void removalDeleted();
    // Calls `next` once the events now waiting (the deletions among them) are handled.
    void afterWaitingEvents(void (ItemDisposal::*next)());
    // Collects the script objects that went, then gives back the free pages at rest.
    void collectGarbage();
    // Hands the heap's free pages back to the system, now and after the windows' next frame.
    void returnFreePages();
    void returnFreePagesAfterFrame();
    // Calls returnFreePagesAfterFrame once the window swapped a frame synchronized after this call.
    void watchNextFrame(QQuickWindow* window);
    void trimHeap();
    // Tells what went given back, and starts the return asked for meanwhile.
    void reclaimDone();
    // The same once no view is built in slices and no item waits here.
    void returnFreePagesAtRest();
    // Whether the window still builds views in slices or items wait here.
    bool busy() const;

    // What went between two collections: the items destroyed here and the objects told gone. A split
    // into four diagrams and back destroys three diagram contents here, and removing their three
    // traces then tells three trace views gone: each of them gives back what went (some 10 MiB of
    // the heap's pages, which waited for a later change while 16 were asked for). A single trace
    // removed waits for more.
    static constexpr int reclaimAfter = 4;
    // What went that also makes the renderer release its cached buffers (those of many diagrams).
    static constexpr int releaseRendererAfter = 16;
    // How often a return of the free pages looks again whether the window is at rest.
    static constexpr int restLookMs = 50;

    int m_sliceMs;
    int m_gone = 0;
    int m_reclaims = 0;
    // A collection came (or is on its way) whose free pages are not returned yet.
    bool m_reclaiming = false;
    // Pages are to go back after the next frame.
    bool m_framePending = false;
    // The collection on its way follows a large removal: the renderer releases its cached buffers.
    bool m_releaseRenderer = false;
    // Pages are to go back once more after the reclaim on its way (returnFreePagesLater came
    // meanwhile).
    bool m_returnAgain = false;
    // Views were told gone whose deletions are still to come.
    bool m_removalPending = false;
    QPointer<QJSEngine> m_engine;
    QBasicTimer m_next;
    QBasicTimer m_reclaim;
    QBasicTimer m_returnPages;
    QList<QPointer<QQuickItem>> m_waiting;
    // The windows' frames watched for the one after a return of the free pages.
    QList<QMetaObject::Connection> m_frameWatches;
};

// Activates the Loader and returns a future that finishes once its item is complete, or once it
// failed to load (the Loader reports that itself); canceled when the Loader goes first.
QFuture<void> loadDeferredContent(QObject* loader);

// Completes the content of Loaders activated by loadDeferredContent that are still loading, their
// component's file read and every object built, and then every other incubating object, before
// returning: a model may then change under the views made from it. Does nothing when called from
// within one of the incubator's slices.
void completeDeferredContent(const QList<QPointer<QObject>>& loaders, ContentIncubator& incubator);

// Watches one Loader until its item is complete (the future of loadDeferredContent).
class DeferredContentWatch : public QObject
{
    Q_OBJECT

public:
    explicit DeferredContentWatch(QObject* loader);
    QFuture<void> future() { return m_done.future(); }

public slots:
    // Finishes the future unless the Loader is still loading.
    void checkStatus();

private:
    QPromise<void> m_done;
};

} // namespace dud::core
