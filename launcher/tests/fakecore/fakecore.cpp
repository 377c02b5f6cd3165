// A core plug-in that reports what the launcher gave it on stdout, then ends the event loop
// with exit code 3. With "--state refuse" it refuses to start instead, with "--state crash" it
// crashes.
#include <modhost/iplugin.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSurfaceFormat>
#include <QTimer>

#include <csignal>
#include <cstdio>

// The class is declared in a source file, so its moc output has to be included at the end of this
// file.
class FakeCorePlugin final : public Modhost::IPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MODHOST_PLUGIN_IID FILE "fakecore.json")

public:
    // Shows on stdout whether the plug-in object was destroyed in order.
    ~FakeCorePlugin() override { report("stopped"); }

    bool initialize(const Modhost::PluginContext& context, const QMap<QString, QString>& arguments,
                    QString* errorString) override
    {
        // A null value marks a flag, while an empty one prints as "arg name=". The map is sorted
        // by key, so the order on the command line does not matter.
        for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
            if (it.value().isNull())
                report(QStringLiteral("arg %1 (flag)").arg(it.key()));
            else
                report(QStringLiteral("arg %1=%2").arg(it.key(), it.value()));
        }
        report("env QT_SCALE_FACTOR=" + qEnvironmentVariable("QT_SCALE_FACTOR"));
        report("env QML_DISABLE_DISK_CACHE=" + qEnvironmentVariable("QML_DISABLE_DISK_CACHE"));
        report("env QV4_JIT_CALL_THRESHOLD=" + qEnvironmentVariable("QV4_JIT_CALL_THRESHOLD"));
        report("app " + QCoreApplication::applicationName() + '|' +
               QGuiApplication::applicationDisplayName() + '|' + QCoreApplication::applicationVersion() +
               '|' + QCoreApplication::organizationName());
        report(QStringLiteral("samples %1").arg(QSurfaceFormat::defaultFormat().samples()));
        // -1 means that there is no model, as opposed to a model with 0 rows.
        report(QStringLiteral("model rows %1")
                   .arg(context.pluginsModel ? context.pluginsModel->rowCount() : -1));
        report(QStringLiteral("pool %1").arg(context.pool ? "yes" : "no"));
        char decimal[16];
        // snprintf follows LC_NUMERIC: "1.5" shows the "C" locale, "1,5" one with a decimal comma.
        std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
        report(QStringLiteral("decimal ") + QString::fromLatin1(decimal));

        // Checked after the reports, so they are printed even when the plug-in crashes or refuses.
        if (arguments.value(QStringLiteral("state")) == QLatin1String("crash"))
            std::raise(SIGSEGV);
        if (arguments.value(QStringLiteral("state")) == QLatin1String("refuse")) {
            *errorString = QStringLiteral("asked to refuse");
            return false;
        }
        // The launcher enters the event loop only after loading the plug-ins, and exit() has no
        // effect before that. The zero timer delays the call until the loop runs.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
        return true;
    }

private:
    static void report(const QString& line)
    {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        // Output to a pipe is buffered, and a crash would lose lines that were not flushed.
        std::fflush(stdout);
    }
};

#include "fakecore.moc"
