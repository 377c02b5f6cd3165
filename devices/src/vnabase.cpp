/*
 * Gives the analyzer base class its trigger control by asking the generic control lookup for the
 * ITriggerControl interface.
 */
#include <dud/devices/controls.h>
#include <dud/devices/iscanner.h>
#include <dud/devices/vnabase.h>

namespace dud::devices {

VnaBase::~VnaBase() = default;

ITriggerControl* VnaBase::triggerControl() const
{
    return control<ITriggerControl>();
}

} // namespace dud::devices

#include <dud/devices/moc_vnabase.cpp>
#include <dud/devices/moc_controls.cpp>
#include <dud/devices/moc_iscanner.cpp>
