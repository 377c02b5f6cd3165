/*
 * Registers the notification channel for fixture simulation, with its one entry for a degenerate
 * transformation, during construction; the center must therefore be non-null and its channels
 * available by then.
 */
#include <dud/core/calibration/fixturesimulationnotifier.h>

#include <dud/core/notifications/notificationcenter.h>

namespace dud::core {

FixtureSimulationNotifier::FixtureSimulationNotifier(notifications::NotificationCenter* center,
                                                     ChannelController* channelController, QObject* parent)
    : QObject(parent), m_center(center), m_channelController(channelController)
{
    m_center->channels()->registerChannel(
        {QStringLiteral("fixture-simulation"),
         tr("Fixture simulation"),
         {{QStringLiteral("degenerate-matrix"), tr("Degenerate transformation"), false}}});
}

} // namespace dud::core
