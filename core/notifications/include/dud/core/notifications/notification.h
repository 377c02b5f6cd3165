// The record that notifiers post to the notification center.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace dud::core::notifications {

// Gives the namespace a meta-object, which Q_ENUM_NS needs to register Severity outside a class.
Q_NAMESPACE

enum class Severity
{
    Info = 0,
    Warning = 1,
    Error = 2
};
Q_ENUM_NS(Severity)

struct NotificationAction
{
    QString id;
    QString text;
    // Empty unless the notifier sets it; calling an empty std::function throws.
    std::function<void()> callback;
};

// The id is the identity of the record: upserting another with the same id replaces this one in
// its row.
struct Notification
{
    QString id;
    QString channelId;
    QString eventId;
    Severity severity = Severity::Info;
    QString title;
    QString message;
    QDateTime timestamp;
    bool dismissible = true;
    std::vector<NotificationAction> actions;
    std::function<void()> onActivate;
    QUrl component;
    QVariantMap properties;
};

// What a notifier declares once for its channel.
struct EventTypeDeclaration
{
    QString id;
    QString displayName;
    bool suppressible = true;
};

// Passed to registerChannel() of the channel registry, which keeps the user's switches.
struct ChannelDeclaration
{
    QString id;
    QString displayName;
    std::vector<EventTypeDeclaration> events;
};

} // namespace dud::core::notifications
