#include <dud/core/collections/tracetype.h>

namespace dud::core::constants {

// Built once, on first use, from their short texts.
#define DUD_TRACE_TYPE(function, text)                                                                  \
    const TraceType& function()                                                                         \
    {                                                                                                   \
        static const TraceType type(text);                                                              \
        return type;                                                                                    \
    }

DUD_TRACE_TYPE(scatteringTrace, "S")
DUD_TRACE_TYPE(powerTrace, "P")
DUD_TRACE_TYPE(testReceiverTrace, "T")
DUD_TRACE_TYPE(referenceReceiverTrace, "R")
DUD_TRACE_TYPE(edTrace, "Ed")
DUD_TRACE_TYPE(esTrace, "Es")
DUD_TRACE_TYPE(erTrace, "Er")
DUD_TRACE_TYPE(exTrace, "Ex")
DUD_TRACE_TYPE(etTrace, "Et")
DUD_TRACE_TYPE(elTrace, "El")
DUD_TRACE_TYPE(edErDivisionTrace, "Ed/Er")
DUD_TRACE_TYPE(staticTrace, "StaticTrace")
DUD_TRACE_TYPE(memoryTrace, "MemoryTrace")

#undef DUD_TRACE_TYPE

} // namespace dud::core::constants
