/*
 * Reports changes of a window's placement to a callback. Moves, resizes and state changes pass
 * through a single-shot timer, while hiding is reported at once.
 */
#include "windowstatewatcher.h"

namespace dud::windows {

WindowStateWatcher::WindowStateWatcher(QWindow* window, std::function<void(QWindow&)> callback)
    : m_window(window)
{
    m_timer.setInterval(50);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this, callback] {
        if (m_window && callback)
            callback(*m_window);
    });
    // Without a window nothing is connected, so the timer never starts.
    if (!window)
        return;
    connect(window, &QWindow::visibilityChanged, this, [window, callback](QWindow::Visibility visibility) {
        // Hiding does not stop a running timer, so a move just before it can lead to a second
        // callback.
        if (visibility == QWindow::Hidden && callback)
            callback(*window);
    });
    // A burst of changes yields one callback, 50 ms after the last one.
    const auto restart = [this] { m_timer.start(); };
    connect(window, &QWindow::xChanged, this, restart);
    connect(window, &QWindow::yChanged, this, restart);
    connect(window, &QWindow::widthChanged, this, restart);
    connect(window, &QWindow::heightChanged, this, restart);
    connect(window, &QWindow::windowStateChanged, this, restart);
}

} // namespace dud::windows
