#include <dud/controls/skinsetplugin.h>

#include <dud/controls/dudcontrolsattached.h>

#include <QtQml/qqml.h>

namespace dud::controls {

void SkinsetPlugin::registerTypes()
{
    qmlRegisterUncreatableType<DudControlsAttached>("dud.controls", 1, 0, "DudControls",
                                                    QStringLiteral("DudControls only for attached properties"));
    qRegisterMetaType<DudControlsAttached*>();
    qRegisterMetaType<QQmlListProperty<DudControlsAttached>>();
}

} // namespace dud::controls
