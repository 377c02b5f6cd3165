/*
 * Declares the logging category for debug messages about plug-in files.
 */
#pragma once

#include <QLoggingCategory>

namespace Modhost {
Q_DECLARE_LOGGING_CATEGORY(lcModhost)
}
