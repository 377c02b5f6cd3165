// Registration of every remote-command group in the command registry, once at start-up.
#pragma once

#include <dud/automation/scpi_commands.h>

#include <array>
#include <span>
#include <tuple>

namespace dud::core {
class CoreCommandsHost;
}

namespace dud::core {

// A group's register function: makes one handler per command and registers it under its header.
using RegisterFunction = void (*)(CoreCommandsHost*, automation::ScpiCommands&);

// The register functions of the groups, taking the plug-in's host. The trace groups reach their
// objects through the host's trace commands (200 when it has none).
void registerAcmCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerApplicationStateCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerAttenuatorsControlCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerBandwidthSearchCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCalibrationKitsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerChannelCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerReceiverCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDeembeddingCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDeviceManagerCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDisplayCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerEncoderCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerFlatnessEvaluationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerFormatCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerMarkerCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerMarkerSearchCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerOscillatorCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPeakLimitsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPortExtensionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPowerCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPowerCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerReportCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerRippleLimitsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerSaveRecallCsvCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerServiceFunctionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerSimpleLimitsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerStatisticsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerStimulusCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerSystemCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTimeDomainCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTouchstoneCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTraceCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTraceFunctionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerExternalCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerOutputCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTenkarDummyCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerZConversionCommands(CoreCommandsHost*, automation::ScpiCommands&);

// The register table in calling order: the order in which headers enter the registry.
// clang-format off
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
// clang-format on

// Runs register functions in order with the host and the registry.
void runRegisterFunctions(CoreCommandsHost* host, automation::ScpiCommands& commands,
                          std::span<const RegisterFunction> functions);

// Registers every group in the registry; called once from the plug-in's initialization, before the
// server can listen (inline, so that the table's groups link where every group's library is).
inline void registerRemoteCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    runRegisterFunctions(host, commands, registerTable);
}

} // namespace dud::core
