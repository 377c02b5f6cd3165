/*
 * Passes the address of the service-control library's registration function to DeviceManager
 * without calling it here.
 */
#include "servicecontrolregistration.h"

#include <dud/devices/devicemanager.h>
#include <dud/rigctl/servicecontrols.h>

namespace dud::launcher {

void registerServiceControls()
{
    devices::DeviceManager::addControlRegistration(&devices::service::servicecontrols::registrate);
}

} // namespace dud::launcher
