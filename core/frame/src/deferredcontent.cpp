#include <dud/core/frame/deferredcontent.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimerEvent>

#include <atomic>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace dud::core {

namespace {

// The values of a Loader's `status`.
enum LoaderStatus { Null = 0, Ready = 1, Loading = 2, Error = 3 };

} // namespace

ContentIncubator::ContentIncubator(int sliceMs, QObject* parent) : QObject(parent), m_sliceMs(sliceMs) {}

void ContentIncubator::incubatingObjectCountChanged(int count)
{
    if (count > 0 && !m_next.isActive())
        m_next.start(0, this);
}

void ContentIncubator::finishAll()
{
    if (m_incubating)
        return;
    while (incubatingObjectCount() > 0)
        incubate(1000);
    m_next.stop();
}

void ContentIncubator::incubate(int msecs)
{
    m_incubating = true;
    incubateFor(msecs);
    m_incubating = false;
}

void ContentIncubator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_next.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    incubate(m_sliceMs);
    // The timer of interval 0 fires again once the events that came meanwhile are handled.
    if (incubatingObjectCount() == 0)
        m_next.stop();
}

IncubationCompletion::IncubationCompletion(QQmlEngine* engine, QObject* parent) : QObject(parent), m_engine(engine) {}

void IncubationCompletion::finishAll()
{
    auto* incubator = m_engine ? dynamic_cast<ContentIncubator*>(m_engine->incubationController()) : nullptr;
    if (incubator)
        incubator->finishAll();
}

ItemDisposal::ItemDisposal(int sliceMs, QObject* parent, QJSEngine* engine)
    : QObject(parent), m_sliceMs(sliceMs), m_engine(engine)
{}

void ItemDisposal::dispose(QQuickItem* item)
{
    if (item == nullptr || item->parent() == this)
        return;
    item->setVisible(false);
    item->setParentItem(nullptr);
    item->setParent(this);
    m_waiting.append(item);
    if (!m_next.isActive())
        m_next.start(0, this);
}

void ItemDisposal::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_reclaim.timerId()) {
        m_reclaim.stop();
        reclaim();
        return;
    }
    if (event->timerId() == m_returnPages.timerId()) {
        returnFreePagesAtRest();
        return;
    }
    if (event->timerId() != m_next.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_waiting.isEmpty() && slice.elapsed() < m_sliceMs) {
        delete m_waiting.takeFirst().data(); // one destroyed meanwhile is null
        ++m_gone;
    }
    // The timer of interval 0 fires again once the events that came meanwhile are handled.
    if (m_waiting.isEmpty()) {
        m_next.stop();
        // After the objects the destroyed items left for deletion (posted events come before timers).
        if (!m_reclaim.isActive())
            m_reclaim.start(0, this);
    }
}

void ItemDisposal::reclaimLater()
{
    ++m_gone;
    if (m_removalPending)
        return;
    // The views that went are deleted later, with the deferred deletions of the event loop that
    // removed them: a removal made within a nested loop (a step that waits for its work) leaves
    // them for that loop's end, while the timers go on. The reclaim waits for a marker posted with
    // them, so that it comes after their deletions (those posted after the marker come with it).
    m_removalPending = true;
    auto* marker = new QObject;
    connect(marker, &QObject::destroyed, this, &ItemDisposal::removalDeleted);
    marker->deleteLater();
}

void ItemDisposal::returnFreePagesLater()
{
    // A reclaim on its way may have given its pages back before these went: another return follows
    // it.
    if (m_reclaiming) {
        m_returnAgain = true;
        return;
    }
    m_reclaiming = true;
    m_releaseRenderer = true;
    // The script objects the larger sweep's read-outs left go first, as after a removal.
    afterWaitingEvents(&ItemDisposal::collectGarbage);
}

void ItemDisposal::removalDeleted()
{
    m_removalPending = false;
    // (The timer fires after the deletions still waiting with the marker.)
    if (!m_reclaim.isActive())
        m_reclaim.start(0, this);
}

