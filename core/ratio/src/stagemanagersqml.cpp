/*
 * Makes the stage manager types known to QML as dud.core 1.0, so QML can refer to them by name
 * while instances must come from C++.
 */
#include <dud/core/ratio/stagemanagersqml.h>

#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/portextensionmanager.h>
#include <dud/core/ratio/zconversionmanager.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

constexpr const char* uri = "dud.core";

template <class T> void uncreatable(const char* name)
{
    // QML that tries to create T fails with this message.
    qmlRegisterUncreatableType<T>(uri, 1, 0, name,
                                  QStringLiteral("%1 can't be instantiated from QML").arg(name));
}

} // namespace

// Call before loading QML that imports dud.core.
void registerStageManagerQmlTypes()
{
    uncreatable<EmbedDeembedManager>("EmbedDeembedManager");
    uncreatable<PortExtensionManager>("PortExtensionManager");
    uncreatable<ZConversionManagerModelView>("ZConversionManagerModelView");
    // Takes a meta-object instead of a type; its enum values read as PortExtension.Value in QML.
    qmlRegisterUncreatableMetaObject(portextension::staticMetaObject, uri, 1, 0, "PortExtension",
                                     QStringLiteral("Access to enums only"));
}

} // namespace dud::core
