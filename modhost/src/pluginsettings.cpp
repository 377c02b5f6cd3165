/*
 * Builds the key of a plug-in's enable flag and reads the flag, so that controller and model
 * decide alike.
 */
#include "pluginsettings.h"

#include <modhost/pluginloader.h>

#include <QSettings>

namespace Modhost {

QString pluginSettingsKey(const QString& name)
{
    return QStringLiteral("plugin/") + name;
}

bool isPluginEnabled(const QSettings* settings, const PluginLoader& plugin)
{
    if (!settings)
        return plugin.defaultEnabled();
    return settings->value(pluginSettingsKey(plugin.name()), plugin.defaultEnabled()).toBool();
}

} // namespace Modhost
