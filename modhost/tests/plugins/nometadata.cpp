// A Qt plug-in with the right identifier but no JSON metadata at all.
#include <modhost/iplugin.h>

#include <QObject>

class NoMetaDataPlugin final : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MODHOST_PLUGIN_IID)
};

#include "nometadata.moc"
