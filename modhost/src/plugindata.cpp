/*
 * Carries one plug-in file through its life: metadata check, library load, start of the root
 * object, unload. Reading and loading record their outcome in the state and, on failure, a
 * readable text in errorString, which the controller and the model show through PluginLoader. The
 * metadata must be read before the load, whose messages use the name found there.
 */
#include "plugindata.h"

#include <modhost/iplugin.h>
#include <modhost/startuplog.h>

#include "modhostlog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <exception>

namespace Modhost {

namespace {

// PluginData is no QObject, so its texts are translated in the controller's context.
QString tr(const char* text)
{
    return QCoreApplication::translate("Modhost::PluginController", text);
}

// "Arguments" must be absent or an array of objects with a non-empty string "Name" and optional
// string "Description" and "Parameter".
bool readArguments(const QJsonValue& value, QList<PluginArgument>& arguments)
{
    if (value.isUndefined())
        return true;
    if (!value.isArray())
        return false;
    // One bad element fails the whole list. The elements before it have been appended by then, so
    // the caller has to clear the list on failure.
    for (const QJsonValue element : value.toArray()) {
        if (!element.isObject())
            return false;
        const QJsonObject object = element.toObject();
        const QJsonValue name = object.value(QLatin1String("Name"));
        const QJsonValue description = object.value(QLatin1String("Description"));
        const QJsonValue parameter = object.value(QLatin1String("Parameter"));
        if (!name.isString() || name.toString().isEmpty())
            return false;
        if (!(description.isUndefined() || description.isString()))
            return false;
        if (!(parameter.isUndefined() || parameter.isString()))
            return false;
        // The order is name, parameter, description. An absent optional entry becomes an empty
        // string.
        arguments.append({name.toString(), parameter.toString(), description.toString()});
    }
    return true;
}

} // namespace

PluginData::PluginData(const QString& filePath) : loader(filePath) {}

PluginData::~PluginData()
{
    unload();
}

// The checks run from the outside in, and the first one that fails sets the error and ends the
// reading.
bool PluginData::readMetaData(const QString& expectedIID)
{
    const QJsonObject metaData = loader.metaData();
    const QJsonValue iid = metaData.value(QLatin1String("IID"));
    if (!iid.isString()) {
        errorString = tr("%1 is not a plugin (no string IID found)").arg(loader.fileName());
        state = PluginState::Invalid;
        return false;
    }
    if (iid.toString() != expectedIID) {
        errorString = tr("%1 plugin ignored (IID does not match)").arg(loader.fileName());
        state = PluginState::Invalid;
        return false;
    }

    // A missing or wrongly typed "MetaData" turns into an empty object here, so the emptiness
    // check below covers these cases too.
    const QJsonObject pluginMetaData = metaData.value(QLatin1String("MetaData")).toObject();
    const QVariantMap values = pluginMetaData.toVariantMap();
    if (values.isEmpty()) {
        errorString = tr("The file \"%1\" has no plugin metadata").arg(loader.fileName());
        state = PluginState::Invalid;
        return false;
    }

    name = values.value(QStringLiteral("Name")).toString();
    if (name.isEmpty()) {
        errorString = tr("The plugin \"%1\" has no name property in metadata").arg(loader.fileName());
        state = PluginState::Invalid;
        return false;
    }
    // From here on entries are optional: a missing one gives an empty text, an empty list or
    // false. A plug-in without "Default" is thus disabled until the settings enable it.
    category = values.value(QStringLiteral("Category")).toString();
    dependencies = values.value(QStringLiteral("Dependencies")).toStringList();
    defaultEnabled = values.value(QStringLiteral("Default")).toBool();
    description = values.value(QStringLiteral("Description")).toString();

    // Taken from the JSON object and not from the variant map, because readArguments must tell an
    // absent value from one of the wrong type.
    if (!readArguments(pluginMetaData.value(QLatin1String("Arguments")), arguments)) {
        arguments.clear();
        errorString = tr("The plugin \"%1\" has invalid arguments in metadata").arg(loader.fileName());
        state = PluginState::Invalid;
        return false;
    }
    state = PluginState::Read;
    return true;
}

bool PluginData::load(const PluginContext& context, const QMap<QString, QString>& args)
{
    if (!loader.load()) {
        errorString = loader.errorString();
        state = PluginState::Failed;
        return false;
    }
    qCInfo(lcStartup).noquote() << "plug-in library loaded:" << name;
    // The root object is created by this call. The cast gives null both when there is no object
    // and when it does not implement IPlugin.
    auto* plugin = qobject_cast<IPlugin*>(loader.instance());
    if (!plugin) {
        errorString = tr("The plugin \"%1\" has not compatible interface").arg(name);
        state = PluginState::Failed;
        return false;
    }
    // Set before initialize, so PluginLoader::instance already returns the object while the
    // plug-in is starting.
    state = PluginState::Loaded;

    QString pluginError;
    bool started = false;
    // A plug-in's exception must not end the program: it counts as a refusal to start.
    try {
        started = plugin->initialize(context, args, &pluginError);
    } catch (const std::exception& e) {
        pluginError = QString::fromLocal8Bit(e.what());
    } catch (...) {
        pluginError = tr("Unknown error");
    }
    // A false return and an exception meet here, since started stays false when initialize throws.
    // The library remains loaded until unload or the destructor.
    if (!started) {
        // Passing both texts in one arg call fills the places in a single pass, so a "%2" inside
        // the name is not taken for a place marker.
        errorString = tr("The plugin \"%1\" failed to initialize. Error: \"%2\"").arg(name, pluginError);
        state = PluginState::Failed;
        return false;
    }
    state = PluginState::Running;
    qCInfo(lcStartup).noquote() << "plug-in initialized:" << name;
    return true;
}

void PluginData::unload()
{
    // Makes repeated calls harmless: the destructor calls unload again after a shutdown.
    if (!loader.isLoaded())
        return;
    if (!loader.unload())
        qCDebug(lcModhost) << "Could not unload" << loader.fileName() << loader.errorString();
    // Failed is left as it is, so the model still tells a plug-in that failed from one that was
    // stopped.
    if (state == PluginState::Running || state == PluginState::Loaded)
        state = PluginState::Stopped;
}

} // namespace Modhost

#include <modhost/moc_iplugin.cpp>
