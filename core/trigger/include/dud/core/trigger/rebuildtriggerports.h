// Fills both trigger-port collections from the analyzer's connectors and offers the External
// source when the analyzer has trigger inputs.
#pragma once

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class TriggerInputPortCollection;
class TriggerOutputPortCollection;
class TriggerInputPortController;
class TriggerOutputPortController;
class TriggerSourceContainer;

void rebuildTriggerPorts(devices::VnaBase& vna, TriggerInputPortCollection& inputs,
                         TriggerOutputPortCollection& outputs, TriggerInputPortController& inputController,
                         TriggerOutputPortController& outputController, TriggerSourceContainer& sources);

} // namespace dud::core
