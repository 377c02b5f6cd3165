#pragma once

#include "framekeeper_global.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace dud::windows {

// Calls back with the window when it is hidden, and 50 ms after the last of a burst of moves,
// resizes and state changes. The window is handed as the QWindow that sent the change: a window
// is also hidden while it is being destroyed, when it is no longer a QQuickWindow.
class FRAMEKEEPER_EXPORT WindowStateWatcher : public QObject
{
    Q_OBJECT
public:
    WindowStateWatcher(QWindow* window, std::function<void(QWindow&)> callback);

private:
    QPointer<QWindow> m_window;
    QTimer m_timer;
};

} // namespace dud::windows
