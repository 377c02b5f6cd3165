#include <modhost/objectpool.h>
#include <modhost/plugincontroller.h>
#include <modhost/pluginscaterogies.h>
#include <modhost/pluginsmodel.h>

#include "modhostlog.h"

#include <QSettings>

namespace Modhost {

PluginController::PluginController() : m_pool(new ObjectPool(this)) {}

PluginController::~PluginController()
{
    shutdown();
    delete std::exchange(m_pluginsModel, nullptr);
}

void PluginController::setPluginIID(const QString& iid)
{
    m_iid = iid;
}
QString PluginController::pluginIID() const
{
    return m_iid;
}
void PluginController::setSettings(QSettings* settings)
{
    m_settings = settings;
}
QSettings* PluginController::settings() const
{
    return m_settings;
}
void PluginController::setArguments(const QMap<QString, QString>& arguments)
{
    m_arguments = arguments;
}
ObjectPool* PluginController::pool() const
{
    return m_pool;
}
QAbstractItemModel* PluginController::pluginsModel() const
{
    return m_pluginsModel;
}

QString PluginController::errorString() const
{
    return m_errorString.isEmpty() ? tr("Unknown error") : m_errorString;
}

QMultiMap<QString, PluginLoader> PluginController::scanPlugins(const QDir& dir) const
{
    QMultiMap<QString, PluginLoader> plugins;
    // Linux form of the plug-in file pattern (shared libraries end in ".so").
    const QStringList nameFilters(QStringLiteral("*.so"));
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        auto data = std::make_shared<PluginData>(file.absoluteFilePath());
        if (!data->readMetaData(m_iid)) {
            qCDebug(lcModhost).noquote() << "Skipping" << file.absoluteFilePath() << data->errorString;
            continue;
        }
        // QMultiMap puts a new entry before the ones of the same key: newest first.
        const QString category = data->category;
        plugins.insert(category, PluginLoader(std::move(data)));
    }
    return plugins;
}

QList<QCommandLineOption> PluginController::pluginsOptions(const QDir& dir) const
{
    QList<QCommandLineOption> options;
    const QMultiMap<QString, PluginLoader> plugins = scanPlugins(dir);
    for (const PluginLoader& plugin : plugins) {
        for (const PluginArgument& argument : plugin.arguments())
            options.append(QCommandLineOption(QStringList{argument.name}, argument.description,
                                              argument.parameter, QString()));
    }
    return options;
}

bool PluginController::isEnabled(const PluginLoader& plugin) const
{
    if (!m_settings)
        return plugin.defaultEnabled();
    return m_settings->value(QStringLiteral("plugin/") + plugin.name(), plugin.defaultEnabled()).toBool();
}

void PluginController::sortByDependencies(QList<PluginLoader>& plugins)
{
    for (qsizetype position = 0; position < plugins.size(); ++position) {
        QStringList placed;
        for (qsizetype i = 0; i < position; ++i)
            placed.append(plugins.at(i).name());

        qsizetype found = -1;
        for (qsizetype candidate = position; candidate < plugins.size(); ++candidate) {
            const QStringList dependencies = plugins.at(candidate).dependencies();
            const bool met = std::all_of(dependencies.cbegin(), dependencies.cend(),
                                         [&](const QString& name) { return placed.contains(name); });
            if (met) {
                found = candidate;
                break;
            }
        }
        if (found < 0) {
            // Missing or circular dependencies: the rest cannot start.
            for (qsizetype i = position; i < plugins.size(); ++i)
                qCDebug(lcModhost).noquote()
                    << "Not loading" << plugins.at(i).name() << "(dependencies not met)";
            plugins.erase(plugins.begin() + position, plugins.end());
            return;
        }
        plugins.swapItemsAt(position, found);
    }
}

bool PluginController::load(const PluginLoader& plugin, const PluginContext& context)
{
    return plugin.data()->load(context, m_arguments);
}

bool PluginController::loadPlugins(const QDir& dir)
{
    const QMultiMap<QString, PluginLoader> plugins = scanPlugins(dir);

    const QList<PluginLoader> corePlugins = plugins.values(PluginsCaterogies::corePluginCategoryKey());
    if (corePlugins.isEmpty()) {
        m_errorString = tr("The Core plugin is not found");
        return false;
    }
    const auto enabledCore = std::find_if(corePlugins.cbegin(), corePlugins.cend(),
                                          [this](const PluginLoader& p) { return isEnabled(p); });
    const PluginLoader core = enabledCore != corePlugins.cend() ? *enabledCore : corePlugins.first();

    QList<PluginLoader> loadList{core};
    for (const PluginLoader& extension : plugins.values(PluginsCaterogies::extensionPluginCategoryKey())) {
        if (isEnabled(extension))
            loadList.append(extension);
    }
    sortByDependencies(loadList);
    for (const PluginLoader& plugin : std::as_const(loadList))
        plugin.data()->state = PluginState::Resolved;

    delete std::exchange(m_pluginsModel, new PluginsModel(plugins, m_settings));
    const PluginContext context{m_pool, m_pluginsModel};

    for (const PluginLoader& plugin : std::as_const(loadList)) {
        if (!load(plugin, context)) {
            m_errorString = plugin.errorString();
            return false;
        }
        m_loaded.append(plugin);
    }
    return true;
}

void PluginController::shutdown()
{
    for (auto it = m_loaded.crbegin(); it != m_loaded.crend(); ++it)
        it->data()->unload();
    m_loaded.clear();
    delete std::exchange(m_pluginsModel, nullptr);
}

} // namespace Modhost
