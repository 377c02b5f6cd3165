// Registers the QML types of the calibration and characterization with a module in "dud.core":
// what the module windows read of the devices, configurations and processes.
#pragma once

namespace dud::core {

void registerAcmQmlTypes();

} // namespace dud::core
