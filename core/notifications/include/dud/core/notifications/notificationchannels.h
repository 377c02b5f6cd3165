// The channels that notifiers declare, their event types and the user's switches.
#pragma once

#include <dud/core/notifications/notification.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlListProperty>

class QSettings;

namespace dud::core::notifications {

class NotificationEventType : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool suppressible READ isSuppressible CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)

public:
    NotificationEventType(const EventTypeDeclaration& declaration, QObject* parent);
    ~NotificationEventType() override;

    QString id() const { return m_id; }
    QString displayName() const { return m_displayName; }
    bool isSuppressible() const { return m_suppressible; }
    bool isEnabled() const { return m_enabled; }
    // Has an effect only on a suppressible event type.
    void setEnabled(bool enabled);

signals:
    void enabledChanged();

private:
    QString m_id;
    QString m_displayName;
    bool m_suppressible = true;
    bool m_enabled = true;
};

class NotificationChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(bool suppressible READ isSuppressible NOTIFY eventsChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QQmlListProperty<dud::core::notifications::NotificationEventType> events READ eventsProperty
                   NOTIFY eventsChanged)

public:
    NotificationChannel(const QString& id, const QString& displayName, QObject* parent);
    ~NotificationChannel() override;

    QString id() const { return m_id; }
    QString displayName() const { return m_displayName; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // True when at least one event type can be switched off.
    bool isSuppressible() const;
    const QList<NotificationEventType*>& events() const { return m_events; }
    NotificationEventType* eventById(const QString& id) const;
    // An event type of that identifier is returned unchanged; otherwise a new one is appended.
    NotificationEventType* addEvent(const EventTypeDeclaration& declaration);

signals:
    void enabledChanged();
    void eventsChanged();

private:
    QQmlListProperty<NotificationEventType> eventsProperty();

    QString m_id;
    QString m_displayName;
    bool m_enabled = true;
    QList<NotificationEventType*> m_events;
};

class NotificationChannelRegistry : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<dud::core::notifications::NotificationChannel> channels READ channelsProperty
                   NOTIFY channelsChanged)

public:
    NotificationChannelRegistry() : NotificationChannelRegistry(nullptr) {}
    explicit NotificationChannelRegistry(QObject* parent);
    ~NotificationChannelRegistry() override;

    void registerChannel(const ChannelDeclaration& declaration);
    NotificationChannel* channel(const QString& id) const;
    const QList<NotificationChannel*>& channels() const { return m_channels; }
    bool isSuppressed(const QString& channelId, const QString& eventId) const;

    // The switches, in the settings' current group.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void channelsChanged();
    void filterChanged();

private:
    QQmlListProperty<NotificationChannel> channelsProperty();
    void onChannelEventsChanged(NotificationChannel* channel);
    void applyStoredFlags(NotificationChannel* channel);

    QList<NotificationChannel*> m_channels;
    // Every switch read from the settings, also of channels that have not registered (yet).
    QHash<QString, bool> m_storedFlags;
};

} // namespace dud::core::notifications
