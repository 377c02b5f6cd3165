// The restarter as the QML singleton "AppRestarter".
#pragma once

#include <dud/utils/apprestarter.h>

#include <QJSEngine>
#include <QtQml/qqml.h>

// Exposes to QML the AppRestarter that ensureInstance() returns, with create() as the engine's
// factory.
class QQmlEngine;

namespace dud::utils {

struct AppRestarterForeign
{
    Q_GADGET
    QML_FOREIGN(dud::utils::AppRestarter)
    QML_NAMED_ELEMENT(AppRestarter)
    QML_SINGLETON

public:
    static AppRestarter* create(QQmlEngine*, QJSEngine*)
    {
        AppRestarter* restarter = AppRestarter::ensureInstance();
        // Without this the engine would own the singleton and delete it on its own destruction.
        QJSEngine::setObjectOwnership(restarter, QJSEngine::CppOwnership);
        return restarter;
    }
};

} // namespace dud::utils
