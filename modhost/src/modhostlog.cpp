/*
 * Defines two logging categories, the startup one reporting only warnings and above by default.
 */
#include "modhostlog.h"

#include <modhost/startuplog.h>

namespace Modhost {
Q_LOGGING_CATEGORY(lcModhost, "dud.modhost")
Q_LOGGING_CATEGORY(lcStartup, "dud.startup", QtWarningMsg)
}