void ItemDisposal::reclaim()
{
    if (!m_waiting.isEmpty() || m_removalPending)
        return;
    // A collection walks every script object the window holds: worth it once a few went, not for
    // every one.
    if (m_gone < reclaimAfter)
        return;
    m_releaseRenderer = m_releaseRenderer || m_gone >= releaseRendererAfter;
    m_gone = 0;
    m_reclaiming = true;
    // The views that went leave objects for deletion (a repeater's or an instantiator's delegates,
    // what their items held): the collection comes once they are deleted, else the script objects
    // they leave, with the contexts and bindings those hold, wait for the next collection, which an
    // idle window's few allocations leave for a long time, and so do the pages they hold.
    afterWaitingEvents(&ItemDisposal::collectGarbage);
}

void ItemDisposal::afterWaitingEvents(void (ItemDisposal::*next)())
{
    // Posted after the deletions now waiting, so handled after them.
    auto* after = new QObject;
    connect(after, &QObject::destroyed, this, next);
    after->deleteLater();
}

void ItemDisposal::collectGarbage()
{
    if (m_engine)
        m_engine->collectGarbage();
    // The script objects the collection let go are deleted once the events now waiting are handled:
    // the heap's free pages go back after them, once the window is at rest.
    afterWaitingEvents(&ItemDisposal::returnFreePagesAtRest);
}

bool ItemDisposal::busy() const
{
    if (!m_waiting.isEmpty())
        return true;
    const auto* engine = qobject_cast<QQmlEngine*>(m_engine.data());
    const QQmlIncubationController* incubator = engine ? engine->incubationController() : nullptr;
    return incubator != nullptr && incubator->incubatingObjectCount() > 0;
}

void ItemDisposal::returnFreePagesAtRest()
{
    // While the window still builds views in slices or destroys items, the walk over the heap would
    // lengthen the change's turns (and hand back pages the views then take again): it waits for the
    // window's rest, looking again every restLookMs while the change goes on.
    if (busy()) {
        if (!m_returnPages.isActive())
            m_returnPages.start(restLookMs, this);
        return;
    }
    m_returnPages.stop();
    returnFreePages();
}

void ItemDisposal::returnFreePages()
{
    trimHeap();
    // The scene graph's nodes of the items that went go with the windows' next frame: their pages
    // go back after it (a window that shows nothing draws none, and gives back nothing more).
    m_framePending = false;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(top);
        if (window == nullptr || !window->isExposed())
            continue;
        m_framePending = true;
        watchNextFrame(window);
        // The renderer keeps the vertex and index buffers of the batches the removed items drew (and
        // its pipelines and glyph caches) for later frames: under a software renderer those are the
        // process's own memory, as large as the many diagrams' peak. The next frame makes again only
        // what the window still shows (worth it once many went, not for a few diagrams).
        if (m_releaseRenderer)
            window->releaseResources();
        // A frame drawn and swapped whatever changed: an update request alone has the renderer
        // handle it without a frame where nothing in the scene changed, and an idle window (sweeps
        // held) then gave back only at a frame a later change drew, seconds to a minute on.
        window->update();
    }
    m_releaseRenderer = false;
    if (!m_framePending)
        reclaimDone();
}

void ItemDisposal::reclaimDone()
{
    m_reclaiming = false;
    ++m_reclaims;
    emit reclaimed();
    if (m_returnAgain) {
        m_returnAgain = false;
        returnFreePagesLater();
    }
}

