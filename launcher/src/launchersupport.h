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

// Whether an OpenGL renderer name is a software rasterizer (Mesa's llvmpipe, softpipe or swrast).
bool isSoftwareRenderer(const QString& renderer);

// The renderer name of an OpenGL context on the display the windows go to; empty when there is
// no display or no OpenGL (the offscreen and minimal platforms ask for none).
QString openGLRendererName();

// Multisampling for the windows: 8 samples on a graphics processor; none on a software
// rasterizer, where every sample multiplies the work of drawing each frame of the whole window
// while the charts and grids draw smooth edges of their own.
int windowSamples(const QString& renderer);

// True when Qt would find no display to open a window on and no platform was chosen.
bool needsHeadlessPlatform();

} // namespace dud::launcher
