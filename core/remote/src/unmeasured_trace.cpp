/*
 * Stops a command on a view whose measuring trace states why it is unmeasured, throwing error -230
 * with that reason; a null view, another kind of trace or an empty reason passes.
 */
#include <dud/core/remote/unmeasured_trace.h>

#include <dud/automation/automation_error.h>
#include <dud/core/traces/measuringtracebase.h>
#include <dud/core/traceviews/traceview.h>

#include <string>

namespace dud::core {

void refuseUnmeasuredTrace(TraceView* view)
{
    const auto* trace = view ? qobject_cast<const MeasuringTraceBase*>(view->dataTrace()) : nullptr;
    if (!trace)
        return;
    const QString reason = trace->unmeasuredReason();
    if (reason.isEmpty())
        return;
    throw automation::AutomationError(-230, reason.toStdString() + " (INIT or TRIG:SING measures it)");
}

} // namespace dud::core
