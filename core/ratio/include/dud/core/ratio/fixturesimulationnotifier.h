// Turns the sweep rejections of a channel's embedding and de-embedding stages (a degenerate
// fixture transformation) into one persistent error notification per channel and stage, withdrawn
// as soon as the stage works again.
#pragma once

#include <netcalc/corrections/embedding.h>

#include <QHash>
#include <QObject>

#include <functional>

namespace dud::core {

namespace notifications {
class NotificationCenter;
}
class ChannelController;
class RatioMeasurement;

// Declares the channel "fixture-simulation".
class FixtureSimulationNotifier : public QObject
{
    Q_OBJECT

public:
    // Gives the channel's position in the channel list (from 0), or -1 once it is no longer listed.
    using ChannelPosition = std::function<int()>;

    FixtureSimulationNotifier(notifications::NotificationCenter* center, ChannelController* channelController,
                              QObject* parent = nullptr);
    ~FixtureSimulationNotifier() override = default;

    // Follows the fixture managers of a channel's measurement; the channel list calls these as
    // channels are added and about to be removed.
    void attachChannel(const QObject* channel, RatioMeasurement* measurement, ChannelPosition position);
    void detachChannel(const QObject* channel, RatioMeasurement* measurement);

    static QString notificationId(const QObject* channel, vna::embedding::Type type);
    void reconcile(const QObject* channel, vna::embedding::Type type, bool rejected);

private:
    notifications::NotificationCenter* m_center;
    ChannelController* m_channelController;
    QHash<const QObject*, ChannelPosition> m_positions;
};

} // namespace dud::core
