// Tells of the sweeps the analyzer refuses (a stimulus beyond its model): one error notification per
// channel naming what does not fit, withdrawn once the channel's sweep is tried again, and the line a
// remote client's error queue gets.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace dud::core {

namespace notifications {
class NotificationCenter;
}
class Channel;
class ChannelCollection;

// Declares the channel "sweeps".
class SweepRefusalNotifier : public QObject
{
    Q_OBJECT

public:
    SweepRefusalNotifier(notifications::NotificationCenter* center, ChannelCollection* channels,
                         QObject* parent = nullptr);
    ~SweepRefusalNotifier() override = default;

    static QString notificationId(const Channel* channel);
    // "Channel 2: the analyzer refused the sweep: the point delay ..."
    QString messageOf(const Channel* channel) const;
    // The message of every channel whose sweep stands refused, in the channels' order.
    std::vector<QString> standingRefusals() const;

signals:
    // A channel's sweep was refused: the message told in the window.
    void refused(const QString& message);

private:
    void attach(Channel* channel);
    void detach(Channel* channel);
    void reconcile(Channel* channel);

    notifications::NotificationCenter* m_center;
    QPointer<ChannelCollection> m_channels;
};

} // namespace dud::core
