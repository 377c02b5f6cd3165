// The host's record of one plug-in file: what the host writes as it reads, resolves, loads and
// unloads the plug-in. Callers outside the host read it through PluginLoader's accessors.
#pragma once

#include <modhost/pluginargument.h>
#include <modhost/plugincontext.h>
#include <modhost/pluginloader.h>

#include <QList>
#include <QMap>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

namespace Modhost {

// Held by shared pointer and never copied.
class PluginData
{
public:
    explicit PluginData(const QString& filePath);
    ~PluginData(); // unloads the library first (harmless when it was never loaded)

    PluginData(const PluginData&) = delete;
    PluginData& operator=(const PluginData&) = delete;

    // Reads and checks the metadata against the expected interface identifier (Found -> Read
    // or Invalid). Reading the metadata does not load the library.
    bool readMetaData(const QString& expectedIID);
    // Loads the library and initializes its root object (Resolved -> Running or Failed).
    bool load(const PluginContext& context, const QMap<QString, QString>& arguments);
    // Unloads the library, deleting the root object (Loaded/Running -> Stopped).
    void unload();

    QPluginLoader loader;
    bool defaultEnabled = false;
    QString name;
    QString category;
    QStringList dependencies;
    QString description;
    QString errorString;
    QList<PluginArgument> arguments;
    PluginState state = PluginState::Found;
};

} // namespace Modhost
