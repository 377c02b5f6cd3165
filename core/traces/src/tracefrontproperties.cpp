/*
 * Keeps the positions of the marker and statistics lists and carries them to and from the
 * settings. The setters share one helper that stores and signals real changes only, and recalling
 * goes through the same setters, so listeners hear of restored positions too.
 */
#include <dud/core/traces/tracefrontproperties.h>

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace dud::core {

namespace {

// Equal when |a - b| * 1e12 <= min(|a|, |b|).
template <class Signal> void update(TraceFrontProperties* owner, double& stored, double value, Signal signal)
{
    // The tolerance is relative: from 100, a change of 1e-11 scales to 10 and is ignored, while
    // 1e-9 scales to 1000 and is stored. When one side is zero the limit is zero, so leaving or
    // reaching zero counts as a change.
    if (std::abs(stored - value) * 1e12 <= std::min(std::abs(stored), std::abs(value)))
        return;
    // Stored before the signal, so that a slot reading the property sees the new value.
    stored = value;
    emit(owner->*signal)();
}

} // namespace

void TraceFrontProperties::setMarkerListPositionX(double value)
{
    update(this, m_markerListPositionX, value, &TraceFrontProperties::markerListPositionXChanged);
}

void TraceFrontProperties::setMarkerListPositionY(double value)
{
    update(this, m_markerListPositionY, value, &TraceFrontProperties::markerListPositionYChanged);
}

void TraceFrontProperties::setStatisticsListPositionX(double value)
{
    update(this, m_statisticsListPositionX, value, &TraceFrontProperties::statisticsListPositionXChanged);
}

void TraceFrontProperties::setStatisticsListPositionY(double value)
{
    update(this, m_statisticsListPositionY, value, &TraceFrontProperties::statisticsListPositionYChanged);
}

void TraceFrontProperties::save(QSettings& settings) const
{
    settings.setValue("markers_list_position_x", m_markerListPositionX);
    settings.setValue("markers_list_position_y", m_markerListPositionY);
    settings.setValue("statistics_list_position_x", m_statisticsListPositionX);
    settings.setValue("statistics_list_position_y", m_statisticsListPositionY);
}

void TraceFrontProperties::recall(QSettings& settings)
{
    setMarkerListPositionX(settings.value("markers_list_position_x", 0.0).toDouble());
    setMarkerListPositionY(settings.value("markers_list_position_y", 0.0).toDouble());
    setStatisticsListPositionX(settings.value("statistics_list_position_x", notPlaced).toDouble());
    setStatisticsListPositionY(settings.value("statistics_list_position_y", notPlaced).toDouble());
}

} // namespace dud::core

#include <dud/core/traces/moc_tracefrontproperties.cpp>
