// QML registration of the stimulus types in the module "dud.core" (all not creatable).
#pragma once

namespace dud::core {

void registerStimulusQmlTypes();

} // namespace dud::core
