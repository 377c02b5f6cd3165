/*
 * Finds plug-in files in a directory, picks one core plug-in and the enabled extensions, orders
 * them so that dependencies come first, and loads them one after another. The scan yields handles
 * that share their records with the plug-ins model, so a state or error written while sorting or
 * loading shows there too. Identifier, settings and arguments are read during the load and must be
 * set before it. The first plug-in that fails ends the loading; those already running stay up
 * until shutdown, which unloads them in reverse order.
 */
#include <modhost/objectpool.h>
#include <modhost/plugincontroller.h>
#include <modhost/pluginscaterogies.h>
#include <modhost/pluginsmodel.h>

#include "modhostlog.h"
#include "plugindata.h"
#include "pluginsettings.h"

#include <QSettings>

namespace Modhost {

namespace {

// The first dependency of a plug-in that is not among the placed ones.
QString firstUnmet(const PluginLoader& plugin, const QStringList& placed)
{
    const QStringList dependencies = plugin.dependencies();
    const auto it = std::find_if(dependencies.cbegin(), dependencies.cend(),
                                 [&](const QString& name) { return !placed.contains(name); });
    // An empty string means that all dependencies are placed.
    return it != dependencies.cend() ? *it : QString();
}

// The result points into the given list and holds only while that list is unchanged; null means
// that no plug-in has the name.
const PluginLoader* findByName(const QList<PluginLoader>& plugins, const QString& name)
{
    const auto it = std::find_if(plugins.cbegin(), plugins.cend(),
                                 [&](const PluginLoader& p) { return p.name() == name; });
    return it != plugins.cend() ? &*it : nullptr;
}

// Why a plug-in that could not be placed is left out. Following the first unmet dependency
// from plug-in to plug-in ends either at one whose dependency is not in the load list (missing
// or disabled) or back at a plug-in already on the path (a cycle).
QString unmetDependencyError(const PluginLoader& plugin, const QList<PluginLoader>& left,
                             const QStringList& placed)
{
    QList<PluginLoader> path{plugin};
    // The loop ends because each round either returns or adds a plug-in of the finite list that is
    // not on the path yet.
    for (;;) {
        const QString dependency = firstUnmet(path.last(), placed);
        const PluginLoader* next = findByName(left, dependency);
        if (!next) {
            // A path of one means that the plug-in's own dependency is absent. On a longer path
            // the gap lies further down, so the message names the direct dependency:
            // ExtNeedsNeedsOff needs ExtNeedsOff, which needs the disabled ExtOff, and the text
            // names ExtNeedsOff.
            if (path.size() == 1)
                return PluginController::tr("Could not resolve dependency \"%1\": it is missing or disabled")
                    .arg(dependency);
            return PluginController::tr("The dependency \"%1\" cannot be loaded").arg(path.at(1).name());
        }
        // Back at the start, so the plug-in is itself part of the cycle. For ExtCycleA and
        // ExtCycleB the path holds both names, and the last link closes with the starting name
        // because no path entry follows it.
        if (*next == plugin) {
            QStringList links;
            for (qsizetype i = 0; i < path.size(); ++i)
                links.append(
                    PluginController::tr("%1 depends on %2")
                        .arg(path.at(i).name(), i + 1 < path.size() ? path.at(i + 1).name() : plugin.name()));
            return PluginController::tr("Circular dependency detected: %1")
                .arg(links.join(QStringLiteral(", ")));
        }
        // The walk met a cycle that the starting plug-in only leads into, so its direct dependency
        // is named instead of the links.
        if (path.contains(*next))
            return PluginController::tr("The dependency \"%1\" cannot be loaded").arg(path.at(1).name());
        path.append(*next);
    }
}

} // namespace

// As a child of the controller the pool is deleted by QObject after the destructor body, when
// shutdown has already unloaded the plug-ins.
PluginController::PluginController() : m_pool(new ObjectPool(this)) {}

PluginController::~PluginController()
{
    shutdown();
    delete std::exchange(m_pluginsModel, nullptr);
}

// The scan skips files with another identifier, so this must be set before scanning or loading.
void PluginController::setPluginIID(const QString& iid)
{
    m_iid = iid;
}
QString PluginController::pluginIID() const
{
    return m_iid;
}
// The settings stay the caller's property. With null, each plug-in's own default decides whether
// it is enabled.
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
// Null until a load finds a core plug-in, and again after shutdown. Each such load replaces the
// model, so a kept pointer goes stale.
QAbstractItemModel* PluginController::pluginsModel() const
{
    return m_pluginsModel;
}

// Plug-ins left out for unmet dependencies do not set this text; their reason is in their own
// records.
QString PluginController::errorString() const
{
    return m_errorString.isEmpty() ? tr("Unknown error") : m_errorString;
}

// Reads metadata only, so no library is loaded here. The result is keyed by category.
QMultiMap<QString, PluginLoader> PluginController::scanPlugins(const QDir& dir) const
{
    QMultiMap<QString, PluginLoader> plugins;
    // Linux form of the plug-in file pattern (shared libraries end in ".so").
    const QStringList nameFilters(QStringLiteral("*.so"));
    // The file system's order matters: together with the insertion below it decides which of two
    // plug-ins of one category comes first.
    const QFileInfoList files = dir.entryInfoList(nameFilters, QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        auto data = std::make_shared<PluginData>(file.absoluteFilePath());
        if (!data->readMetaData(m_iid)) {
            qCDebug(lcModhost).noquote() << "Skipping" << file.absoluteFilePath() << data->errorString;
            continue;
        }
        // QMultiMap puts a new entry before the ones of the same key: newest first.
        const QString category = data->category;
        // The key was copied beforehand because the record is moved away within this call, after
        // which its category could not be read through the pointer.
        plugins.insert(category, PluginLoader(std::move(data)));
    }
    return plugins;
}

// Plug-ins of any category contribute, disabled ones included, and nothing has to be loaded first.
QList<QCommandLineOption> PluginController::pluginsOptions(const QDir& dir) const
{
    QList<QCommandLineOption> options;
    const QMultiMap<QString, PluginLoader> plugins = scanPlugins(dir);
    for (const PluginLoader& plugin : plugins) {
        // An empty parameter name makes a flag that takes no value.
        for (const PluginArgument& argument : plugin.arguments())
            options.append(QCommandLineOption(QStringList{argument.name}, argument.description,
                                              argument.parameter, QString()));
    }
    return options;
}

bool PluginController::isEnabled(const PluginLoader& plugin) const
{
    return isPluginEnabled(m_settings, plugin);
}

// Fills the list from the front: each position gets the first remaining plug-in whose dependencies
// all stand before it. With CoreA, ExtTwo (needs ExtOne), ExtOne, position 1 passes over ExtTwo
// and swaps ExtOne in. What cannot be placed is removed and keeps its reason in its record.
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
            // Missing or circular dependencies: the rest cannot start, each says why.
            const QList<PluginLoader> left = plugins.mid(position);
            for (const PluginLoader& plugin : left) {
                plugin.data()->errorString = unmetDependencyError(plugin, left, placed);
                qCDebug(lcModhost).noquote() << "Not loading" << plugin.name() << ":" << plugin.errorString();
            }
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
    // The values of one key come newest first, so among several enabled core plug-ins the last one
    // scanned wins. With none enabled the first of the list is taken all the same, since the host
    // needs a core.
    const auto enabledCore = std::find_if(corePlugins.cbegin(), corePlugins.cend(),
                                          [this](const PluginLoader& p) { return isEnabled(p); });
    const PluginLoader core = enabledCore != corePlugins.cend() ? *enabledCore : corePlugins.first();

