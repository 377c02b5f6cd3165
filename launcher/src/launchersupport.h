// The launcher's small helpers: the fatal message, the scale factor and the arguments map.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QMap>
#include <QString>

class QCommandLineParser;
class QSettings;

namespace dud::launcher {

// A modal critical box titled with the application name; on a machine without a display
// (offscreen or minimal platform) or before the application exists, the critical log instead.
void showFatalMessage(const QString& text);

// The text for QT_SCALE_FACTOR from the setting "scaling" (default 1): "1", "1.25", ...
// A value that is not a number in (0, 8] falls back to "1" with a warning.
QString scaleFactorText(const QSettings& settings);

// One entry per plug-in option given on the command line: its value, or a null string for a
// flag option. Options not given have no entry.
QMap<QString, QString> pluginArguments(const QCommandLineParser& parser,
                                       const QList<QCommandLineOption>& pluginOptions);

// True when Qt would find no display to open a window on and no platform was chosen.
bool needsHeadlessPlatform();

} // namespace dud::launcher
