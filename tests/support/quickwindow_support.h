// Driving a Qt Quick window in tests by the object names of its items: find a visible item, read
// the texts of all items of a name, click an item once it can be clicked, keep a picture.
#pragma once

#include <pipeline_support.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace dud::test {

// The first visible item of that name at or below item, searched in the visual tree (the pages
// of a stack view have no object parent).
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The "text" of every visible item of that name at or below item, in tree order.
inline void collectTexts(QQuickItem* item, const QString& name, QStringList& texts)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        texts << item->property("text").toString();
    for (QQuickItem* child : item->childItems())
        collectTexts(child, name, texts);
}

// Clicks the middle of the item of that name once it is shown and enabled; false when it never is.
inline bool clickItem(QQuickWindow* window, const QString& name, int timeoutMs = 5000)
{
    QQuickItem* item = nullptr;
    const bool ready = waitFor(
        [&] {
            item = findItem(window->contentItem(), name);
            return item && item->isEnabled() && item->width() > 0;
        },
        timeoutMs);
    if (!ready)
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
    if (!QDir().mkpath(dir))
        return false;
    const QImage image = window->grabWindow();
    return !image.isNull() && image.save(dir + "/" + name + ".png");
}

} // namespace dud::test
