// Registers the trigger system's QML types in "dud.core" (all not creatable).
#pragma once

namespace dud::core {

void registerTriggerQmlTypes();

} // namespace dud::core
