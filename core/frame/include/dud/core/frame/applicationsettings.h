// The application's own settings (measurement system, action bar, window placements,
// notification switches); kept by the core plug-in by value.
#pragma once

#include <QObject>

class QSettings;

namespace dud::core {

namespace notifications {
class NotificationChannelRegistry;
}

class ApplicationSettings : public QObject
{
    Q_OBJECT

public:
    ApplicationSettings() : ApplicationSettings(nullptr) {}
    explicit ApplicationSettings(QObject* parent) : QObject(parent) {}
    ~ApplicationSettings() override = default;

    void setNotificationChannels(notifications::NotificationChannelRegistry* channels)
    {
        m_channels = channels;
    }
    notifications::NotificationChannelRegistry* notificationChannels() const { return m_channels; }

    // The group "settings" of a saved state; the notification switches in "notification_channels".
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

private:
    notifications::NotificationChannelRegistry* m_channels = nullptr;
};

} // namespace dud::core
