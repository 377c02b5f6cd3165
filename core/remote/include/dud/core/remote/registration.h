// Registration of every remote-command group in the command registry, once at start-up.
#pragma once

#include <dud/automation/scpi_commands.h>

#include <array>
#include <span>
#include <tuple>

class ZadUdoPlugin;

namespace dud::core {

// A group's register function: makes one handler per command and registers it under its header.
using RegisterFunction = void (*)(ZadUdoPlugin*, automation::ScpiCommands&);

void registerAcmCalibrationCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerApplicationStateCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerAttenuatorsControlCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerBandwidthSearchCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerCalibrationCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerCalibrationKitsCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerChannelCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerCorrectionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerReceiverCorrectionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerDeembeddingCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerDeviceManagerCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerDisplayCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerEncoderCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerFlatnessEvaluationCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerFormatCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerMarkerCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerMarkerSearchCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerOscillatorCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerPeakLimitsCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerPortExtensionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerPowerCalibrationCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerPowerCorrectionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerReportCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerRippleLimitsCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerSaveRecallCsvCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerServiceFunctionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerSimpleLimitsCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerStatisticsCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerStimulusCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerSystemCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTimeDomainCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTouchstoneCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTraceCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTraceFunctionCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTriggerCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTriggerExternalCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTriggerOutputCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerTenkarDummyCommands(ZadUdoPlugin*, automation::ScpiCommands&);
void registerZConversionCommands(ZadUdoPlugin*, automation::ScpiCommands&);

// The register table in calling order: the order in which headers enter the registry.
inline constexpr std::array<RegisterFunction, 39> registerTable = {
    &registerAcmCalibrationCommands,
    &registerApplicationStateCommands,
    &registerAttenuatorsControlCommands,
    &registerBandwidthSearchCommands,
    &registerCalibrationCommands,
    &registerCalibrationKitsCommands,
    &registerChannelCommands,
    &registerCorrectionCommands,
    &registerReceiverCorrectionCommands,
    &registerDeembeddingCommands,
    &registerDeviceManagerCommands,
    &registerDisplayCommands,
    &registerEncoderCommands,
    &registerFlatnessEvaluationCommands,
    &registerFormatCommands,
    &registerMarkerCommands,
    &registerMarkerSearchCommands,
    &registerOscillatorCommands,
    &registerPeakLimitsCommands,
    &registerPortExtensionCommands,
    &registerPowerCalibrationCommands,
    &registerPowerCorrectionCommands,
    &registerReportCommands,
    &registerRippleLimitsCommands,
    &registerSaveRecallCsvCommands,
    &registerServiceFunctionCommands,
    &registerSimpleLimitsCommands,
    &registerStatisticsCommands,
    &registerStimulusCommands,
    &registerSystemCommands,
    &registerTimeDomainCommands,
    &registerTouchstoneCommands,
    &registerTraceCommands,
    &registerTraceFunctionCommands,
    &registerTriggerCommands,
    &registerTriggerExternalCommands,
    &registerTriggerOutputCommands,
    &registerTenkarDummyCommands,
    &registerZConversionCommands,
};

// Runs register functions in order with the plug-in and the registry.
void runRegisterFunctions(ZadUdoPlugin* plugin, automation::ScpiCommands& commands,
                          std::span<const RegisterFunction> functions);

// Registers every group in the registry of the plug-in's automation control; called once from
// the plug-in's initialization, before the server can listen.
template <class Plugin = ZadUdoPlugin> void registerRemoteCommands(Plugin* plugin)
{
    runRegisterFunctions(plugin, plugin->automationControl()->commands(), registerTable);
}

} // namespace dud::core
