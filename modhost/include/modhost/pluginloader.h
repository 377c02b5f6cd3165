// One plug-in file: its metadata, its library and its life, shared by value handles.
#pragma once

#include <modhost/pluginargument.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Modhost {

class IPlugin;
class PluginData; // the host's own record of a plug-in file

// Where a plug-in stands in its life. A plug-in moves forward only; Invalid and Failed end it.
enum class PluginState
{
    Found,    // the file is known, its metadata not yet read
    Invalid,  // the metadata was refused; errorString says why
    Read,     // metadata read and checked: name, category, dependencies, arguments are valid;
              // errorString says why when it was left out for a missing or circular dependency
    Resolved, // chosen for loading and placed after everything it depends on
    Loaded,   // library loaded, root object implements IPlugin
    Running,  // initialize returned true
    Failed,   // loading or initialization failed; errorString says why
    Stopped,  // library unloaded after running (its root object is gone)
};

// A value handle to one plug-in's record; copies share it, the default handle is empty. Only
// the host writes the record; everyone else reads it through the accessors below.
class PluginLoader
{
public:
    PluginLoader() = default;
    explicit PluginLoader(std::shared_ptr<PluginData> data);

    bool isNull() const { return !m_data; }
    // The record itself, for the host (its type is private to the host library).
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
    // Why the plug-in was refused, left out or failed (empty when nothing went wrong); valid from
    // Invalid, Read (left out), Failed on. "Unknown error" for an empty handle.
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
