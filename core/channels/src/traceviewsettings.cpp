/*
 * Holds view settings for trace tests and the trace manager, and stores them in QSettings. Setters
 * and recall share one path through assign, so recalling a value notifies listeners just as
 * setting it does.
 */
#include <dud/core/channels/traceviewsettings.h>

#include <QSettings>

namespace dud::core {

namespace {
// The member is written before the signal, so slots read the new value. Returning on an equal
// value also ends the loop when two properties are bound to each other.
template <class T, class O, class S> void assign(O* object, T& member, T value, S signal)
{
    if (member == value)
        return;
    member = value;
    emit(object->*signal)();
}
} // namespace

void TraceTestsSettings::setLimitTableShown(bool shown)
{
    assign(this, m_limitTableShown, shown, &TraceTestsSettings::limitTableShownChanged);
}

void TraceTestsSettings::setRippleTableShown(bool shown)
{
    assign(this, m_rippleTableShown, shown, &TraceTestsSettings::rippleTableShownChanged);
}

void TraceTestsSettings::setLimitDrawerState(int state)
{
    assign(this, m_limitDrawerState, state, &TraceTestsSettings::limitDrawerStateChanged);
}

// The limit drawer state is left out, so it lasts only as long as the object.
void TraceTestsSettings::save(QSettings& settings) const
{
    settings.setValue("limit_table_shown", m_limitTableShown);
    settings.setValue("ripple_table_shown", m_rippleTableShown);
}

void TraceTestsSettings::recall(QSettings& settings)
{
    // A missing key sets false, even if the table is shown at the moment.
    setLimitTableShown(settings.value("limit_table_shown", false).toBool());
    setRippleTableShown(settings.value("ripple_table_shown", false).toBool());
}

void TraceManagerSettings::setTraceManagerMode(TraceManagerMode mode)
{
    assign(this, m_mode, mode, &TraceManagerSettings::traceManagerModeChanged);
}

void TraceManagerSettings::setTraceManagerTableHeight(int height)
{
    assign(this, m_tableHeight, height, &TraceManagerSettings::traceManagerTableHeightChanged);
}

void TraceManagerSettings::save(QSettings& settings) const
{
    settings.setValue("trace_manager_mode", static_cast<int>(m_mode));
    settings.setValue("trace_manager_table_height", m_tableHeight);
}

void TraceManagerSettings::recall(QSettings& settings)
{
    // A stored mode outside the enumeration falls back to the table.
    const int mode = settings.value("trace_manager_mode", 0).toInt();
    setTraceManagerMode(mode == 1 ? TraceManagerMode::Column : TraceManagerMode::Table);
    // Only a missing key gives 100; text that is not a number becomes 0 through toInt.
    setTraceManagerTableHeight(settings.value("trace_manager_table_height", 100).toInt());
}

} // namespace dud::core

#include <dud/core/channels/moc_traceviewsettings.cpp>
