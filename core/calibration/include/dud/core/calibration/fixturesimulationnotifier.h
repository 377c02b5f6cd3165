// Posts a notification while fixture simulation acts on a channel.
#pragma once

#include <QObject>

namespace dud::core {

namespace notifications {
class NotificationCenter;
}
class ChannelController;

// Declares the channel "fixture-simulation".
class FixtureSimulationNotifier : public QObject
{
    Q_OBJECT

public:
    FixtureSimulationNotifier(notifications::NotificationCenter* center, ChannelController* channelController,
                              QObject* parent = nullptr);
    ~FixtureSimulationNotifier() override = default;

private:
    notifications::NotificationCenter* m_center;
    ChannelController* m_channelController;
};

} // namespace dud::core
