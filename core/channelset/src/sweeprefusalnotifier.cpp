/*
 * Keeps one notification per refused channel in step with that channel's refusal state. Attaching
 * a channel connects its refusalChanged signal to reconcile(), which posts or removes the
 * notification, and detaching undoes both. standingRefusals() builds the same messages on demand
 * from the current state.
 */
#include <dud/core/channelset/sweeprefusalnotifier.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/notifications/notificationcenter.h>

#include <cstdint>

namespace dud::core {

namespace {
const QString channelId = QStringLiteral("sweeps");
const QString eventId = QStringLiteral("refused");
} // namespace

SweepRefusalNotifier::SweepRefusalNotifier(notifications::NotificationCenter* center, ChannelCollection* channels,
                                           QObject* parent)
    : QObject(parent), m_center(center), m_channels(channels)
{
    // Registered before the loop below, because attaching an already refused channel posts at once
    // under these ids. The center must not be null.
    m_center->channels()->registerChannel({channelId, tr("Sweeps"), {{eventId, tr("Sweep refused"), false}}});
    if (!channels)
        return;
    for (Channel* channel : *channels)
        attach(channel);
    connect(channels, &ChannelCollection::channelAdded, this, &SweepRefusalNotifier::attach);
    connect(channels, &ChannelCollection::channelAboutToBeRemoved, this, &SweepRefusalNotifier::detach);
}

QString SweepRefusalNotifier::notificationId(const Channel* channel)
{
    // Built from the address, not the position, so the id stays the same when other channels are
    // added or removed.
    return QStringLiteral("sweep-refused-%1").arg(static_cast<quintptr>(reinterpret_cast<std::uintptr_t>(channel)));
}

QString SweepRefusalNotifier::messageOf(const Channel* channel) const
{
    const int position = m_channels ? m_channels->indexOf(channel) : -1;
    // Positions are shown from one: index 0 reads "Channel 1". The refusal text goes in last, so a
    // "%1" inside it is not taken for a placeholder.
    return tr("Channel %1: the analyzer refused the sweep: %2. The channel sweeps again once its settings fit.")
        .arg(position + 1)
        .arg(channel->refusal());
}

// Covers refusals found during construction, when nothing can be connected to refused() yet.
std::vector<QString> SweepRefusalNotifier::standingRefusals() const
{
    std::vector<QString> standing;
    if (!m_channels)
        return standing;
    for (const Channel* channel : *m_channels) {
        if (channel && channel->isRefused())
            standing.push_back(messageOf(channel));
    }
    return standing;
}

void SweepRefusalNotifier::attach(Channel* channel)
{
    if (!channel)
        return;
    connect(channel, &Triggerable::refusalChanged, this, [this, channel] { reconcile(channel); });
    reconcile(channel);
}

void SweepRefusalNotifier::detach(Channel* channel)
{
    if (!channel)
        return;
    // Drops every connection from the channel to this object, the lambda included, before the
    // removal, so no later change posts again.
    disconnect(channel, nullptr, this, nullptr);
    m_center->remove(notificationId(channel));
}

void SweepRefusalNotifier::reconcile(Channel* channel)
{
    const QString id = notificationId(channel);
    if (!channel->isRefused()) {
        m_center->remove(id);
        return;
    }
    const QString message = messageOf(channel);
    // Passed as an argument, so percent signs in the message are not read as format directives.
    qWarning("%s", qPrintable(message));
    notifications::Notification notification;
    notification.id = id;
    notification.channelId = channelId;
    notification.eventId = eventId;
    notification.severity = notifications::Severity::Error;
    notification.title = tr("Sweep refused");
    notification.message = message;
    notification.dismissible = true;
    m_center->post(std::move(notification));
    emit refused(message);
}

} // namespace dud::core

#include <dud/core/channelset/moc_sweeprefusalnotifier.cpp>
