#include <dud/core/frame/applicationsettings.h>

#include <dud/core/notifications/notificationchannels.h>
#include <dud/objkit/readsettings.h>

#include <QSettings>

namespace dud::core {

namespace {
const QString notificationChannelsGroup = QStringLiteral("notification_channels");
}

void ApplicationSettings::save(QSettings& settings) const
{
    if (!m_channels)
        return;
    settings.beginGroup(notificationChannelsGroup);
    m_channels->save(settings);
    settings.endGroup();
}

void ApplicationSettings::recall(QSettings& settings)
{
    if (!m_channels)
        return;
    if (objkit::ReadSettings group{settings, notificationChannelsGroup})
        m_channels->recall(*group);
}

} // namespace dud::core
