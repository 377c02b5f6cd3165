// One main for every GoogleTest program: a Qt application object exists for the whole run,
// so objects with signals, timers, event loops and QML engines behave as in the program.
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        QDir().mkpath(QString::fromLocal8Bit(runtime));
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Velmorrow Instruments"));
    app.setApplicationName(QStringLiteral("zadudo-tests"));
    return RUN_ALL_TESTS();
}
