#include <dud/core/remote/registration.h>

namespace dud::core {

void runRegisterFunctions(ZadUdoPlugin* plugin, automation::ScpiCommands& commands,
                          std::span<const RegisterFunction> functions)
{
    for (const RegisterFunction function : functions)
        function(plugin, commands);
}

} // namespace dud::core
