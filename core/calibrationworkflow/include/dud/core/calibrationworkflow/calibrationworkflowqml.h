// Registers the calibration workflow's QML types in "dud.core": the keeper and the guided
// calibration, their models, the processes and steps the stepper views show, and the trigger
// source of standard measurements.
#pragma once

namespace dud::core {

void registerCalibrationWorkflowQmlTypes();

} // namespace dud::core
