#include "windowstatewatcher.h"

#include <QWindow>

namespace dud::windows {

WindowStateWatcher::WindowStateWatcher(QWindow* window, std::function<void()> callback)
{
    m_timer.setInterval(50);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [callback] {
        if (callback)
            callback();
    });
    if (!window)
        return;
    connect(window, &QWindow::visibilityChanged, this, [callback](QWindow::Visibility visibility) {
        if (visibility == QWindow::Hidden && callback)
            callback();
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
