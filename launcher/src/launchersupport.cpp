#include "launchersupport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSettings>

#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace dud::launcher {

namespace {

constexpr double kMaxScaleFactor = 8.0;

bool isHeadless()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform.startsWith(QLatin1String("minimal"));
}

} // namespace

void showFatalMessage(const QString& text)
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !isHeadless()) {
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                              QMessageBox::NoButton);
        return;
    }
    qCritical("%s", text.toLocal8Bit().constData());
}

QString scaleFactorText(const QSettings& settings)
{
    const QVariant stored = settings.value(QStringLiteral("scaling"), 1.0);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0 || value > kMaxScaleFactor) {
        qWarning("The setting \"scaling\" holds \"%s\", which is not a scale factor; using 1.",
                 qPrintable(stored.toString()));
        return QStringLiteral("1");
    }
    return QString::number(value, 'g', 6);
}

QMap<QString, QString> pluginArguments(const QCommandLineParser& parser,
                                       const QList<QCommandLineOption>& pluginOptions)
{
    QMap<QString, QString> arguments;
    for (const QCommandLineOption& option : pluginOptions) {
        const QString name = option.names().value(0);
        if (name.isEmpty() || !parser.isSet(name))
            continue;
        if (option.valueName().isEmpty()) {
            arguments.insert(name, QString());
            continue;
        }
        // A given but empty value ("--serial-number=") must not read as a flag.
        QString value = parser.value(name);
        if (value.isNull())
            value = QStringLiteral("");
        arguments.insert(name, value);
    }
    return arguments;
}

bool isSoftwareRenderer(const QString& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString openGLRendererName()
{
    if (isHeadless() || !QGuiApplication::instance())
        return {};
    QOpenGLContext context;
    {
#if defined(__SANITIZE_ADDRESS__)
        // The first context of the process sets up the OpenGL driver, which keeps a little of
        // what it makes for the whole run (Mesa's software rasterizer: two 56-byte blocks that
        // point at each other, made once and never freed). The leak check of the instrumented
        // build, unwinding fast, cannot name the driver that made them, so it is told here. Only
        // this call is exempt; the context and everything after it are checked.
        const __lsan::ScopedDisabler driverSetUp;
#endif
        if (!context.create())
            return {};
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromUtf8(name) : QString();
    context.doneCurrent();
    return renderer;
}

int windowSamples(const QString& renderer)
{
    return isSoftwareRenderer(renderer) ? 0 : 8;
}

bool needsHeadlessPlatform()
{
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace dud::launcher