    QList<PluginLoader> loadList{core};
    for (const PluginLoader& extension : plugins.values(PluginsCaterogies::extensionPluginCategoryKey())) {
        if (isEnabled(extension))
            loadList.append(extension);
    }
    sortByDependencies(loadList);
    // Only plug-ins that survived the sorting become Resolved; those left out stay at Read.
    for (const PluginLoader& plugin : std::as_const(loadList))
        plugin.data()->state = PluginState::Resolved;

    // The model has to exist before the loading because each plug-in receives its pointer in the
    // context.
    delete std::exchange(m_pluginsModel, new PluginsModel(plugins, m_settings));
    const PluginContext context{m_pool, m_pluginsModel};

    for (const PluginLoader& plugin : std::as_const(loadList)) {
        if (!load(plugin, context)) {
            m_errorString = plugin.errorString();
            return false;
        }
        // Added only after a successful start, so shutdown does not handle a failed plug-in; its
        // library goes with the last holder of its record.
        m_loaded.append(plugin);
    }
    return true;
}

void PluginController::shutdown()
{
    // Reverse order stops a plug-in before the ones it depends on, while the pool and the model
    // still exist.
    for (auto it = m_loaded.crbegin(); it != m_loaded.crend(); ++it)
        it->data()->unload();
    m_loaded.clear();
    delete std::exchange(m_pluginsModel, nullptr);
}

} // namespace Modhost

#include <modhost/moc_plugincontroller.cpp>
