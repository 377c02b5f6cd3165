#include "framekeeper.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlFile>
#include <QThread>

#include <vector>

namespace dud::windows {

Framekeeper& Framekeeper::instance()
{
    static Framekeeper* keeper = new Framekeeper; // lives until process exit
    return *keeper;
}

Framekeeper* Framekeeper::create(QQmlEngine* qmlEngine, QJSEngine* /*jsEngine*/)
{
    Framekeeper& keeper = instance();
    if (!qmlEngine || qmlEngine != keeper.m_engine || qmlEngine->thread() != keeper.thread())
        return nullptr;
    QJSEngine::setObjectOwnership(&keeper, QJSEngine::CppOwnership);
    return &keeper;
}

void Framekeeper::setEngine(QQmlEngine* engine)
{
    if (m_engine == engine)
        return;
    if (m_engine)
        disconnect(m_engine, &QObject::destroyed, this, nullptr);
    m_engine = engine;
    if (engine)
        connect(engine, &QObject::destroyed, this, &Framekeeper::forgetWindows);
}

void Framekeeper::forgetWindows()
{
    // The windows and components went with their engine; an engine loaded later in the same
    // process (a plug-in started again) registers its own under the same identifiers.
    m_windows.clear();
    m_pendingShows.clear();
    emit registeredWindowsChanged();
}

QStringList Framekeeper::registeredWindows() const
{
    QStringList ids;
    for (const auto& [id, entry] : m_windows) {
        if (id != MainWindowId)
            ids << id;
    }
    ids.sort();
    return ids;
}

void Framekeeper::releaseWindows()
{
    std::vector<QPointer<QQuickWindow>> made;
    for (auto& [id, entry] : m_windows) {
        if (entry.made && entry.window)
            made.push_back(entry.window);
    }
    // A window still shown is hidden first, while it is whole: its state is captured and its
    // handlers of the change run on a window, not on one half destroyed (a window hides itself in
    // the last part of its destruction, when its content and its own type are gone). One window's
    // handlers or deletion may take another with it, which the guarded pointers see.
    for (QPointer<QQuickWindow>& window : made) {
        if (window && window->isVisible())
            window->hide();
    }
    for (QPointer<QQuickWindow>& window : made)
        delete window.data();
    forgetWindows();
}

bool Framekeeper::registerWindow(const QString& windowId, QQuickWindow* window)
{
    if (!window) {
        qWarning() << "Cannot register null window for id:" << windowId;
        return false;
    }
    if (m_windows.contains(windowId)) {
        qWarning() << "Window with id" << windowId << "is already registered.";
        return false;
    }
    WindowData& entry = m_windows[windowId];
    entry.window = window;
    emit registeredWindowsChanged();
    return true;
}

bool Framekeeper::registerMainWindow(QQuickWindow* window)
{
    if (!registerWindow(MainWindowId, window))
        return false;
    setupWindowStateWatcher(MainWindowId, m_windows[MainWindowId]);
    // The closing signal's argument type is private to Qt Quick: connect by signature.
    connect(window, SIGNAL(closing(QQuickCloseEvent*)), this, SLOT(closeOtherWindows()));
    return true;
}

void Framekeeper::closeOtherWindows()
{
    for (auto& [id, entry] : m_windows) {
        if (id != MainWindowId && entry.window)
            entry.window->close();
    }
}

bool Framekeeper::registerWindowComponent(const QString& windowId, QQmlComponent* component,
                                          PropertiesProvider propertiesProvider)
{
    if (!component) {
        qWarning() << "Cannot register null component for id:" << windowId;
        return false;
    }
    return addComponentEntry(windowId, component, QString(), std::move(propertiesProvider));
}

bool Framekeeper::addComponentEntry(const QString& windowId, QQmlComponent* component, const QString& uri,
                                    PropertiesProvider propertiesProvider)
{
    if (m_windows.contains(windowId)) {
        qWarning() << "Window with id" << windowId << "is already registered.";
        return false;
    }
    WindowData& entry = m_windows[windowId];
    entry.component = component;
    entry.uri = uri;
    entry.propertiesProvider = std::move(propertiesProvider);
    emit registeredWindowsChanged();
    return true;
}

bool Framekeeper::registerWindowComponent(const QString& windowId, const QString& uri,
                                          PropertiesProvider propertiesProvider)
{
    if (uri.isEmpty()) {
        qWarning() << "Cannot register empty component uri for id:" << windowId;
        return false;
    }
    if (!m_engine) {
        qWarning() << "Cannot register window component by URI without a valid QML engine for id:"
                   << windowId;
        return false;
    }
    // A window the user has not opened costs the start nothing: its file is compiled when it is first
    // shown. Only a missing local or resource file is found at once, the way compiling it would; its
    // URL is the one the component takes: ":/..." a resource, an absolute path a file.
    const QUrl url = uri.startsWith(u':')        ? QUrl(QStringLiteral("qrc") + uri)
                     : QDir::isAbsolutePath(uri) ? QUrl::fromLocalFile(uri)
                                                 : m_engine->baseUrl().resolved(QUrl(uri));
    const QString path = QQmlFile::urlToLocalFileOrQrc(url);
    if (!path.isEmpty() && !QFileInfo(path).isFile()) {
        auto* component = new QQmlComponent(m_engine, uri, m_engine);
        qWarning() << "WindowEntry: Failed to create component from uri:" << uri
                   << "Errors:" << component->errors();
        return false;
    }
    return addComponentEntry(windowId, nullptr, uri, std::move(propertiesProvider));
}

bool Framekeeper::compileComponent(WindowData& entry)
{
    if (entry.component)
        return true;
    if (entry.uri.isEmpty() || !m_engine)
        return false;
    // The component belongs to the engine it is compiled in and goes with it.
    auto* component = new QQmlComponent(m_engine, entry.uri, m_engine);
    if (component->isError()) {
        qWarning() << "WindowEntry: Failed to create component from uri:" << entry.uri
                   << "Errors:" << component->errors();
        delete component;
        entry.uri.clear();
        return false;
    }
    entry.component = component;
    return true;
}

void Framekeeper::show(const QString& windowId, const QVariantMap& args)
{
    const auto it = m_windows.find(windowId);
    if (it == m_windows.end()) {
        qWarning() << "Window with id" << windowId << "is not registered.";
        return;
    }
    WindowData& entry = it->second;
    if (!entry.window && !incubateInstance(entry)) {
        qWarning() << "Failed to create window instance from component for id:" << windowId;
        return;
    }
    if (!entry.watcher)
        setupWindowStateWatcher(windowId, entry);
    QQuickWindow* window = entry.window;
    applyWindowArguments(window, args);
    if (m_visibility == Visibility::Hidden) {
        rememberAttemptToShow(windowId);
        return;
    }
    makeWindowVisible(windowId, window);
}

void Framekeeper::setupWindows()
{
    if (m_windows.contains(MainWindowId))
        show(MainWindowId, {});
}

void Framekeeper::setAllWindowsVisibility(Visibility visibility)
{
    if (visibility == m_visibility)
        return;
    m_visibility = visibility;
    QStringList ids;
    for (const auto& [id, entry] : m_windows) {
        if (entry.window)
            ids.append(id);
    }
    for (const QString& id : ids)
        applyGenericVisibility(id);
    if (m_visibility == Visibility::Normal) {
        // Windows destroyed while hidden mode lasted are not shown when they are created again.
        std::erase_if(m_pendingShows, [this](const QString& id) {
            const auto it = m_windows.find(id);
            return it == m_windows.end() || !it->second.window;
        });
    }
}

void Framekeeper::save(QSettings& settings) const
{
    m_states.save(settings);
}

void Framekeeper::recall(QSettings& settings)
{
    m_states.recall(settings);
}

QQuickWindow* Framekeeper::mainWindow() const
{
    const auto it = m_windows.find(MainWindowId);
    return it == m_windows.end() ? nullptr : it->second.window.data();
}

bool Framekeeper::incubateInstance(WindowData& entry)
{
    if (!compileComponent(entry))
        return false;
    QVariantMap properties;
    if (entry.propertiesProvider) {
        // A provider belongs to the caller; whatever it throws must not reach the event loop.
        try {
            properties = entry.propertiesProvider();
        } catch (const std::exception& e) {
            qWarning() << "Window properties provider failed:" << e.what();
        } catch (...) {
            qWarning() << "Window properties provider failed";
        }
    }
    QQmlContext* context = QQmlEngine::contextForObject(mainWindow());
    QObject* object = entry.component->createWithInitialProperties(properties, context);
    if (entry.component->isError()) {
        delete object;
        return false;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        entry.window = window;
        entry.made = true;
        return true;
    }
    // Not a window: the object is dropped and the component can no longer be incubated.
    delete object;
    entry.component->deleteLater();
    entry.component = nullptr;
    entry.uri.clear();
    return false;
}

void Framekeeper::applyWindowArguments(QQuickWindow* window, const QVariantMap& args)
{
    for (auto it = args.cbegin(); it != args.cend(); ++it)
        window->setProperty(it.key().toUtf8().constData(), it.value());
}

void Framekeeper::makeWindowVisible(const QString& windowId, QQuickWindow* window)
{
    if (window->isVisible()) {
        if (window->visibility() == QWindow::Minimized)
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        window->raise();
        window->requestActivate();
        return;
    }
    window->show();
    if (m_states.contains(windowId))
        m_states.restore(windowId, *window);
}

void Framekeeper::rememberAttemptToShow(const QString& windowId)
{
    m_pendingShows.insert(windowId);
}

void Framekeeper::applyGenericVisibility(const QString& windowId)
{
    const auto it = m_windows.find(windowId);
    if (it == m_windows.end() || !it->second.window)
        return;
    QQuickWindow* window = it->second.window;
    if (m_visibility == Visibility::Hidden) {
        if (window->isVisible()) {
            window->hide();
            m_pendingShows.insert(windowId);
        }
        return;
    }
    if (m_pendingShows.erase(windowId) > 0)
        makeWindowVisible(windowId, window);
}

void Framekeeper::setupWindowStateWatcher(const QString& windowId, WindowData& entry)
{
    // The watcher hands over the window itself: reading the entry's guarded QQuickWindow pointer
    // while the window is being destroyed (it hides itself then) would read an object that is no
    // longer a QQuickWindow.
    entry.watcher = std::make_unique<WindowStateWatcher>(entry.window, [this, windowId](QWindow& window) {
        if (!window.isVisible())
            m_states.capture(windowId, window);
    });
}

} // namespace dud::windows
