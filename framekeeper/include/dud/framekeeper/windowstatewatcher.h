#pragma once

#include "framekeeper_global.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QWindow;

namespace dud::windows {

// Calls back when a window is hidden, and 50 ms after the last of a burst of moves, resizes
// and state changes.
class FRAMEKEEPER_EXPORT WindowStateWatcher : public QObject
{
    Q_OBJECT
public:
    WindowStateWatcher(QWindow* window, std::function<void()> callback);

private:
    QTimer m_timer;
};

} // namespace dud::windows
