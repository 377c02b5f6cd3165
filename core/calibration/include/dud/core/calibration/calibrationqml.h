// Registers the QML types of the corrections in "dud.core": the managers a measurement exposes,
// their models and the enumerations QML reads.
#pragma once

namespace dud::core {

void registerCalibrationQmlTypes();

} // namespace dud::core
