// The milestones of the program's start (plug-ins loaded, user interface loaded, analyzer set up,
// remote server started), for finding where the time to the first remote answer goes. They are
// messages of the category "dud.startup", silent unless the logging rules ask for its information
// level: QT_LOGGING_RULES="dud.startup.info=true".
#pragma once

#include <QLoggingCategory>

namespace Modhost {
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
}
