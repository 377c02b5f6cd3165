// Registers the QML types of kits, standards and connectors in "dud.core".
#pragma once

namespace dud::core {

void registerCalkitsQmlTypes();

} // namespace dud::core
