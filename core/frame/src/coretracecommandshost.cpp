/*
 * Gives the trace commands access to the plugin's channel controller, distance unit and selected
 * analyzer, which is looked up on each call.
 */
#include <dud/core/frame/coretracecommandshost.h>

#include "selectedvna.h"

#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/vnacapabilities.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/zadudoplugin.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/trace_command_groups.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

ChannelController* CoreTraceCommandsHost::channelController() const
{
    return m_plugin->channelController();
}

std::optional<int> CoreTraceCommandsHost::selectedAnalyzerPortCount() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    // Empty means no analyzer is selected, which differs from a port count of zero.
    if (vna == nullptr)
        return std::nullopt;
    return vna->constraints().portsCount();
}

std::optional<bool> CoreTraceCommandsHost::selectedAnalyzerHasTimeDomain() const
{
    const devices::VnaBase* vna = selectedVnaOf(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    // Decided from the model name alone, so the connection state plays no part in the answer.
    return VnaCapabilities::hasFeature(vna->modelName(), VnaCapabilities::DeviceFeature::TimeDomain);
}

void CoreTraceCommandsHost::setDistanceUnit(units::UnitType unit)
{
    // Takes the unit type itself, so no code table limits the choice here.
    m_plugin->applicationSettings().measurementSystem()->distanceUnitType()->setCurrentUnitType(unit);
}

} // namespace dud::core
