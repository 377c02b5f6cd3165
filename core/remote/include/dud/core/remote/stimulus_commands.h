// The stimulus command group: sweep type, frequency band, points, IF bandwidth, CW frequency,
// timing and source power of a channel. The band commands have handler classes of their own:
// a band edit that collapses a sweep to zero span turns it into a CW sweep at the band centre,
// and one that opens a span on a CW sweep turns it into a linear sweep.
#pragma once

#include <dud/automation/iscpi_client.h>
#include <dud/automation/scpi_commands.h>

#include <QFuture>

#include <cstdint>

namespace dud::core {
class CoreCommandsHost;
}

namespace dud::core {

class StimulusKeeper;
struct StimulusBand;

enum class BandParameter : std::int32_t
{
    Start = 0,
    Stop = 1,
    Center = 2,
    Span = 3
};

class SetFrequencyStimulusCommandHandler
{
public:
    SetFrequencyStimulusCommandHandler(CoreCommandsHost* plugin, BandParameter parameter)
        : m_plugin(plugin), m_parameter(parameter)
    {}
    QFuture<void> operator()(int channel, double value) const;

private:
    static QFuture<void> switchToCwStimulusWithFrequency(StimulusKeeper* keeper, double frequency);
    static QFuture<void> switchToLinearStimulusWithBand(StimulusKeeper* keeper, const StimulusBand& band);

    CoreCommandsHost* m_plugin;
    BandParameter m_parameter;
};

class GetFrequencyStimulusCommandHandler
{
public:
    GetFrequencyStimulusCommandHandler(CoreCommandsHost* plugin, BandParameter parameter)
        : m_plugin(plugin), m_parameter(parameter)
    {}
    QFuture<void> operator()(automation::IScpiClient* client, int channel) const;

private:
    CoreCommandsHost* m_plugin;
    BandParameter m_parameter;
};

// Registers the stimulus commands of a channel in their order.
void registerStimulusCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);

} // namespace dud::core
