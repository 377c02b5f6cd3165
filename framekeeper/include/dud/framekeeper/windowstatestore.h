/*
 * Keeps one state per window identifier in a hash, with save and recall working on the caller's
 * QSettings. Framekeeper captures a window when its watcher reports it hidden, and restores it
 * just after showing it again, if a state is held.
 */
#pragma once

#include "framekeeper_global.h"

#include <QHash>
#include <QRect>
#include <QString>

#include <optional>

class QScreen;
class QSettings;
class QWindow;

namespace dud::windows {

struct SavedScreen
{
    QString screenId;
    QRect geometry;
    double dpr = 1.0;
};

struct FRAMEKEEPER_EXPORT SavedWindowState
{
    // Empty until a screen is recorded, so check it before reading.
    std::optional<SavedScreen> screen;
    int windowState = Qt::WindowNoState;
    QRect geometry;

    void updateFrom(const QWindow& window);
};

enum class ScreenMatch { Same = 0, Changed = 1, NoScreen = 2, NotFound = 3 };

// Placement rules used when a saved state is put back onto a window.
FRAMEKEEPER_EXPORT QString screenIdOf(const QScreen& screen);
FRAMEKEEPER_EXPORT QScreen* findScreen(const QString& screenId);
FRAMEKEEPER_EXPORT bool sameScreenConfiguration(const SavedScreen& saved, const QScreen& screen);
FRAMEKEEPER_EXPORT ScreenMatch matchScreen(const SavedWindowState& state, QWindow& window);
FRAMEKEEPER_EXPORT QRect remapGeometry(const QRect& window, const QRect& savedScreen, double savedDpr,
                                       const QRect& target, double targetDpr);
FRAMEKEEPER_EXPORT QRect clampToSizeLimits(const QRect& rect, const QWindow& window);
FRAMEKEEPER_EXPORT void applyGeometry(ScreenMatch match, const SavedWindowState& state, QWindow& window);

class FRAMEKEEPER_EXPORT WindowStateStore
{
public:
    bool contains(const QString& windowId) const;
    // Can run while the window is being destroyed and is no longer a QQuickWindow, so rely on
    // nothing beyond QWindow here.
    void capture(const QString& windowId, const QWindow& window);
    void restore(const QString& windowId, QWindow& window) const;
    // Returns a copy: changing it leaves the stored state as it was.
    std::optional<SavedWindowState> state(const QString& windowId) const;

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    QHash<QString, SavedWindowState> m_states;
};

} // namespace dud::windows
