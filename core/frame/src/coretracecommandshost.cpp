#include <dud/core/frame/coretracecommandshost.h>

#include <dud/core/channels/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/frame/applicationsettings.h>
#include <dud/core/frame/zadudoplugin.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

namespace {

const devices::VnaBase* selected(ZadUdoPlugin* plugin)
{
    return plugin->deviceSelector() ? plugin->deviceSelector()->selectedVna() : nullptr;
}

} // namespace

ChannelController* CoreTraceCommandsHost::channelController() const
{
    return m_plugin->channelController();
}

std::optional<int> CoreTraceCommandsHost::selectedAnalyzerPortCount() const
{
    const devices::VnaBase* vna = selected(m_plugin);
    if (vna == nullptr)
        return std::nullopt;
    return vna->constraints().portsCount();
}

std::optional<bool> CoreTraceCommandsHost::selectedAnalyzerHasTimeDomain() const
{
    // Every analyzer of the family offers the transform; only a missing selection refuses it.
    if (selected(m_plugin) == nullptr)
        return std::nullopt;
    return true;
}

void CoreTraceCommandsHost::setDistanceUnit(units::UnitType unit)
{
    m_plugin->applicationSettings().measurementSystem()->distanceUnitType()->setCurrentUnitType(unit);
}

} // namespace dud::core
