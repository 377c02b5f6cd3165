/*
 * Keeps the option to show markers of the active trace only, signals when the setter changes it,
 * and stores it in a settings group of its own.
 */
#include <dud/core/traces/tracesviewsettings.h>

#include <QSettings>

namespace dud::core {

void TracesViewSettings::setMarkersOfActiveTraceOnly(bool on)
{
    if (on == m_markersOfActiveTraceOnly)
        return;
    m_markersOfActiveTraceOnly = on;
    emit markersOfActiveTraceOnlyChanged();
}

void TracesViewSettings::save(QSettings& settings) const
{
    settings.beginGroup("view_settings");
    settings.setValue("markers_of_active_trace_only", m_markersOfActiveTraceOnly);
    settings.endGroup();
}

void TracesViewSettings::recall(QSettings& settings)
{
    settings.beginGroup("view_settings");
    // A missing key turns the option on.
    m_markersOfActiveTraceOnly = settings.value("markers_of_active_trace_only", true).toBool();
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/traces/moc_tracesviewsettings.cpp>
