// The refusal of a trace's data before a whole sweep has measured it.
#pragma once

namespace dud::core {

class TraceView;

// -230 for a trace of a measure parameter whose data no whole sweep has measured since the trace was set up
// or its channel's points changed, or that the trace has not computed yet: what it holds are placeholders,
// never handed out as data. The reason says which.
void refuseUnmeasuredTrace(TraceView* view);

} // namespace dud::core
