// Where a plug-in's enable flag lives in the settings.
#pragma once

#include <QString>

class QSettings;

namespace Modhost {

class PluginLoader;

// The settings key of a plug-in's enable flag: "plugin/" + name.
QString pluginSettingsKey(const QString& name);
// The stored flag, or the plug-in's "Default" when nothing is stored or there are no settings.
bool isPluginEnabled(const QSettings* settings, const PluginLoader& plugin);

} // namespace Modhost
