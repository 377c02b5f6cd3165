// Test help for windows shown offscreen: finding visible items by object name in the visual tree
// (the pages of a stack view have no object parent), clicking them, and keeping screenshots.
#pragma once

#include <QDir>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <pipeline_support.h>

namespace dud::test {

// The first visible item of that name below `item`, in tree order.
inline QQuickItem* findVisibleItem(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Every visible item of that name below `item`, in tree order.
inline void collectVisibleItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collectVisibleItems(child, name, found);
}

// Waits until the item is enabled and laid out, then clicks its centre; false when it never was.
inline bool clickItem(QQuickWindow* window, QQuickItem* item, int timeoutMs = 5000)
{
    if (!item || !waitFor([&] { return item->isEnabled() && item->width() > 0; }, timeoutMs))
        return false;
    QTest::qWait(20);
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, center.toPoint());
    return true;
}

// Saves the window's picture as <build>/artifacts/<folder>/<name>.png.
inline bool saveScreenshot(QQuickWindow* window, const QString& folder, const QString& name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/" + folder;
    const QImage image = window->grabWindow();
    return QDir().mkpath(dir) && !image.isNull() && image.save(dir + "/" + name + ".png");
}

} // namespace dud::test
