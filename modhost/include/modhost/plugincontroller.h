// Finds, checks, orders, loads and unloads the plug-ins of one directory.
#pragma once

#include <modhost/plugincontext.h>
#include <modhost/pluginloader.h>

#include <QCommandLineOption>
#include <QDir>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QString>

class QAbstractItemModel;
class QSettings;

namespace Modhost {

class ObjectPool;
class PluginsModel;

class PluginController : public QObject
{
    Q_OBJECT

public:
    PluginController();
    ~PluginController() override;

    void setPluginIID(const QString& iid);
    QString pluginIID() const;

    // Not owned; must be set before loadPlugins.
    void setSettings(QSettings* settings);
    QSettings* settings() const;

    // Handed unchanged to every plug-in's initialize.
    void setArguments(const QMap<QString, QString>& arguments);

    // One option per argument declared by any valid plug-in of the directory, enabled or not.
    QList<QCommandLineOption> pluginsOptions(const QDir& dir) const;

    // Chooses one core plug-in and the enabled extensions, orders them by dependencies, loads and
    // initializes them; false on the first failure (those loaded before stay loaded).
    bool loadPlugins(const QDir& dir);

    // The last failure's text, or "Unknown error".
    QString errorString() const;

    ObjectPool* pool() const;
    // Null before the first loadPlugins that found a core plug-in, and after shutdown.
    QAbstractItemModel* pluginsModel() const;

public slots:
    // Unloads the loaded plug-ins in reverse order, then deletes the plug-ins model.
    void shutdown();

protected:
    // Each call reads the directory afresh; keyed by category, newest first within a key.
    QMultiMap<QString, PluginLoader> scanPlugins(const QDir& dir) const;
    bool isEnabled(const PluginLoader& plugin) const;
    // Keeps only the plug-ins whose dependencies can be met, each after what it depends on.
    static void sortByDependencies(QList<PluginLoader>& plugins);
    bool load(const PluginLoader& plugin, const PluginContext& context);

private:
    ObjectPool* m_pool = nullptr;
    QSettings* m_settings = nullptr;
    PluginsModel* m_pluginsModel = nullptr;
    QList<PluginLoader> m_loaded;
    QString m_errorString;
    QString m_iid;
    QMap<QString, QString> m_arguments;
};

} // namespace Modhost
