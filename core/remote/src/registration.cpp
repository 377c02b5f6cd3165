/*
 * Runs a list of registration functions, in order, against one host and command table, and reaches
 * the system commands through the host.
 */
#include <dud/core/remote/registration.h>

#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/system_commands.h>

namespace dud::core {

void runRegisterFunctions(CoreCommandsHost* host, automation::ScpiCommands& commands,
                          std::span<const RegisterFunction> functions)
{
    for (const RegisterFunction function : functions)
        function(host, commands);
}

void registerSystemCommands(CoreCommandsHost* host, automation::ScpiCommands& commands)
{
    // The object behind systemCommands() selects the other overload, so this does not call itself.
    registerSystemCommands(requireObject(host->systemCommands()), commands);
}

} // namespace dud::core
