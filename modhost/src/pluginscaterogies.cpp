/*
 * Provides the texts that a plug-in's metadata category is compared with, and one shared instance,
 * created on first use, for calls that need an object.
 */
#include <modhost/pluginscaterogies.h>

namespace Modhost {

PluginsCaterogies::PluginsCaterogies() = default;
PluginsCaterogies::~PluginsCaterogies() = default;

PluginsCaterogies* PluginsCaterogies::instance()
{
    static PluginsCaterogies categories;
    return &categories;
}

QString PluginsCaterogies::corePluginCategoryKey()
{
    return QStringLiteral("Core");
}

QString PluginsCaterogies::extensionPluginCategoryKey()
{
    return QStringLiteral("Extension");
}

} // namespace Modhost

#include <modhost/moc_pluginscaterogies.cpp>
