// The interface every plug-in's root object implements, and the identifier its metadata carries.
#pragma once

#include <modhost/plugincontext.h>

#include <QMap>
#include <QObject>
#include <QString>

// The interface identifier: the launcher asks the host for plug-ins whose metadata "IID" equals
// it, and every plug-in repeats it in Q_PLUGIN_METADATA(IID MODHOST_PLUGIN_IID FILE "...").
#define MODHOST_PLUGIN_IID "com.velmorrow.zadudo.Plugin/1.0"

namespace Modhost {

// A QObject rather than a declared interface: qobject_cast then finds it through the
// meta-object chain of the plug-in's root object, across library boundaries.
class IPlugin : public QObject
{
    Q_OBJECT

public:
    IPlugin() = default;
    ~IPlugin() override = default;

    // Starts the plug-in. On false the plug-in writes why into errorString (which may be null).
    virtual bool initialize(const PluginContext& context, const QMap<QString, QString>& arguments,
                            QString* errorString) = 0;
};

} // namespace Modhost
