// Qt Quick Tests of the save/recall menu and the settings window: the views run on the core
// plug-in's own objects (application state, managers, settings, automation control,
// notification channels) with the simulated two-port analyzer, in the application's style.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/frame/applicationstate.h>
#include <dud/core/frame/argumentcheck.h>
#include <dud/core/frame/automationcontrol.h>
#include <dud/core/frame/qmlregistrations.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/stages/measurementformats.h>
#include <dud/core/traces/tracefactory.h>
#include <dud/devices/devicemanager.h>

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

using namespace dud::core;

// What the tests ask of the plug-in besides its published objects.
class TestHelper : public QObject
{
    Q_OBJECT

public:
    // The plug-in is borrowed, not owned: the helper must be gone before it is.
    explicit TestHelper(ZadUdoPlugin* plugin) : m_plugin(plugin) {}

    // Puts a file into the stored-states folder as anyone else could.
    Q_INVOKABLE bool dropStoredState(const QString& from, const QString& name) const
    {
        // Both names come without their extension: "a" and "b" copy a.sta to b.sta in the same
        // folder. QFile::copy never overwrites, so the result is false when the target already
        // exists, as when the source is missing.
        const QDir folder = m_plugin->applicationState()->stateStorageLocation();
        return QFile::copy(folder.filePath(from + ".sta"), folder.filePath(name + ".sta"));
    }
    Q_INVOKABLE void clearStoredStates() const { m_plugin->applicationState()->removeAllFromStorage(); }
    Q_INVOKABLE int channelCount() const { return m_plugin->channelController()->channels()->size(); }
    Q_INVOKABLE bool isOperationRunning() const { return m_plugin->applicationState()->isOperationRunning(); }
    // A file of the test's own folder with that text; its path.
    Q_INVOKABLE QString writeTextFile(const QString& name, const QString& text) const
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        // Truncating lets a test write the same name again with shorter text and find no rest of
        // the old one. An empty path tells the test that the file could not be opened.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(text.toUtf8());
        return path;
    }
    // A port that another program listens on.
    Q_INVOKABLE int occupyPort()
    {
        // Port 0 leaves the choice to the system. The server goes on listening after the call, so
        // a second call returns the same port, which stays taken until the helper is destroyed.
        if (!m_busy.isListening())
            m_busy.listen(QHostAddress::LocalHost, 0);
        return m_busy.serverPort();
    }

private:
    ZadUdoPlugin* m_plugin;
    QTcpServer m_busy;
    QTemporaryDir m_files;
};

// Qt Quick Test calls these slots by their names, so a renamed one is silently skipped:
// applicationAvailable once before any QML engine exists, qmlEngineAvailable for the engine of
// each QML test file, cleanupTestCase after the last of them.
class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        // Test mode comes before the folder is asked for and deleted, so that paths from
        // QStandardPaths no longer lead to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        ApplicationState::dataLocation().removeRecursively();
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded;
        // later calls have no effect. Controls that it lacks come from the fallback.
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        registerCoreQmlModules();
        registerMeasurementFormats();
        registerTraceCreators();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Built for the first engine and kept for the later ones, so state that one test file
        // leaves in the plug-in is still there in the next.
        if (!m_plugin) {
            m_plugin = std::make_unique<ZadUdoPlugin>();
            m_plugin->deviceSelector()->requestSelectVna(
                findDemoVnaInfo(*m_plugin->deviceManager(), QStringLiteral("hb6382")));
            m_helper = std::make_unique<TestHelper>(m_plugin.get());
        }
        engine->addImportPath(QStringLiteral("qrc:/resources/qml"));
        QQmlContext* context = engine->rootContext();
        // Each engine has a root context of its own, so the names are set every time, though the
        // objects behind them stay the same. The context does not take ownership of them.
        context->setContextProperty(QStringLiteral("_applicationState"), m_plugin->applicationState());
        context->setContextProperty(QStringLiteral("_channelController"), m_plugin->channelController());
        context->setContextProperty(QStringLiteral("_touchstoneManager"), m_plugin->touchstoneManager());
        context->setContextProperty(QStringLiteral("_csvManager"), m_plugin->csvManager());
        context->setContextProperty(QStringLiteral("_reportManager"), m_plugin->reportManager());
        context->setContextProperty(QStringLiteral("_automationControl"), m_plugin->automationControl());
        context->setContextProperty(QStringLiteral("_notificationCenter"), m_plugin->notificationCenter());
        context->setContextProperty(QStringLiteral("_deviceSelector"), m_plugin->deviceSelector());
        context->setContextProperty(QStringLiteral("_deviceManager"), m_plugin->deviceManager());
        context->setContextProperty(QStringLiteral("_testHelper"), m_helper.get());
    }

    void cleanupTestCase()
    {
        // The helper goes first, as it points into the plug-in. The folder is removed last, so
        // that anything the plug-in writes there while it is torn down goes too.
        m_helper.reset();
        m_plugin.reset();
        ApplicationState::dataLocation().removeRecursively();
    }

private:
    std::unique_ptr<ZadUdoPlugin> m_plugin;
    // Declared after the plug-in and therefore destroyed before it, even when cleanupTestCase did
    // not run.
    std::unique_ptr<TestHelper> m_helper;
};

QUICK_TEST_MAIN_WITH_SETUP(core_frame, Setup)

#include "quicktest_main.moc"
