/*
 * Remembers the placement of windows by identifier and puts it back when the screens may have
 * changed. capture reads a live window into its record, save and recall carry the records to and
 * from QSettings, and restore applies one record. Restoring has a fixed order: matchScreen may
 * first move the window to another screen, applyGeometry then reads that screen to work out the
 * rectangle, and the window state is set last.
 */
#include "windowstatestore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace dud::windows {

namespace {

// The tolerance is relative, 1e-12 of the smaller magnitude: 1.25 and 1.2500000000000002 are
// equal, 1.25 and 1.5 are not.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// Moves and shrinks a rectangle so that it lies inside the target.
QRect clampInto(QRect rect, const QRect& target)
{
    // The size is cut first, so that the moves below can always bring both edges inside. With a
    // target 1920 wide at x 0, a rectangle at x 1800 and 400 wide ends at 2199, so its right edge
    // moves to 1919 and its left edge to 1520.
    rect.setWidth(std::min(rect.width(), target.width()));
    rect.setHeight(std::min(rect.height(), target.height()));
    if (rect.right() > target.right())
        rect.moveRight(target.right());
    if (rect.bottom() > target.bottom())
        rect.moveBottom(target.bottom());
    if (rect.left() < target.left())
        rect.moveLeft(target.left());
    if (rect.top() < target.top())
        rect.moveTop(target.top());
    return rect;
}

bool onSomeScreen(const QRect& rect)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&rect](const QScreen* screen) { return screen->geometry().intersects(rect); });
}

// Only the states that a window can be restored into; anything else in a file is normal.
int sanitizedWindowState(int state)
{
    // The minimized bit is dropped: 3, minimized and maximized, becomes 2, maximized, and 1
    // becomes 0, normal.
    return state & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

} // namespace

void SavedWindowState::updateFrom(const QWindow& window)
{
    // A window that has no screen at the moment keeps the screen recorded earlier.
    if (const QScreen* s = window.screen())
        screen = SavedScreen{screenIdOf(*s), s->geometry(), s->devicePixelRatio()};
    const Qt::WindowState state = window.windowState();
    // A minimized window is recorded as normal, so that it does not come back minimized.
    if (state == Qt::WindowMinimized || state == Qt::WindowNoState) {
        windowState = Qt::WindowNoState;
        geometry = window.geometry();
    } else {
        // Maximized and full screen keep the last normal geometry.
        windowState = state;
    }
}

QString screenIdOf(const QScreen& screen)
{
    // The serial number is preferred because it belongs to the monitor; the name stands in when
    // the platform reports none.
    const QString serial = screen.serialNumber();
    return serial.isEmpty() ? screen.name() : serial;
}

QScreen* findScreen(const QString& screenId)
{
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screenIdOf(*screen) == screenId)
            return screen;
    }
    return nullptr;
}

bool sameScreenConfiguration(const SavedScreen& saved, const QScreen& screen)
{
    return screen.geometry() == saved.geometry && fuzzyEqual(screen.devicePixelRatio(), saved.dpr);
}

// Besides comparing, this may change the window: if it is on another screen than the saved one and
// that screen is connected, the window is assigned to it. After Same or Changed, window.screen()
// is therefore meant to be the target of the placement.
ScreenMatch matchScreen(const SavedWindowState& state, QWindow& window)
{
    if (!state.screen)
        return ScreenMatch::NoScreen;
    const SavedScreen& saved = *state.screen;
    // The current screen is tried before the search, so a window is not moved between two screens
    // that share an identifier.
    if (QScreen* current = window.screen(); current && screenIdOf(*current) == saved.screenId)
        return sameScreenConfiguration(saved, *current) ? ScreenMatch::Same : ScreenMatch::Changed;
    QScreen* found = findScreen(saved.screenId);
    if (!found)
        return ScreenMatch::NotFound;
    window.setScreen(found);
    return sameScreenConfiguration(saved, *found) ? ScreenMatch::Same : ScreenMatch::Changed;
}

QRect remapGeometry(const QRect& window, const QRect& savedScreen, double savedDpr, const QRect& target,
                    double targetDpr)
{
    const double k = targetDpr / savedDpr;
    // Converting a double outside the range of int is undefined, so a huge value from a damaged
    // record is bounded first. The bound of 1e9 also leaves room for adding the target's corner.
    const auto scaled = [k](int v) { return static_cast<int>(std::clamp(v * k, -1e9, 1e9)); };
    // The position is taken relative to the saved screen's corner, so the window follows a screen
    // that has moved within the desktop.
    const QRect rect(target.x() + scaled(window.x() - savedScreen.x()),
                     target.y() + scaled(window.y() - savedScreen.y()), scaled(window.width()),
                     scaled(window.height()));
    return clampInto(rect, target);
}

// Changing the width or height of a QRect moves its right or bottom edge, so the top left corner
// stays where it was.
QRect clampToSizeLimits(const QRect& rect, const QWindow& window)
{
    QRect result = rect;
    const QSize minimum = window.minimumSize();
    const QSize maximum = window.maximumSize();
    if (result.width() > maximum.width())
        result.setWidth(maximum.width());
    else if (result.width() < minimum.width())
        result.setWidth(minimum.width());
    if (result.height() > maximum.height())
        result.setHeight(maximum.height());
    else if (result.height() < minimum.height())
        result.setHeight(minimum.height());
    return result;
}

