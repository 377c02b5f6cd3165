#include <dud/core/frame/notificationcenter.h>
#include <dud/core/frame/reportmanager.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

namespace notifications {

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
    , m_channels(std::make_unique<NotificationChannelRegistry>())
{}

NotificationCenter::~NotificationCenter() = default;

} // namespace notifications

ReportManager::ReportManager(QQmlEngine* engine, devices::VnaBase* vna, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_vna(vna)
{}

ReportManager::~ReportManager() = default;

void ReportManager::setVna(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* ReportManager::vna() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
