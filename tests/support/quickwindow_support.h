// Driving a Qt Quick window in tests by the object names of its items: find a visible item, read
// the texts of all items of a name, click an item once it can be clicked, keep a picture. The
// search runs through the visual tree: the pages of a stack view have no object parent.
#pragma once

#include <pipeline_support.h>
#include <test_env.h>
#include <window_frames.h>

#include <QDir>
#include <QImage>
#include <QList>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace dud::test {

// The first visible item of that name at or below item, in tree order.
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

// Every visible item of that name at or below item, in tree order.
inline void collectVisibleItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collectVisibleItems(child, name, found);
}

// The "text" of every visible item of that name at or below item, in tree order.
inline void collectTexts(QQuickItem* item, const QString& name, QStringList& texts)
{
    QList<QQuickItem*> items;
    collectVisibleItems(item, name, items);
    for (QQuickItem* found : items)
        texts << found->property("text").toString();
}

// The middle of the item in the window's coordinates.
inline QPointF sceneCenter(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

// Waits until the item is enabled and laid out and stays in place from one frame to the next (an
// opening popup or a moving page has come to rest), then clicks its middle; false when it never is.
inline bool clickItem(QQuickWindow* window, QQuickItem* item, int timeoutMs = 5000)
{
    QPointF center;
    const auto atRest = [&] {
        if (!item->isEnabled() || item->width() <= 0)
            return false;
        const QPointF before = sceneCenter(item);
        center = before;
        if (!window->isExposed())
            return true; // draws no frames: nothing moves between them
        if (!waitForFrame(window))
            return false;
        center = sceneCenter(item);
        return center == before && item->isEnabled() && item->width() > 0;
    };
    if (!item || !waitFor(atRest, scaledWait(std::max(timeoutMs, 10000))))
        return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, center.toPoint());
    return true;
}

// Clicks the middle of the item of that name once it is shown and enabled; false when it never is.
inline bool clickItem(QQuickWindow* window, const QString& name, int timeoutMs = 5000)
{
    QQuickItem* item = nullptr;
    const bool ready = waitFor(
        [&] {
            item = findVisibleItem(window->contentItem(), name);
            return item && item->isEnabled() && item->width() > 0;
        },
        timeoutMs);
    return ready && clickItem(window, item, timeoutMs);
}

// Makes the window that the QML source describes in the engine, keeps it in window and shows it;
// null (a failed expectation naming the error) when it cannot be made or shown.
inline QQuickWindow* showWindow(QQmlEngine& engine, const QByteArray& source,
                                std::unique_ptr<QQuickWindow>& window)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/test/window.qml")));
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_TRUE(window) << component.errorString().toStdString();
    if (!window)
        return nullptr;
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window.get();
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
