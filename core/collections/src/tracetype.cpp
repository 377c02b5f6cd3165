/*
 * Stores a trace type in settings, reads it back, and provides the shared constants for the known
 * types. Saving and recalling use the same group and keys, and both parts are kept because
 * equality compares the identifier as well as the name.
 */
#include <dud/core/collections/tracetype.h>

#include <QSettings>

namespace dud::core {

void TraceType::save(QSettings& settings) const
{
    // The identifier writes its keys while this group is open, so they land beside "trace_name".
    // The group must be closed again, or the caller's later keys would end up inside it.
    settings.beginGroup(QStringLiteral("trace_type_info"));
    m_id.save(settings);
    settings.setValue(QStringLiteral("trace_name"), m_traceName);
    settings.endGroup();
}

void TraceType::recall(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("trace_type_info"));
    m_id.recall(settings);
    // A missing key leaves the name empty and does not keep the earlier one.
    m_traceName = settings.value(QStringLiteral("trace_name")).toString();
    settings.endGroup();
}

} // namespace dud::core

namespace dud::core::constants {

// Built once, on first use, from their short texts.
#define DUD_TRACE_TYPE(function, text)                                                                  \
    const TraceType& function()                                                                         \
    {                                                                                                   \
        static const TraceType type(text);                                                              \
        return type;                                                                                    \
    }

// Local statics make these usable while other static objects are still being built, and concurrent
// first calls construct each one once.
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

#include <dud/core/collections/moc_tracetype.cpp>
