// Qt Quick Tests of the kit library window, the kit page, the classes popup and the connectors
// library window: the views run on a real kit library over a temporary data directory, in the
// application's style.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/calkits/calkitsqml.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace dud::core;

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        registerCalkitsQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        if (!m_library) {
            m_controller = std::make_unique<ConnectorController>(&m_connectors, m_home.path(), nullptr);
            m_library = std::make_unique<CalibrationKitLibrary>(&m_connectors, m_home.path(), nullptr);
        }
        engine->addImportPath(QStringLiteral("qrc:/resources/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("_kits"), m_library.get());
        engine->rootContext()->setContextProperty(QStringLiteral("_connectors"), m_controller.get());
    }

    void cleanupTestCase()
    {
        m_library.reset();
        m_controller.reset();
    }

private:
    QTemporaryDir m_home;
    ConnectorCollection m_connectors;
    std::unique_ptr<ConnectorController> m_controller;
    std::unique_ptr<CalibrationKitLibrary> m_library;
};

QUICK_TEST_MAIN_WITH_SETUP(calkits, Setup)

#include "quicktest_main.moc"
