/*
 * Rebuilds the lists of trigger inputs and outputs from the connectors the analyzer reports. Each
 * connector function is sorted by its type and wrapped in a port, and then the first port of each
 * non-empty list becomes active. The External source is offered exactly when an input was found.
 * TriggerControl listens to the source container, so this last step can change the current trigger
 * source.
 */
#include <dud/core/trigger/rebuildtriggerports.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggersourcecontainer.h>

#include <dud/devices/vnabase.h>

#include <sdk/connectors.h>

namespace dud::core {

namespace {

// A delayed output holds the output interface twice (its own and that of the plain output it extends), so
// a cast from the function to the output interface is ambiguous: it goes through the delayed interface,
// whose output part the function overrides.
sdk::ITriggerOutFunction* outputOf(sdk::IConnectorFunction* function)
{
    // An ambiguous dynamic_cast gives null instead of an error, so without this step delayed
    // outputs would be skipped silently.
    if (auto* delayed = dynamic_cast<sdk::ITriggerOutDelayedFunction*>(function))
        return delayed;
    return dynamic_cast<sdk::ITriggerOutFunction*>(function);
}

} // namespace

void rebuildTriggerPorts(devices::VnaBase& vna, TriggerInputPortCollection& inputs,
                         TriggerOutputPortCollection& outputs, TriggerInputPortController& inputController,
                         TriggerOutputPortController& outputController, TriggerSourceContainer& sources)
{
    inputs.clear();
    outputs.clear();

    using Type = sdk::IConnectorFunction::Type;
    // Without connectors both lists stay empty and External is withdrawn below.
    if (const sdk::IConnectors* connectors = vna.connectors()) {
        for (const sdk::IConnector* connector : connectors->connectors()) {
            if (!connector)
                continue;
            for (sdk::IConnectorFunction* function : connector->functions()) {
                if (!function)
                    continue;
                switch (function->type()) {
                case Type::TriggerOut:
                case Type::TriggerOutDelayed:
                case Type::TriggerImmediate:
                    if (auto* out = outputOf(function)) {
                        auto port = std::make_unique<TriggerOutputPort>(out);
                        // Done before the append, so the port enters the list with its pulse width
                        // already reset.
                        port->resetPulseWidth();
                        outputs.append(std::move(port));
                    }
                    break;
                case Type::TriggerIn:
                    if (auto* in = dynamic_cast<sdk::ITriggerInFunction*>(function))
                        inputs.append(std::make_unique<TriggerInputPort>(in));
                    break;
                default:
                    break;
                }
            }
        }
    }

    if (!outputs.isEmpty())
        outputController.setActiveFirstPort();
    if (!inputs.isEmpty()) {
        inputController.setActiveFirstPort();
        // Comes after the ports are filled and selected, because a TriggerControl that has no
        // source switches to External as soon as it is added.
        sources.add(triggersource::Source::External);
    } else {
        sources.remove(triggersource::Source::External);
    }
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggersourcecontainer.cpp>
