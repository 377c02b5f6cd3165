// Runs the Qt Quick Tests of this folder with the application's style selected.
#include <dud/controls/skinsetplugin.h>

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public slots:
    // Quick Test calls this slot by name before it creates a QML engine; the style has to be
    // chosen before any QML that imports Qt Quick Controls is loaded.
    void applicationAvailable()
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // Without DUD_BINARY_DIR in the environment the path becomes plain "/qml".
        engine->addImportPath(QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + QStringLiteral("/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(core_qml_tests, Setup)

#include "main.moc"
