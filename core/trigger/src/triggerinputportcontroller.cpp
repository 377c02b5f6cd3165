/*
 * Provides the list model of trigger input ports and the controller that picks the active one. The
 * row tracker reports a new active port, upon which the controller switches all ports off and
 * turns on the active one if external triggering is wanted. Settings are saved and recalled by
 * row, each port handling its own keys.
 */
#include <dud/core/trigger/triggerinputportcontroller.h>

#include <QSettings>

namespace dud::core {

TriggerInputPortCollection::TriggerInputPortCollection(QObject* parent) : ValueCollection(parent) {}

TriggerInputPortCollection::~TriggerInputPortCollection() = default;

QVariant TriggerInputPortCollection::get(int row, int role) const
{
    if (row < 0 || row >= size())
        return {};
    TriggerInputPort* port = (*this)[row];
    switch (role) {
    case ValueRole:
        return QVariant::fromValue(port);
    // Port indexes start at 0 while the displayed name starts at 1, so index 0 reads "1". A null
    // entry has no name.
    case DisplayingNameRole:
        return port ? QStringLiteral("%1").arg(port->portIndex() + 1) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> TriggerInputPortCollection::roleNames() const
{
    static const QHash<int, QByteArray> names = {{ValueRole, QByteArrayLiteral("value")},
                                                 {DisplayingNameRole, QByteArrayLiteral("displayingName")}};
    return names;
}

TriggerInputPortController::TriggerInputPortController(not_null<TriggerInputPortCollection*> collection)
    : m_collection(collection), m_tracker(collection.get(), false)
{
    connect(&m_tracker, &objkit::ActiveRowTracker::activeOneChanged, this, &TriggerInputPortController::onActivePortChanged);
    connect(&m_tracker, &objkit::ActiveRowTracker::activeIndexChanged, this, &TriggerInputPortController::activeIndexChanged);
}

TriggerInputPortController::~TriggerInputPortController() = default;

void TriggerInputPortController::activateAt(int index)
{
    m_tracker.activateAt(index);
}

// The tracker's empty optional becomes -1, meaning that no row is active.
int TriggerInputPortController::activeIndex() const
{
    return m_tracker.activeIndex().value_or(-1);
}

// Returns null when nothing is active or when the tracked row lies outside the collection, so
// callers have to test the result.
TriggerInputPort* TriggerInputPortController::activePort() const
{
    const int row = activeIndex();
    if (row < 0 || row >= m_collection->size())
        return nullptr;
    return (*m_collection)[row];
}

void TriggerInputPortController::setActiveFirstPort()
{
    if (!m_collection->isEmpty())
        m_tracker.activateAt(0);
}

void TriggerInputPortController::setEnableActiveExternalTrigger(bool enable)
{
    if (enable == m_enableActiveExternalTrigger)
        return;
    // The wish is remembered even without an active port; onActivePortChanged applies it as soon
    // as there is one.
    m_enableActiveExternalTrigger = enable;
    if (TriggerInputPort* port = activePort())
        port->setEnabled(enable);
}

void TriggerInputPortController::onActivePortChanged()
{
    // Switching everything off first covers the previously active port, which is not known here,
    // and avoids enabling the new port while the old one is still on. Ports that are already off
    // return early from setEnabled.
    for (TriggerInputPort* port : *m_collection)
        if (port)
            port->setEnabled(false);
    if (m_enableActiveExternalTrigger)
        if (TriggerInputPort* port = activePort())
            port->setEnabled(true);
    // Emitted last, so that listeners find the enable states already updated.
    emit activePortChanged();
}

void TriggerInputPortController::save(QSettings& settings) const
{
    settings.beginWriteArray(QStringLiteral("trigger_input_ports"), m_collection->size());
    for (int i = 0; i < m_collection->size(); ++i) {
        // The array index equals the row, even for a null port, whose entry stays blank. Skipping
        // the index instead would shift the later ports on recall.
        settings.setArrayIndex(i);
        if (TriggerInputPort* port = (*m_collection)[i])
            port->save(settings);
    }
    settings.endArray();
}

void TriggerInputPortController::recall(QSettings& settings)
{
    const int saved = settings.beginReadArray(QStringLiteral("trigger_input_ports"));
    // Only rows present on both sides are recalled. With 4 saved entries and 2 ports the last 2
    // entries are ignored; with 1 entry and 2 ports the second port keeps its settings.
    const int count = std::min(saved, m_collection->size());
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        if (TriggerInputPort* port = (*m_collection)[i])
            port->recall(settings);
    }
    settings.endArray();
}

} // namespace dud::core

#include <dud/core/trigger/moc_triggerinputportcontroller.cpp>
