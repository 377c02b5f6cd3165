// The service controls the program links, handed to the device layer at start.
#pragma once

namespace dud::launcher {

// Gives the device layer the registration entry of the service-control library, so every device manager
// made afterwards has its factories. Call it before the plug-ins load; a second call changes nothing.
void registerServiceControls();

} // namespace dud::launcher
