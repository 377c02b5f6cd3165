// One main for every GoogleTest program: a Qt application object exists for the whole run,
// so objects with signals, timers, event loops and QML engines behave as in the program.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace {

// Mesa unloads its OpenGL driver when Qt closes the X display at exit, and the driver's
// libraries (its LLVM among them) take their static data along: what that data pointed to
// then reads as leaked to the leak check, which runs after. Kept loaded, the drivers leave
// the check to see the process as it is.
void keepOpenGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        QDir().mkpath(QString::fromLocal8Bit(runtime));
    QApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("Velmorrow Instruments"));
    // One data location per test program: programs that run side by side keep their files apart.
    app.setApplicationName(QStringLiteral("zadudo-tests-") +
                           QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    keepOpenGLDriversLoaded();
#endif
    return result;
}
