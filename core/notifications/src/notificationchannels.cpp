/*
 * Holds the switches that decide which notifications are shown: one per channel and one per event
 * type within it. A change of either switch reaches the registry as filterChanged, on which
 * listeners re-check what they show. Flags read from settings are kept in m_storedFlags apart from
 * the live objects, so they can be applied to channels and event types declared later and written
 * back even if those never appear.
 */
#include <dud/core/notifications/notificationchannels.h>

#include <QDebug>
#include <QSettings>

#include <algorithm>

namespace dud::core::notifications {

namespace {

// Keys are relative to the group open in the settings, for example vna-devices/enabled, or
// vna-devices/events/device-found/enabled for an event type.
QString channelKey(const QString& channelId)
{
    return channelId + QStringLiteral("/enabled");
}

QString eventKey(const QString& channelId, const QString& eventId)
{
    return channelId + QStringLiteral("/events/") + eventId + QStringLiteral("/enabled");
}

} // namespace

NotificationEventType::NotificationEventType(const EventTypeDeclaration& declaration, QObject* parent)
    : QObject(parent), m_id(declaration.id), m_displayName(declaration.displayName),
      m_suppressible(declaration.suppressible)
{}

NotificationEventType::~NotificationEventType() = default;

void NotificationEventType::setEnabled(bool enabled)
{
    // A type that is not suppressible ignores the call, so its flag keeps its initial value even
    // when stored settings say otherwise.
    if (!m_suppressible || enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

NotificationChannel::NotificationChannel(const QString& id, const QString& displayName, QObject* parent)
    : QObject(parent), m_id(id), m_displayName(displayName)
{}

NotificationChannel::~NotificationChannel() = default;

void NotificationChannel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Set before the signal, because listeners ask isEnabled again while it is being emitted.
    m_enabled = enabled;
    emit enabledChanged();
}

// True as soon as one event type can be silenced; a channel without event types gives false.
bool NotificationChannel::isSuppressible() const
{
    return std::any_of(m_events.begin(), m_events.end(),
                       [](const NotificationEventType* e) { return e->isSuppressible(); });
}

NotificationEventType* NotificationChannel::eventById(const QString& id) const
{
    for (NotificationEventType* event : m_events)
        if (event->id() == id)
            return event;
    return nullptr;
}

NotificationEventType* NotificationChannel::addEvent(const EventTypeDeclaration& declaration)
{
    // The first declaration wins: a repeated id returns the existing object with its name and
    // flags untouched and emits nothing.
    if (NotificationEventType* existing = eventById(declaration.id))
        return existing;
    // The channel is the parent and so owns the event type.
    auto* event = new NotificationEventType(declaration, this);
    m_events.append(event);
    emit eventsChanged();
    return event;
}

QQmlListProperty<NotificationEventType> NotificationChannel::eventsProperty()
{
    // Works on m_events itself, not on a copy.
    return QQmlListProperty<NotificationEventType>(this, &m_events);
}

NotificationChannelRegistry::NotificationChannelRegistry(QObject* parent) : QObject(parent) {}

NotificationChannelRegistry::~NotificationChannelRegistry() = default;

void NotificationChannelRegistry::registerChannel(const ChannelDeclaration& declaration)
{
    if (channel(declaration.id)) {
        qWarning() << "NotificationChannelRegistry: channel already declared:" << declaration.id;
        return;
    }
    auto* created = new NotificationChannel(declaration.id, declaration.displayName, this);
    m_channels.append(created);
    // Both connections must stand before the events are added, since each addEvent emits
    // eventsChanged and that is what links the new event type to the filter.
    connect(created, &NotificationChannel::enabledChanged, this, &NotificationChannelRegistry::filterChanged);
    connect(created, &NotificationChannel::eventsChanged, this,
            [this, created] { onChannelEventsChanged(created); });
    for (const EventTypeDeclaration& event : declaration.events)
        created->addEvent(event);
    // Needed for a channel declared without events, for which no eventsChanged has applied the
    // flags.
    applyStoredFlags(created);
    emit channelsChanged();
}

NotificationChannel* NotificationChannelRegistry::channel(const QString& id) const
{
    for (NotificationChannel* c : m_channels)
        if (c->id() == id)
            return c;
    return nullptr;
}

// In doubt a notification is shown: no channel or an unknown channel is not suppressed. An unknown
// event follows its channel's switch alone. A type that is not suppressible gets through even when
// the channel is off; for the others, either switch being off is enough.
bool NotificationChannelRegistry::isSuppressed(const QString& channelId, const QString& eventId) const
{
    if (channelId.isEmpty())
        return false;
    const NotificationChannel* c = channel(channelId);
    if (!c) {
        qWarning() << "NotificationChannelRegistry: unknown channel" << channelId;
        return false;
    }
    const NotificationEventType* event = c->eventById(eventId);
    if (!event) {
        qWarning() << "NotificationChannelRegistry: unknown event" << eventId << "in channel" << channelId;
        return !c->isEnabled();
    }
    if (!event->isSuppressible())
        return false;
    return !c->isEnabled() || !event->isEnabled();
}

void NotificationChannelRegistry::save(QSettings& settings) const
{
    // Stored flags go first so that the live switches written below override them under the same
    // key. What remains are the flags of channels and events not declared in this run.
    for (auto it = m_storedFlags.cbegin(); it != m_storedFlags.cend(); ++it)
        settings.setValue(it.key(), it.value());
    for (const NotificationChannel* c : m_channels) {
        settings.setValue(channelKey(c->id()), c->isEnabled());
        for (const NotificationEventType* event : c->events())
            settings.setValue(eventKey(c->id(), event->id()), event->isEnabled());
    }
}

void NotificationChannelRegistry::recall(QSettings& settings)
{
    // Flags of an earlier recall are dropped, but a live switch without a stored flag keeps its
    // current state.
    m_storedFlags.clear();
    for (const QString& key : settings.allKeys())
        if (key.endsWith(QLatin1String("enabled")))
            m_storedFlags.insert(key, settings.value(key).toBool());
    for (NotificationChannel* c : m_channels)
        applyStoredFlags(c);
    // Emitted even if no switch changed, so listeners can count on at least one signal per recall.
    emit filterChanged();
}

QQmlListProperty<NotificationChannel> NotificationChannelRegistry::channelsProperty()
{
    return QQmlListProperty<NotificationChannel>(this, &m_channels);
}

void NotificationChannelRegistry::onChannelEventsChanged(NotificationChannel* channel)
{
    // Goes over all the channel's events each time one is added. Qt::UniqueConnection keeps those
    // already linked from being connected twice, which would repeat filterChanged for one change.
    for (NotificationEventType* event : channel->events())
        connect(event, &NotificationEventType::enabledChanged, this,
                &NotificationChannelRegistry::filterChanged, Qt::UniqueConnection);
    applyStoredFlags(channel);
}

void NotificationChannelRegistry::applyStoredFlags(NotificationChannel* channel)
{
    const auto stored = m_storedFlags.constFind(channelKey(channel->id()));
    // No stored flag means no change, not switched off.
    if (stored != m_storedFlags.cend())
        channel->setEnabled(stored.value());
    for (NotificationEventType* event : channel->events()) {
        const auto flag = m_storedFlags.constFind(eventKey(channel->id(), event->id()));
        if (flag != m_storedFlags.cend())
            event->setEnabled(flag.value());
    }
}

} // namespace dud::core::notifications

#include <dud/core/notifications/moc_notificationchannels.cpp>
