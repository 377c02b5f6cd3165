#pragma once

#include "framekeeper_global.h"
#include "windowstatestore.h"
#include "windowstatewatcher.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

class QSettings;

namespace dud::windows {

using PropertiesProvider = std::function<QVariantMap()>;

struct WindowData
{
    QPointer<QQuickWindow> window;
    QPointer<QQmlComponent> component;
    // A window declared by its file is compiled when it is first shown, not while the program starts.
    QString uri;
    PropertiesProvider propertiesProvider;
    std::unique_ptr<WindowStateWatcher> watcher;
    bool made = false; // the window was made from the component here, and belongs to the registry
};

struct QStringHash
{
    size_t operator()(const QString& s) const noexcept { return qHash(s); }
};

// The application's top-level windows, registered once under an identifier and shown by it. The
// registrations belong to the QML engine set with setEngine and are forgotten when it is destroyed.
// A window made from a registered component belongs to the registry: releaseWindows deletes it.
class FRAMEKEEPER_EXPORT Framekeeper : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Framekeeper)
    QML_SINGLETON
    // The identifiers with a window or component, so that a view offers only what can be shown.
    Q_PROPERTY(QStringList registeredWindows READ registeredWindows NOTIFY registeredWindowsChanged)
public:
    enum class Visibility { Normal = 0, Hidden = 1 };
    Q_ENUM(Visibility)

    static inline const QString MainWindowId = QStringLiteral("__dud_main_window__");

    static Framekeeper& instance();
    static Framekeeper* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    void setEngine(QQmlEngine* engine);

    bool registerWindow(const QString& windowId, QQuickWindow* window);
    bool registerMainWindow(QQuickWindow* window);
    bool registerWindowComponent(const QString& windowId, QQmlComponent* component,
                                 PropertiesProvider propertiesProvider);
    bool registerWindowComponent(const QString& windowId, const QString& uri, PropertiesProvider propertiesProvider);

    Q_INVOKABLE void show(const QString& windowId, const QVariantMap& args = {});
    QStringList registeredWindows() const;
    void setupWindows();
    void setAllWindowsVisibility(Visibility visibility);
    Visibility visibility() const { return m_visibility; }

    // Hides the windows made from registered components that are still shown, deletes them and
    // forgets every registration. The engine's owner calls it before the engine goes, while
    // everything the windows bind to lives.
    void releaseWindows();

    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void registeredWindowsChanged();

private slots:
    void closeOtherWindows();
    void forgetWindows();

private:
    Framekeeper() = default;

    QQuickWindow* mainWindow() const;
    bool incubateInstance(WindowData& entry);
    // Adds the entry of a window made from a component, or from the file `uri` when there is none yet.
    bool addComponentEntry(const QString& windowId, QQmlComponent* component, const QString& uri,
                           PropertiesProvider propertiesProvider);
    // Compiles the component of an entry declared by its file; false when it fails.
    bool compileComponent(WindowData& entry);
    static void applyWindowArguments(QQuickWindow* window, const QVariantMap& args);
    void makeWindowVisible(const QString& windowId, QQuickWindow* window);
    void rememberAttemptToShow(const QString& windowId);
    void applyGenericVisibility(const QString& windowId);
    void setupWindowStateWatcher(const QString& windowId, WindowData& entry);

    QPointer<QQmlEngine> m_engine;
    std::unordered_map<QString, WindowData, QStringHash> m_windows;
    WindowStateStore m_states;
    Visibility m_visibility = Visibility::Normal;
    std::set<QString> m_pendingShows;
};

} // namespace dud::windows
