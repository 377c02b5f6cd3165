// The power-sensor, zeroing and correction types of QML module "dud.core".
#pragma once

namespace dud::core {

void registerPowerQmlTypes();

} // namespace dud::core
