// The encoder of the selected analyzer: reset, counter, start value and step.
#include <dud/core/remote/registration.h>

#include <dud/core/devices/deviceselector.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/devices/controls.h>
#include <dud/devices/vnabase.h>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Gives remote access to the encoder of whichever analyzer is selected when a command arrives.
// Each handler asks this function for the encoder, then makes one call on it, so a command follows
// a change of selection at once. Do not store the returned pointer, as it belongs to the current
// selection.
devices::IEncoder* selectedVnaEncoderOrThrow(CoreCommandsHost* plugin)
{
    // Each step passes a null on to the next, so the single test below covers four cases: no
    // plugin, no selector, no analyzer selected, and an analyzer without an encoder. All of them
    // end in the same error, -310.
    const DeviceSelector* selector = plugin ? plugin->deviceSelector() : nullptr;
    devices::VnaBase* vna = selector ? selector->selectedVna() : nullptr;
    devices::IEncoder* encoder = vna ? vna->control<devices::IEncoder>() : nullptr;
    if (encoder == nullptr)
        throw AutomationError(-310);
    return encoder;
}

} // namespace

// The handlers capture the plugin as a plain pointer, so it must outlive them; a null one is only
// noticed when a command runs.
void registerEncoderCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:RESet",
                             makeHandler<WithoutClient, Types<>, Types<>>(
                                 [plugin]() { selectedVnaEncoderOrThrow(plugin)->reset(); }));
    // The counter can be read and reset but not set to a value; the start value and the step have
    // both a setter and a query.
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:COUNter?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(selectedVnaEncoderOrThrow(plugin)->counter()));
                             }));
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:STARt",
                             makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int start) {
                                 selectedVnaEncoderOrThrow(plugin)->setStart(start);
                             }));
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:STARt?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(selectedVnaEncoderOrThrow(plugin)->start()));
                             }));
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:STEP",
                             makeHandler<WithoutClient, Types<>, Types<int>>(
                                 [plugin](int step) { selectedVnaEncoderOrThrow(plugin)->setStep(step); }));
    commands.registerCommand("TRIGger[:SEQuence]:ENCoder:STEP?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(selectedVnaEncoderOrThrow(plugin)->step()));
                             }));
}

} // namespace dud::core