void ItemDisposal::watchNextFrame(QQuickWindow* window)
{
    // The frame that lets the removed items' nodes go is one synchronized after this call: a frame
    // the renderer had begun before (its synchronization done, on the render thread where there
    // is one) swaps first and frees nothing of theirs. Both signals come on the render thread.
    struct Frame
    {
        std::atomic<bool> synchronized = false;
        std::atomic<bool> swapped = false;
    };
    const auto frame = std::make_shared<Frame>();
    m_frameWatches.append(connect(
        window, &QQuickWindow::afterSynchronizing, this, [frame] { frame->synchronized = true; },
        Qt::DirectConnection));
    m_frameWatches.append(connect(
        window, &QQuickWindow::frameSwapped, this,
        [this, frame] {
            if (frame->synchronized && !frame->swapped.exchange(true))
                QMetaObject::invokeMethod(this, &ItemDisposal::returnFreePagesAfterFrame, Qt::QueuedConnection);
        },
        Qt::DirectConnection));
}

void ItemDisposal::returnFreePagesAfterFrame()
{
    // (Once, after the first window's frame.)
    if (!m_framePending)
        return;
    m_framePending = false;
    for (const QMetaObject::Connection& watch : std::as_const(m_frameWatches))
        disconnect(watch);
    m_frameWatches.clear();
    // A change that came meanwhile has its turns first: the pages go back at the window's rest.
    if (busy()) {
        if (!m_returnPages.isActive())
            m_returnPages.start(restLookMs, this);
        return;
    }
    trimHeap();
    reclaimDone();
}

void ItemDisposal::trimHeap()
{
    // Every arena's free whole pages: a walk over the heap's free chunks, 5 to 45 ms after hundreds
    // of trace views went (a busy machine the longer).
    // Back at one trace from 280 over 64 diagrams on a virtual display, this trim leaves nothing the
    // allocator could still give back: another trim called in the program then returns nothing
    // more (0.0 to 0.1 MiB), and figures read 5 s later are no lower. What stays over a fresh window (31 to 66 MiB resident after one to
    // three cycles, 20 runs) is live allocations (the engine's binding-guard pools, the renderer's
    // pooled batches and the graphics library's copies of their buffers, its command list and the
    // event queue at their largest; the pixmap cache holds nothing) and the free pieces of pages
    // between live allocations: 8 to 20 MiB in the main heap, the larger figures with some 4 MiB
    // more of the script engine's heap (its chunks that hold a live object stay whole) and a third
    // more free chunks, in a cycle that ends so and not in the next. Tried, none beyond the runs'
    // spread: a trim on the render thread after the frame (the same trim: it walks every arena),
    // there with the trim threshold lowered and a free that trims that thread's arena's top; a
    // second collection after the deletions the first let go, and one 1.5 s after the window came
    // to rest; the allocator limited to one arena or four (by its environment variable).
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

DeferredContentWatch::DeferredContentWatch(QObject* loader) : QObject(loader)
{
    m_done.start();
    const QMetaObject* meta = loader->metaObject();
    const QMetaProperty status = meta->property(meta->indexOfProperty("status"));
    if (status.hasNotifySignal())
        connect(loader, status.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("checkStatus()")));
}

void DeferredContentWatch::checkStatus()
{
    if (m_done.future().isFinished() || parent()->property("status").toInt() == Loading)
        return;
    m_done.finish();
    deleteLater();
}

void completeDeferredContent(const QList<QPointer<QObject>>& loaders, ContentIncubator& incubator)
{
    if (incubator.isIncubating())
        return;
    // A Loader made synchronous while it loads completes its load at once, its component's file
    // included, which no incubator holds yet while it is read.
    for (QObject* loader : loaders) { // a Loader gone is null
        if (loader != nullptr && loader->property("status").toInt() == Loading)
            loader->setProperty("asynchronous", false);
    }
    incubator.finishAll();
}

QFuture<void> loadDeferredContent(QObject* loader)
{
    if (loader == nullptr)
        return {};
    auto* watch = new DeferredContentWatch(loader);
    QFuture<void> done = watch->future();
    loader->setProperty("active", true);
    watch->checkStatus();
    return done;
}

} // namespace dud::core

#include <dud/core/frame/moc_deferredcontent.cpp>
