// The QML types of the calibration with a module, in the module "dud.core".
#pragma once

namespace dud::core {

void registerAcmCalibrationQmlTypes();

} // namespace dud::core
