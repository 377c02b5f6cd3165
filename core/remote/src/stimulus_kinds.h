// The kinds of a channel's current stimulus as the stimulus and power commands tell them apart,
// and the pieces of the stimulus group registered from their own files.
#pragma once

#include <dud/automation/automation_error.h>
#include <dud/automation/scpi_commands.h>
#include <dud/core/remote/keyword_table.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/stimulus/basefrequencystimulus.h>
#include <dud/core/stimulus/continuouswavestimulus.h>
#include <dud/core/stimulus/istimulus.h>
#include <dud/core/stimulus/powerstimulus.h>
#include <dud/core/stimulus/segmentstimulus.h>

namespace dud::core {
class CoreCommandsHost;
}

namespace dud::core {

template <> struct ScpiEnumTraits<IStimulus::Type>
{
    static const auto& table() { return keywords::sweepType; }
};

namespace stimulus_kind {

// The stimuli hand their controllers out read-only; the controllers' requests queue the change.
inline BaseFrequencyStimulus* frequency(IStimulus* stimulus)
{
    return dynamic_cast<BaseFrequencyStimulus*>(stimulus);
}
inline SegmentController* segment(IStimulus* stimulus)
{
    if (stimulus == nullptr || typeid(*stimulus) != typeid(SegmentStimulus))
        return nullptr;
    return static_cast<SegmentStimulus*>(stimulus)->controller();
}
inline PowerStimulusController* power(IStimulus* stimulus)
{
    if (stimulus == nullptr || typeid(*stimulus) != typeid(PowerStimulus))
        return nullptr;
    return static_cast<PowerStimulus*>(stimulus)->controller();
}
inline ContinuousWaveStimulusController* cw(IStimulus* stimulus)
{
    if (stimulus == nullptr || typeid(*stimulus) != typeid(ContinuousWaveStimulus))
        return nullptr;
    return const_cast<ContinuousWaveStimulusController*>(
        static_cast<ContinuousWaveStimulus*>(stimulus)->controller());
}

// A stimulus of a kind the command does not take.
[[noreturn]] inline void refuse()
{
    throw automation::AutomationError(-108);
}

} // namespace stimulus_kind

// Source power commands: the common level and the per-port levels, coupling and slopes; and the
// power range of a power sweep.
void registerSourcePowerLevelCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);
void registerSourcePowerRangeCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);
// The segment table of a segment sweep as one list of numbers.
void registerSegmentTableCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands);

} // namespace dud::core
