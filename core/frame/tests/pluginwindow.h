// The core plug-in started on a simulated analyzer with its main window shown offscreen: what every
// test that drives the window as a user does shares.
#pragma once

#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/zadudoplugin.h>

#include <modhost/objectpool.h>
#include <modhost/plugincontext.h>

#include <wait_until.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace dud::core::testing {

// Runs the event loop until the condition holds; the limit is only reached when it never comes,
// also on a machine busy with other work.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return dud::test::waitUntil(condition, timeoutMs);
}

// Has the window draw one more frame and waits until it is on the screen: every layout, binding
// and animation step that was pending at the call is in it. False when no frame came.
inline bool nextFrame(QQuickWindow* window, int timeoutMs = 30000)
{
    // The frame's items are synchronized with the scene graph (on the render thread where there is
    // one) while the GUI thread waits, after their polish: a swap after a synchronization that
    // followed the call shows what the call found pending.
    struct Progress
    {
        std::atomic<bool> synchronized = false;
        std::atomic<bool> swapped = false;
    };
    const auto progress = std::make_shared<Progress>();
    const QMetaObject::Connection synced = QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window, [progress] { progress->synchronized = true; },
        Qt::DirectConnection);
    const QMetaObject::Connection shown = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [progress] {
            if (progress->synchronized)
                progress->swapped = true;
        },
        Qt::DirectConnection);
    window->update();
    const bool drawn = eventually([&] { return progress->swapped.load(); }, timeoutMs);
    QObject::disconnect(synced);
    QObject::disconnect(shown);
    return drawn;
}

// Waits until the item stands still in its window through a whole frame: its layout is done and
// whatever moves, grows or scrolls it in has ended, so a click aimed at it lands there. False when
// it keeps moving, no frame comes within the limit or the item is deleted meanwhile (a list's
// delegate its model made again).
inline bool standsStill(QQuickItem* item, int timeoutMs = 30000)
{
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return false;
    const QPointer<QQuickItem> watched(item);
    const auto place = [watched] { return watched->mapRectToScene(watched->boundingRect()); };
    QRectF last = place();
    const bool still = eventually(
        [&] {
            if (!nextFrame(window, timeoutMs))
                return false;
            if (!watched)
                return true;
            const QRectF now = place();
            return std::exchange(last, now) == now;
        },
        timeoutMs);
    return still && watched;
}

// The items of the popups (menus, dialogs, drop-down lists) shown in the window's overlay, also
// those still on their way in or out.
inline QList<QQuickItem*> shownPopupItems(QQuickWindow* window)
{
    QList<QQuickItem*> shown;
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* popup : layer->childItems()) {
            if (popup->isVisible() && popup->inherits("QQuickPopupItem"))
                shown << popup;
        }
    }
    return shown;
}

// Whether a popup shows in the window, or is still on its way in or out.
inline bool showsAPopup(QQuickWindow* window)
{
    return !shownPopupItems(window).isEmpty();
}

// Whether every popup shown in the window has come in whole: none is on its way in or out. The
// items whose popup cannot be told go to `unresolved`.
inline bool popupsComeIn(QQuickWindow* window, QList<QQuickItem*>* unresolved = nullptr)
{
    bool all = true;
    for (QQuickItem* item : shownPopupItems(window)) {
        // The popup owns its item.
        QObject* popup = item->parent();
        if (popup && popup->metaObject()->indexOfProperty("opened") >= 0)
            all = all && popup->property("opened").toBool();
        else if (unresolved)
            *unresolved << item;
    }
    return all;
}

// Waits until a popup shows in the window and every one shown has come in whole (its transition
// has ended; one on its way out has gone); false when none shows or one never comes in.
inline bool popupsOpened(QQuickWindow* window, int timeoutMs = 30000)
{
    QList<QQuickItem*> unresolved;
    const bool opened = eventually(
        [&] {
            unresolved.clear();
            return showsAPopup(window) && popupsComeIn(window, &unresolved);
        },
        timeoutMs);
    return opened && std::all_of(unresolved.cbegin(), unresolved.cend(),
                                 [&](QQuickItem* item) { return standsStill(item, timeoutMs); });
}

// Waits until no popup of the window is on its way in or out: those closed have gone, those shown
// have come in whole.
inline bool popupsAtRest(QQuickWindow* window, int timeoutMs = 30000)
{
    return eventually([&] { return popupsComeIn(window); }, timeoutMs);
}

// A shown window of the program by its object name (a popup window, a secondary window); null
// when none is shown.
inline QQuickWindow* visibleWindowNamed(const QString& objectName)
{
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(top);
        if (quick && quick->isVisible() && quick->objectName() == objectName)
            return quick;
    }
    return nullptr;
}

// Points HOME and the XDG data and settings folders into `home`, so that what the program writes
// at shutdown (settings, records) stays with the test.
inline void useHome(const QString& home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
}

// Scrolls every page that holds the item so that its centre is in view.
inline void bringIntoView(QQuickItem* target)
{
    for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        QQuickItem* content = up->property("contentItem").value<QQuickItem*>();
        if (!content)
            continue;
        const QPointF inContent = target->mapToItem(content, QPointF(0, target->height() / 2));
        const double room = up->property("contentHeight").toDouble() - up->height();
        const double wanted = std::clamp(inContent.y() - up->height() / 2, 0.0, std::max(room, 0.0));
        up->setProperty("contentY", wanted);
    }
}

