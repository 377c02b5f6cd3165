// The trace command groups' view of the core plug-in's objects.
#pragma once

#include <dud/core/remote/trace_lookups.h>

class ZadUdoPlugin;

namespace dud::core {

class CoreTraceCommandsHost : public TraceCommandsHost
{
public:
    explicit CoreTraceCommandsHost(ZadUdoPlugin* plugin) : m_plugin(plugin) {}

    ChannelController* channelController() const override;
    std::optional<int> selectedAnalyzerPortCount() const override;
    std::optional<bool> selectedAnalyzerHasTimeDomain() const override;
    void setDistanceUnit(units::UnitType unit) override;

private:
    ZadUdoPlugin* m_plugin;
};

} // namespace dud::core
