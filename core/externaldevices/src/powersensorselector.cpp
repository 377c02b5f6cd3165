/*
 * Keeps track of which sensor of the collection is selected. The tracker works on the proxy and
 * holds the selection, so selecting by view or by index both end in it, and its two signals are
 * passed on as this class's own.
 */
#include <dud/core/externaldevices/powersensorselector.h>

#include <dud/core/externaldevices/powersensorscollection.h>

namespace dud::core {

PowerSensorSelector::PowerSensorSelector(utils::Association<PowerSensorsCollection> collection)
    : m_collection(collection), m_proxy(collection.get()), m_tracker(&m_proxy, true)
{
    connect(&m_tracker, &objkit::ActiveRowTracker::activeIndexChanged, this,
            &PowerSensorSelector::selectedIndexChanged);
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this,
            &PowerSensorSelector::selectedSensorChanged);
}

PowerSensorSelector::~PowerSensorSelector() = default;

void PowerSensorSelector::selectSensor(PowerSensorDeviceView* view)
{
    m_tracker.activateAt(m_proxy.indexOf(view));
}

void PowerSensorSelector::selectSensorAt(int index)
{
    m_tracker.activateAt(index);
}

int PowerSensorSelector::selectedIndex() const
{
    return m_tracker.activeIndex().value_or(-1);
}

PowerSensorDeviceView* PowerSensorSelector::selectedSensor() const
{
    const auto row = m_tracker.activeIndex();
    // The tracked index counts the proxy's rows, so the view is read from the proxy, not from the
    // collection.
    return row ? m_proxy.at(*row) : nullptr;
}

} // namespace dud::core

#include <dud/core/externaldevices/moc_powersensorselector.cpp>
