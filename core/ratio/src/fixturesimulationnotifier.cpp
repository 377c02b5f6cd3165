/*
 * Turns sweep rejections of a channel's embedding and de-embedding stages into notifications.
 * attachChannel links both managers of a measurement, reconcile posts or removes the notification
 * that matches the reported state, and detachChannel cuts the links and clears what is left. At
 * most one notification exists per channel and type, because its identifier is built from those
 * two.
 */
#include <dud/core/ratio/fixturesimulationnotifier.h>

#include <dud/core/ratio/embeddeembedmanager.h>
#include <dud/core/ratio/ratiomeasurement.h>
#include <dud/core/notifications/notificationcenter.h>

namespace dud::core {

namespace {
const QString channelId = QStringLiteral("fixture-simulation");
const QString eventId = QStringLiteral("degenerate-matrix");

QString typeText(vna::embedding::Type type)
{
    // These words go into notification identifiers, so they are not translated, unlike the message
    // text.
    switch (type) {
    case vna::embedding::Embedding:
        return QStringLiteral("embedding");
    case vna::embedding::Deembedding:
        return QStringLiteral("deembedding");
    }
    return {};
}
} // namespace

FixtureSimulationNotifier::FixtureSimulationNotifier(notifications::NotificationCenter* center,
                                                     ChannelController* channelController, QObject* parent)
    : QObject(parent), m_center(center), m_channelController(channelController)
{
    // Registered on construction, before a measurement can be attached, so that the channel and
    // event named in a notification are known to the center.
    m_center->channels()->registerChannel(
        {channelId, tr("Fixture simulation"), {{eventId, tr("Degenerate transformation"), false}}});
}

QString FixtureSimulationNotifier::notificationId(const QObject* channel, vna::embedding::Type type)
{
    // The channel's address serves purely as a number that tells channels apart; the object behind
    // it is not touched.
    return QStringLiteral("fixture-degenerate-%1-%2")
        .arg(static_cast<quintptr>(reinterpret_cast<std::uintptr_t>(channel)))
        .arg(typeText(type));
}

void FixtureSimulationNotifier::attachChannel(const QObject* channel, RatioMeasurement* measurement,
                                              ChannelPosition position)
{
    if (!channel || !measurement)
        return;
    // Stored before the links are made, so that the first rejection already finds the position.
    m_positions.insert(channel, std::move(position));
    connect(measurement->embeddingManager(), &EmbedDeembedManager::sweepRejectionChanged, this,
            [this, channel](bool rejected) { reconcile(channel, vna::embedding::Embedding, rejected); });
    connect(measurement->deembeddingManager(), &EmbedDeembedManager::sweepRejectionChanged, this,
            [this, channel](bool rejected) { reconcile(channel, vna::embedding::Deembedding, rejected); });
}

void FixtureSimulationNotifier::detachChannel(const QObject* channel, RatioMeasurement* measurement)
{
    // Without a measurement there are no managers to disconnect, but the notifications are still
    // withdrawn.
    if (measurement) {
        disconnect(measurement->embeddingManager(), nullptr, this, nullptr);
        disconnect(measurement->deembeddingManager(), nullptr, this, nullptr);
    }
    m_positions.remove(channel);
    m_center->remove(notificationId(channel, vna::embedding::Embedding));
    m_center->remove(notificationId(channel, vna::embedding::Deembedding));
}

void FixtureSimulationNotifier::reconcile(const QObject* channel, vna::embedding::Type type, bool rejected)
{
    const QString id = notificationId(channel, type);
    if (!rejected) {
        m_center->remove(id);
        return;
    }
    // Repeated rejections leave the notification already shown in place.
    if (m_center->contains(id))
        return;
    // The position is called when the message is made, so it reflects the channel's place at that
    // time: 0 is shown as channel 1. The number 0 stands for a missing position.
    const auto position = m_positions.value(channel);
    const int number = position ? position() + 1 : 0;
    notifications::Notification notification;
    notification.id = id;
    notification.channelId = channelId;
    notification.eventId = eventId;
    notification.severity = notifications::Severity::Error;
    notification.title = tr("Fixture simulation");
    notification.message = tr("%1 in channel %2: computation error. The affected data was cleared")
                               .arg(type == vna::embedding::Embedding ? tr("Embedding") : tr("De-embedding"))
                               .arg(number);
    // The user cannot close it; it goes when the stage recovers or the channel is detached.
    notification.dismissible = false;
    m_center->post(std::move(notification));
}

} // namespace dud::core

#include <dud/core/ratio/moc_fixturesimulationnotifier.cpp>
