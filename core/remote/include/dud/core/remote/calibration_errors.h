// How the mechanical calibration's errors reach a remote client.
#pragma once

#include <dud/core/calibrationworkflow/automationcalibration.h>

#include <QFuture>

namespace dud::core {

// The result's future, or its error thrown as the AutomationError of its number (201 for a
// channel, 221 for a port, 220 for a kit index, 225 for a subclass, 240 for missing calibration
// data, 200 for the others).
QFuture<void> throwOnAutomationCalibrationError(const AutomationCalibration::Result& result);

} // namespace dud::core
