// The program's entry: application identity, command line, settings file, environment for the
// QML engine, and the plug-in host that starts and stops everything else.
#include "launchersupport.h"
#include "servicecontrolregistration.h"
#include "terminationsignal.h"

#include <dud/utils/apprestarter.h>
#include <dud/utils/guardedapplication.h>

#include <faultcatch/faultcatch.h>
#include <modhost/iplugin.h>
#include <modhost/plugincontroller.h>
#include <modhost/startuplog.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QSurfaceFormat>


#include <clocale>
#include <csignal>

int main(int argc, char* argv[])
{
    // A file that reaches the size limit of the process fails its write (as on a full disk) and
    // the save says so; the signal would end the program with the user's work unsaved. From the
    // first line on: the graphics library writes its shader cache while the display is opened.
    std::signal(SIGXFSZ, SIG_IGN);

    const QString version = QStringLiteral("2.1.1");

    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSamples(8);
    QSurfaceFormat::setDefaultFormat(format);

    // Without any display Qt would abort before even --help could answer.
    if (dud::launcher::needsHeadlessPlatform())
        qputenv("QT_QPA_PLATFORM", "offscreen");

    dud::utils::GuardedApplication application(argc, argv);
    qCInfo(Modhost::lcStartup) << "application made";
    // Known only once there is a display: a software rasterizer draws without multisampling.
    if (const QString renderer = dud::launcher::openGLRendererName(); !renderer.isEmpty()) {
        format.setSamples(dud::launcher::windowSamples(renderer));
        QSurfaceFormat::setDefaultFormat(format);
    }
    // Qt adopts the user's locale for the C library; numbers in files and replies must not.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("zadudo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("OXA VNA"));
    QCoreApplication::setApplicationVersion(version);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmorrow Instruments"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("velmorrow.com"));

    QCommandLineParser parser;
    Modhost::PluginController controller;
    controller.setPluginIID(QStringLiteral(MODHOST_PLUGIN_IID));

    const QDir pluginDir(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                         QStringLiteral("plugins"));

    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help message."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();

    // Two plug-ins declaring one name: the parser keeps the first; only kept options count.
    QList<QCommandLineOption> pluginOptions;
    for (const QCommandLineOption& option : controller.pluginsOptions(pluginDir)) {
        if (parser.addOption(option))
            pluginOptions.append(option);
    }

    parser.process(application);
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        return 0;

    const QMap<QString, QString> arguments = dud::launcher::pluginArguments(parser, pluginOptions);
    controller.setArguments(arguments);

    const Faultcatch faultcatch;
    // SIGTERM quits like the main window's close: the default state is saved, everything is
    // torn down, and the program exits with 0.
    const dud::launcher::TerminationSignal termination;
    QSettings settings(
        QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                 QStringLiteral("/settings")),
        QSettings::IniFormat);

    qputenv("QML_DISABLE_DISK_CACHE", "1");
    // The JavaScript engine compiles a function to machine code only once it has run this often:
    // the bindings evaluated a few times while the windows load would cost the start more to compile
    // than they ever run. A value given from outside stays.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD"))
        qputenv("QV4_JIT_CALL_THRESHOLD", "200");
    qputenv("QT_SCALE_FACTOR", dud::launcher::scaleFactorText(settings).toUtf8());

    controller.setSettings(&settings);

    dud::utils::AppRestarter::initialize(application);
    // Before the plug-ins make their device manager.
    dud::launcher::registerServiceControls();

    qCInfo(Modhost::lcStartup) << "loading the plug-ins";
    if (!controller.loadPlugins(pluginDir)) {
        controller.shutdown();
        dud::launcher::showFatalMessage(controller.errorString());
        return 1;
    }

    QObject::connect(&application, &QCoreApplication::aboutToQuit, &controller,
                     &Modhost::PluginController::shutdown, Qt::DirectConnection);
    return dud::utils::AppRestarter::exec();
}
