/*
 * Gives read access to a plug-in record through a handle that shares it. Copies look at the same
 * PluginData and see each change at once, and the library is unloaded when the last holder goes. A
 * handle without a record answers with neutral values.
 */
#include <modhost/iplugin.h>
#include <modhost/pluginloader.h>

#include "plugindata.h"

#include <QCoreApplication>

namespace Modhost {

PluginLoader::PluginLoader(std::shared_ptr<PluginData> data) : m_data(std::move(data)) {}

QString PluginLoader::fileName() const
{
    return m_data ? m_data->loader.fileName() : QString();
}
PluginState PluginLoader::state() const
{
    return m_data ? m_data->state : PluginState::Found;
}
QString PluginLoader::name() const
{
    return m_data ? m_data->name : QString();
}
QString PluginLoader::category() const
{
    return m_data ? m_data->category : QString();
}
QStringList PluginLoader::dependencies() const
{
    return m_data ? m_data->dependencies : QStringList();
}
QString PluginLoader::description() const
{
    return m_data ? m_data->description : QString();
}
bool PluginLoader::defaultEnabled() const
{
    return m_data && m_data->defaultEnabled;
}

QList<PluginArgument> PluginLoader::arguments() const
{
    return m_data ? m_data->arguments : QList<PluginArgument>();
}

QString PluginLoader::errorString() const
{
    return m_data ? m_data->errorString
                  : QCoreApplication::translate("Modhost::PluginController", "Unknown error");
}

IPlugin* PluginLoader::instance() const
{
    // The state is checked first because QPluginLoader::instance would load the library by itself
    // if it were not loaded.
    if (!m_data || !(m_data->state == PluginState::Loaded || m_data->state == PluginState::Running))
        return nullptr;
    return qobject_cast<IPlugin*>(m_data->loader.instance());
}

bool PluginLoader::dependsOn(const PluginLoader& other) const
{
    // Compares names and looks at direct dependencies only.
    return m_data && other.m_data && m_data->dependencies.contains(other.m_data->name);
}

} // namespace Modhost
