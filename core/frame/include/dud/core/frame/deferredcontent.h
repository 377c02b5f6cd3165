// Window content that no remote client needs, built after the program answers: a Loader declared
// `asynchronous: true` and `active: false` is activated on demand and its item built by incubation,
// in slices between the program's events, so that the remote server answers while it grows.
#pragma once

#include <QBasicTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QQmlIncubationController>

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
