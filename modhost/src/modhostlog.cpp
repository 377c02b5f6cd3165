#include "modhostlog.h"

namespace Modhost {
Q_LOGGING_CATEGORY(lcModhost, "dud.modhost")
}