void applyGeometry(ScreenMatch match, const SavedWindowState& state, QWindow& window)
{
    QRect rect;
    switch (match) {
    case ScreenMatch::Same:
        rect = state.geometry;
        break;
    case ScreenMatch::Changed: {
        const QScreen* screen = window.screen();
        if (!screen || !state.screen)
            return;
        rect = remapGeometry(state.geometry, state.screen->geometry, state.screen->dpr, screen->geometry(),
                             screen->devicePixelRatio());
        break;
    }
    // With no known screen to relate the rectangle to, the window keeps the geometry it has;
    // restore still applies the saved window state.
    case ScreenMatch::NoScreen:
    case ScreenMatch::NotFound:
        return;
    }
    // The limits come before the checks below, so that these judge the size the window would
    // really get.
    rect = clampToSizeLimits(rect, window);
    // A broken record must not make the window vanish: an empty size keeps the shown size, and a
    // rectangle that lies on no screen, or is larger than the desktop, is pulled onto the window's
    // screen.
    if (rect.width() <= 0 || rect.height() <= 0)
        rect.setSize(window.size());
    // The size is compared with the whole desktop, not one screen, so a window may span several.
    // On two screens side by side, each 1920 wide, a width of 3000 is left alone, while 4000
    // exceeds 3840 and is cut to the available area of one screen.
    if (const QScreen* screen = window.screen();
        screen && (!onSomeScreen(rect) || rect.width() > screen->virtualGeometry().width() ||
                   rect.height() > screen->virtualGeometry().height()))
        rect = clampInto(rect, screen->availableGeometry());
    // Pulled onto a screen smaller than the window may be, it keeps its size limits: a window of a
    // fixed width stays that wide, its left edge on the screen, as it was when it was first shown.
    rect = clampToSizeLimits(rect, window);
    window.setGeometry(rect);
}

bool WindowStateStore::contains(const QString& windowId) const
{
    return m_states.contains(windowId);
}

void WindowStateStore::capture(const QString& windowId, const QWindow& window)
{
    // The first capture creates the record and later ones update it in place. Replacing it instead
    // would lose the last normal geometry of a window that is now maximized.
    m_states[windowId].updateFrom(window);
}

void WindowStateStore::restore(const QString& windowId, QWindow& window) const
{
    const auto it = m_states.constFind(windowId);
    if (it == m_states.constEnd())
        return;
    const ScreenMatch match = matchScreen(*it, window);
    applyGeometry(match, *it, window);
    // The state is filtered here and not in recall, so the store keeps the number as it was read.
    // Setting it after the geometry gives a maximized window its normal rectangle first.
    window.setWindowState(static_cast<Qt::WindowState>(sanitizedWindowState(it->windowState)));
}

std::optional<SavedWindowState> WindowStateStore::state(const QString& windowId) const
{
    const auto it = m_states.constFind(windowId);
    if (it == m_states.constEnd())
        return std::nullopt;
    return *it;
}

void WindowStateStore::save(QSettings& settings) const
{
    // The array is written below whatever group the caller has opened, so recall needs the same
    // group. No size is given; QSettings derives it from the indexes used.
    settings.beginWriteArray(QStringLiteral("windows"));
    int index = 0;
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        settings.setArrayIndex(index++);
        settings.setValue(QStringLiteral("windowId"), it.key());
        settings.setValue(QStringLiteral("windowState"), it->windowState);
        settings.setValue(QStringLiteral("geometry"), it->geometry);
        if (it->screen) {
            settings.beginGroup(QStringLiteral("screen"));
            settings.setValue(QStringLiteral("screenId"), it->screen->screenId);
            settings.setValue(QStringLiteral("geometry"), it->screen->geometry);
            settings.setValue(QStringLiteral("dpr"), it->screen->dpr);
            settings.endGroup();
        }
    }
    settings.endArray();
}

// Records are merged into the store: an identifier already present is overwritten, others stay,
// and of two entries with the same identifier the later one wins.
void WindowStateStore::recall(QSettings& settings)
{
    const int size = settings.beginReadArray(QStringLiteral("windows"));
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        const QVariant id = settings.value(QStringLiteral("windowId"));
        // An unusable entry is skipped without ending the read. The skips all happen before the
        // screen group is opened, so the group nesting stays balanced.
        if (!id.isValid() || !id.canConvert<QString>())
            continue;
        const QVariant stateValue = settings.value(QStringLiteral("windowState"));
        const QVariant geometryValue = settings.value(QStringLiteral("geometry"));
        bool stateOk = false;
        // An INI file gives numbers back as text, so the conversion itself decides validity: "2"
        // is accepted, a word is not.
        const int windowState = stateValue.toInt(&stateOk);
        if (!stateOk || !geometryValue.isValid() || !geometryValue.canConvert<QRect>())
            continue;
        SavedWindowState record;
        record.windowState = windowState;
        record.geometry = geometryValue.toRect();

        // A missing or unusable screen costs just the screen; the record is still inserted.
        settings.beginGroup(QStringLiteral("screen"));
        const QVariant screenId = settings.value(QStringLiteral("screenId"));
        const QVariant screenGeometry = settings.value(QStringLiteral("geometry"));
        bool dprOk = false;
        const double dpr = settings.value(QStringLiteral("dpr")).toDouble(&dprOk);
        settings.endGroup();
        // A ratio that is not a positive number would scale the geometry into nonsense.
        if (screenId.isValid() && screenId.canConvert<QString>() && screenGeometry.isValid() &&
            screenGeometry.canConvert<QRect>() && dprOk && std::isfinite(dpr) && dpr > 0)
            record.screen = SavedScreen{screenId.toString(), screenGeometry.toRect(), dpr};

        m_states.insert(id.toString(), record);
    }
    settings.endArray();
}

} // namespace dud::windows
