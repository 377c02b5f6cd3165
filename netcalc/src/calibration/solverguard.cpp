/*
 * Writes the log line for a failed solver: its signature, then the error's text and number.
 */
#include "solverguard.h"

namespace dud::calibration::detail {

void logSolverFailure(const char* signature, CalibrationErrors error)
{
    // Without noquote() the formatted string would be printed in quotation marks.
    qCritical().noquote() << signature << "executed unexpected with error code:"
                          << QStringLiteral("%1 - %2").arg(calibrationErrorText(error)).arg(int(error));
}

} // namespace dud::calibration::detail
