/*
 * Defines the identifiers of the trace processing stages and maps each one to the name of its
 * settings group. Every identifier is a function-local static handed out by const reference, so it
 * is built on first call. The group table calls these functions for its keys, so it does not
 * depend on initialisation order between source files.
 */
#include <dud/core/traces/traceconstants.h>

#include <QHash>

namespace dud::core {

namespace constants {

// Each use expands to one accessor, so its static is separate from the others. C++ makes that
// initialisation thread-safe, and later calls return the same object.
#define DUD_STAGE_ID(function, text)                                                                         \
    const dud::id& function()                                                                                \
    {                                                                                                        \
        static const dud::id value(text);                                                                    \
        return value;                                                                                        \
    }

DUD_STAGE_ID(dataCollector, "Core.TraceStage.DataCollector")
DUD_STAGE_ID(memoryTraceMath, "Core.TraceStage.MemoryTraceMath")
DUD_STAGE_ID(phaseOffset, "Core.TraceStage.PhaseOffset")
DUD_STAGE_ID(electricalDelay, "Core.TraceStage.ElectricalDelay")
DUD_STAGE_ID(gating, "Core.TraceStage.Gating")
DUD_STAGE_ID(timeDomain, "Core.TraceStage.TimeDomain")
DUD_STAGE_ID(conversion, "Core.TraceStage.Conversion")
DUD_STAGE_ID(format, "Core.TraceStage.Format")
DUD_STAGE_ID(smoothing, "Core.TraceStage.Smoothing")
DUD_STAGE_ID(traceHold, "Core.TraceStage.TraceHold")

#undef DUD_STAGE_ID

} // namespace constants

QString stageSettingsGroup(const dud::id& stage)
{
    // A new stage needs an entry here as well as an accessor above.
    static const QHash<dud::id, QString> groups{
        {constants::dataCollector(), QStringLiteral("data_collector")},
        {constants::memoryTraceMath(), QStringLiteral("memory_trace_math")},
        {constants::phaseOffset(), QStringLiteral("phase_offset")},
        {constants::electricalDelay(), QStringLiteral("electrical_delay")},
        {constants::gating(), QStringLiteral("gating")},
        {constants::timeDomain(), QStringLiteral("time_domain")},
        {constants::format(), QStringLiteral("format")},
        {constants::smoothing(), QStringLiteral("smoothing")},
        {constants::traceHold(), QStringLiteral("trace_hold")},
        {constants::conversion(), QStringLiteral("conversion")},
    };
    // An identifier missing from the table yields a null QString, not an error.
    return groups.value(stage);
}

} // namespace dud::core