// The first shown item of that text under the item given, the item itself included (depth first).
inline QQuickItem* firstShownWithText(QQuickItem* root, const QString& text)
{
    if (!root)
        return nullptr;
    if (root->isVisible() && root->property("text").toString() == text)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = firstShownWithText(child, text))
            return found;
    return nullptr;
}

// The last shown button of that text, of some height, under the item given (an entry of a menu or list).
inline QQuickItem* shownButtonUnder(QQuickItem* root, const QString& text)
{
    QQuickItem* found = nullptr;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->isVisible() && at->height() > 0 &&
            at->property("text").toString() == text)
            found = at;
        for (QQuickItem* child : at->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

// Every item of the visual tree under `item` with the name, visible or not.
inline void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    if (!item)
        return;
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collectNamed(child, name, found);
}

// The visible top-level window of the application that holds the property.
inline QQuickWindow* shownWindowWith(const char* property)
{
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(top);
        if (quick && quick->isVisible() && quick->metaObject()->indexOfProperty(property) >= 0)
            return quick;
    }
    return nullptr;
}

// The warnings of the program's own QML (its files in the resources, "qrc:/") while a window is
// open: a binding's TypeError or a failed assignment there is a fault the user never sees; so is a
// warning of a table the program's QML uses ill, which names no file.
class ProgramQmlWarnings
{
public:
    static void start()
    {
        QMutexLocker lock(&mutex());
        found().clear();
        if (!previous())
            previous() = qInstallMessageHandler(&ProgramQmlWarnings::record);
    }
    // The warnings since start(), the handler kept in.
    static QStringList seen()
    {
        QMutexLocker lock(&mutex());
        return found();
    }
    // The warnings since start(); the handler is taken out again.
    static QStringList stop()
    {
        QMutexLocker lock(&mutex());
        if (previous()) {
            qInstallMessageHandler(previous());
            previous() = nullptr;
        }
        return std::exchange(found(), {});
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const bool warning = type == QtWarningMsg || type == QtCriticalMsg;
        // The power input's notice for a list of powers it has no control for is the program's stated
        // answer to such an analyzer, not a fault of its QML.
        const bool notice = message.contains(QLatin1String("Unsupported number of available power values"));
        // A table's warnings name no file of the program's QML, though they tell of how its QML uses
        // the table (a layout forced while the table is still being laid out).
        const bool table = message.startsWith(QLatin1String("TableView"));
        const bool own = !notice && (table || message.startsWith(QLatin1String("qrc:/"))
                                     || (context.file && QByteArray(context.file).startsWith("qrc:/")));
        QtMessageHandler forward = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (warning && own)
                found() << message;
            forward = previous();
        }
        if (forward)
            forward(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex lock;
        return lock;
    }
    static QStringList& found()
    {
        static QStringList warnings;
        return warnings;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

struct PluginWindow
{
    // Starts the plug-in simulating the model (with further arguments) and shows its main window, at
    // `size` when one is given; the error when that fails. With a serial number among the arguments
    // the plug-in selects that analyzer of the USB bus (the bench's simulated one) instead.
    QString openMainWindow(const QString& model, QMap<QString, QString> arguments = {}, QSize size = {},
                           int startTimeoutMs = 30000)
    {
        ProgramQmlWarnings::start();
        plugin = std::make_unique<ZadUdoPlugin>();
        arguments.insert(QStringLiteral("model-name"), model);
        if (!arguments.contains(QStringLiteral("serial-number")))
            arguments.insert(QStringLiteral("simulate"), QString());
        QString error;
        if (!plugin->initialize({&pool, nullptr}, arguments, &error))
            return error.isEmpty() ? QStringLiteral("the plug-in did not start") : error;
        QFuture<void> startup = plugin->startupFinished();
        if (!eventually([&] { return startup.isFinished(); }, startTimeoutMs))
            return QStringLiteral("the start-up did not finish");
        for (QObject* root : plugin->engine()->rootObjects()) {
            if ((window = qobject_cast<QQuickWindow*>(root)))
                break;
        }
        if (!window)
            return QStringLiteral("no main window");
        if (size.isValid())
            window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return QStringLiteral("the main window was not exposed");
        return {};
    }

    // Starts as openMainWindow does on the bench `bench` (a bench file's JSON), written into `folder` as
    // the file DUD_SIM_CONFIG names while the plug-in starts.
    QString openMainWindowOnBench(const QByteArray& bench, const QString& folder, const QString& model,
                                  QMap<QString, QString> arguments = {}, QSize size = {})
    {
        const QString path = folder + QStringLiteral("/bench.json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bench) != bench.size() || !file.flush())
            return QStringLiteral("the bench file %1 could not be written").arg(path);
        file.close();
        qputenv("DUD_SIM_CONFIG", path.toLocal8Bit());
        const QString error = openMainWindow(model, std::move(arguments), size);
        qunsetenv("DUD_SIM_CONFIG");
        return error;
    }

    // Ends the plug-in and delivers the deletions of its windows; a warning of the program's own
    // QML meanwhile fails the test where the fixture asks for it.
    void closeMainWindow()
    {
        if (plugin)
            plugin->applicationSettings().setWindowContentEnabled(true);
        plugin.reset();
        window = nullptr;
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const QStringList warnings = ProgramQmlWarnings::stop();
        if (failOnProgramQmlWarnings) {
            EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        }
    }

    // Whether a warning of the program's own QML while the window was open fails the test: in
    // every suite that drives the window.
    bool failOnProgramQmlWarnings = true;

    Modhost::ObjectPool pool;
    std::unique_ptr<ZadUdoPlugin> plugin;
    QQuickWindow* window = nullptr;
};

} // namespace dud::core::testing
