// Waiting in window tests for the window to draw, not for a time.
#pragma once

#include "test_env.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQuickWindow>
#include <QTest>

#include <utility>

namespace dud::test {

// Asks the window for a frame and waits until the scene it draws is brought up to date (polished
// and synchronized); false when that does not come within the (scaled) limit or the window is not
// exposed and so draws none. A frame without changes may be left undrawn, so its synchronizing is
// what is waited for; it may happen on the render thread and is counted on this one.
inline bool waitForFrame(QQuickWindow* window, int limitMs = 10000)
{
    if (!window || !window->isExposed())
        return false;
    int frames = 0;
    QObject receiver;
    QObject::connect(window, &QQuickWindow::afterSynchronizing, &receiver, [&frames] { ++frames; },
                     Qt::QueuedConnection);
    window->update();
    return QTest::qWaitFor([&frames] { return frames > 0; }, scaledWait(limitMs));
}

// Waits until what look() reads stays the same over that many frames in a row (what moves in the
// window has come to rest); false when it never does within the (scaled) limit.
template <class Look> bool waitForRest(QQuickWindow* window, Look look, int frames = 1, int limitMs = 10000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limit = scaledWait(limitMs);
    auto before = look();
    for (int still = 0; still < frames;) {
        if (elapsed.elapsed() > limit || !waitForFrame(window, limitMs))
            return false;
        auto now = look();
        still = now == before ? still + 1 : 0;
        before = std::move(now);
    }
    return true;
}

} // namespace dud::test
