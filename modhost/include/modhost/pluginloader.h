// One plug-in file: its metadata, its library and its life, shared by value handles.
#pragma once

#include <modhost/pluginargument.h>
#include <modhost/plugincontext.h>

#include <QList>
#include <QMap>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

#include <memory>

namespace Modhost {

class IPlugin;

// Where a plug-in stands in its life. A plug-in moves forward only; Invalid and Failed end it.
enum class PluginState
{
    Found,    // the file is known, its metadata not yet read
    Invalid,  // the metadata was refused; errorString says why (empty for bad "Arguments")
    Read,     // metadata read and checked: name, category, dependencies, arguments are valid
    Resolved, // chosen for loading and placed after everything it depends on
    Loaded,   // library loaded, root object implements IPlugin
    Running,  // initialize returned true
    Failed,   // loading or initialization failed; errorString says why
    Stopped,  // library unloaded after running (its root object is gone)
};

// The record of one plug-in file; held by shared pointer and never copied.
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

// A value handle to one PluginData; copies share it, the default handle is empty.
class PluginLoader
{
public:
    PluginLoader() = default;
    explicit PluginLoader(std::shared_ptr<PluginData> data);

    bool isNull() const { return !m_data; }
    PluginData* data() const { return m_data.get(); }

    // Valid from Found on.
    QString fileName() const;
    PluginState state() const;
    // Valid from Read on; an empty handle gives empty values.
    QString name() const;
    QString category() const;
    QStringList dependencies() const;
    QString description() const;
    bool defaultEnabled() const;
    QList<PluginArgument> arguments() const;
    // The text of the last failure; "Unknown error" for an empty handle.
    QString errorString() const;
    // The root object; valid in Loaded and Running, null otherwise.
    IPlugin* instance() const;

    // True when this plug-in's dependencies contain the other's name (exact match).
    bool dependsOn(const PluginLoader& other) const;

    bool operator==(const PluginLoader& other) const { return m_data == other.m_data; }

private:
    std::shared_ptr<PluginData> m_data;
};

} // namespace Modhost
