// Registers the QML types of the stage managers in "dud.core": the embedding, port-extension and
// Z-conversion fronts a measurement exposes and the enumerations QML reads.
#pragma once

namespace dud::core {

void registerStageManagerQmlTypes();

} // namespace dud::core
