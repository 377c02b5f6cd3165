// Registers the QML types of the corrections in "dud.core": the correction manager, the
// calibration sets, system impedances and loss tables, and the enumerations QML reads.
#pragma once

namespace dud::core {

void registerCalibrationQmlTypes();

} // namespace dud::core
