// The QML types of device selection, external devices and connector functions in "dud.core".
#pragma once

namespace dud::core {

void registerDevicesQmlTypes();

} // namespace dud::core
