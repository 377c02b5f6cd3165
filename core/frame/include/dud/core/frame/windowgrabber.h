// Saves pictures of a window at a steady interval, for checks of what the program draws. Asked
// for by the environment: DUD_SCREENSHOT_DIR names the folder, DUD_SCREENSHOT_INTERVAL_MS the
// interval (default 1000 ms) and DUD_SCREENSHOT_COUNT how many pictures (default 5). Beside each
// picture "window-<n>.png" a file "window-<n>.json" gives the plot areas of the diagrams in the
// picture's pixels: {"plotAreas": [[x, y, width, height], ...]}. When the grabber is told of new
// data (newDataShown), a picture is taken only at a tick after new data came since the previous
// one, so that a slow sweep is never pictured twice.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

namespace dud::core {

class WindowGrabber : public QObject
{
    Q_OBJECT

public:
    WindowGrabber(QQuickWindow* window, const QString& folder, int intervalMs, int count);

    // A grabber for the window when the environment asks for one (owned by the window), else null.
    static WindowGrabber* startFromEnvironment(QQuickWindow* window);

    // The file of picture number n (from 1) and of its plot areas.
    QString fileName(int n) const;
    QString geometryFileName(int n) const;
    int savedCount() const { return m_saved; }

    // From now on, pictures follow new data: each waits for a call after the previous picture.
    void newDataShown();

signals:
    void saved(const QString& fileName);
    void failed(const QString& message);

private:
    void grab();

    QPointer<QQuickWindow> m_window;
    QString m_folder;
    int m_count;
    int m_saved = 0;
    bool m_paced = false;
    bool m_newData = false;
    QTimer m_timer;
};

} // namespace dud::core
