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

// The groups that are built; the others join this list (in their place of the full order) as
// they are built.
void registerAcmCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerApplicationStateCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerAttenuatorsControlCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCalibrationKitsCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerChannelCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDeembeddingCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDeviceManagerCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerDisplayCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerEncoderCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerFormatCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerOscillatorCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPortExtensionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPowerCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerReceiverCorrectionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerPowerCalibrationCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerReportCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerSaveRecallCsvCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerServiceFunctionCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerStimulusCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerSystemCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTenkarDummyCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTouchstoneCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTraceCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerExternalCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerTriggerOutputCommands(CoreCommandsHost*, automation::ScpiCommands&);
void registerZConversionCommands(CoreCommandsHost*, automation::ScpiCommands&);

// The register table in calling order: the order in which headers enter the registry.
// clang-format off
inline constexpr std::array registerTable = {
    RegisterFunction{&registerAcmCalibrationCommands},
    RegisterFunction{&registerApplicationStateCommands},
    RegisterFunction{&registerAttenuatorsControlCommands},
    RegisterFunction{&registerCalibrationCommands},
    RegisterFunction{&registerCalibrationKitsCommands},
    RegisterFunction{&registerChannelCommands},
    RegisterFunction{&registerCorrectionCommands},
    RegisterFunction{&registerDeembeddingCommands},
    RegisterFunction{&registerDeviceManagerCommands},
    RegisterFunction{&registerDisplayCommands},
    RegisterFunction{&registerEncoderCommands},
    RegisterFunction{&registerFormatCommands},
    RegisterFunction{&registerOscillatorCommands},
    RegisterFunction{&registerPortExtensionCommands},
    RegisterFunction{&registerPowerCorrectionCommands},
    RegisterFunction{&registerReceiverCorrectionCommands},
    RegisterFunction{&registerPowerCalibrationCommands},
    RegisterFunction{&registerReportCommands},
    RegisterFunction{&registerSaveRecallCsvCommands},
    RegisterFunction{&registerServiceFunctionCommands},
    RegisterFunction{&registerStimulusCommands},
    RegisterFunction{&registerSystemCommands},
    RegisterFunction{&registerTenkarDummyCommands},
    RegisterFunction{&registerTouchstoneCommands},
    RegisterFunction{&registerTraceCommands},
    RegisterFunction{&registerTriggerCommands},
    RegisterFunction{&registerTriggerExternalCommands},
    RegisterFunction{&registerTriggerOutputCommands},
    RegisterFunction{&registerZConversionCommands},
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
