/*
 * Registers four classes with QML as dud.core 1.0 so that their types and enumerations can be
 * named there while the objects come from C++; it must run before QML that imports the module is
 * loaded.
 */
#include <dud/core/files/filesqml.h>

#include <dud/core/files/csvmanager.h>
#include <dud/core/files/reportmanager.h>
#include <dud/core/files/touchstonemanager.h>

#include <QQmlEngine>

namespace dud::core {

void registerFilesQmlTypes()
{
    // Builds the message QML shows when a document tries to create the type.
    const auto reason = [](const char* name) {
        return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
    };
    qmlRegisterUncreatableType<TouchstoneManager>("dud.core", 1, 0, "TouchstoneManager",
                                                  reason("TouchstoneManager"));
    qmlRegisterUncreatableType<SavePortMappingCollection>("dud.core", 1, 0, "SavePortMappingCollection",
                                                          reason("SavePortMappingCollection"));
    qmlRegisterUncreatableType<CSVManager>("dud.core", 1, 0, "CSVManager", reason("CSVManager"));
    qmlRegisterUncreatableType<ReportManager>("dud.core", 1, 0, "ReportManager", QString());
}

} // namespace dud::core
