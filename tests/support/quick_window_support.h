// Driving a Qt Quick window offscreen in a test: find a visible item by object name, click it once
// it is enabled, and keep a screenshot under <build>/artifacts.
#pragma once

#include "pipeline_support.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

namespace dud::test {

// Searches the visual tree: the pages of a stack view have no object parent.
inline QQuickItem* findVisibleItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisibleItem(child, name))
            return found;
    }
    return nullptr;
}

// Clicks the centre of the named item once it is shown and enabled; false when it never is.
inline bool clickItem(QQuickWindow* window, const QString& name, int timeoutMs = 5000)
{
    QQuickItem* item = nullptr;
    if (!waitFor(
            [&] {
                item = findVisibleItem(window->contentItem(), name);
                return item && item->isEnabled() && item->width() > 0;
            },
            timeoutMs))
        return false;
    QTest::qWait(20);
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, center.toPoint());
    return true;
}

// The window's image as <DUD_BINARY_DIR>/artifacts/<folder>/<name>.png.
inline bool saveScreenshot(QQuickWindow* window, const QString& folder, const QString& name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + "/artifacts/" + folder;
    if (!QDir().mkpath(dir))
        return false;
    const QImage image = window->grabWindow();
    return !image.isNull() && image.save(dir + "/" + name + ".png");
}

} // namespace dud::test
