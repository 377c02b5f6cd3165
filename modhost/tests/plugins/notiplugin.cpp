// A Qt plug-in with the right identifier whose root object is not a Modhost::IPlugin.
#include <modhost/iplugin.h>

#include <QObject>

class NotIPlugin final : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MODHOST_PLUGIN_IID FILE "ext_not_iplugin.json")
};

#include "notiplugin.moc"
