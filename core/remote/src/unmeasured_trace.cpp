#include <dud/core/remote/unmeasured_trace.h>

#include <dud/automation/automation_error.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/traceview.h>

#include <optional>
#include <string>

namespace dud::core {

void refuseUnmeasuredTrace(TraceView* view)
{
    const auto* trace = view ? qobject_cast<const MeasuringTraceBase*>(view->dataTrace()) : nullptr;
    if (!trace || trace->showsData())
        return;
    const std::optional<MeasurementDataStorage::DataState> state = trace->sourceDataState();
    std::string why;
    if (state && state->measured)
        why = "the sweep that measured it is still being computed";
    else if (state && state->reset == MeasurementDataStorage::DataReset::AbscissaChanged)
        why = "no whole sweep has measured it since the channel's sweep points changed";
    else
        why = "no whole sweep has measured it since the trace was set up";
    throw automation::AutomationError(-230, trace->traceConfigurationDisplayingName().toStdString() +
                                                " is not measured yet: " + why +
                                                " (INIT or TRIG:SING measures it)");
}

} // namespace dud::core
