/*
 * Registers the notification channel for CSV export and keeps the analyzer that a report manager
 * works with.
 */
#include <dud/core/frame/filemanagers.h>
#include <dud/core/frame/reportmanager.h>
#include <dud/core/notifications/notificationcenter.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

CsvExportNotifier::CsvExportNotifier(notifications::NotificationCenter* center, CSVManager* manager,
                                     QObject* parent)
    : QObject(parent), m_center(center), m_manager(manager)
{
    // Registered on construction, so center must not be null. The identifiers stay untranslated,
    // while the titles go through tr().
    m_center->channels()->registerChannel({QStringLiteral("csv-export"),
                                           tr("CSV export"),
                                           {{QStringLiteral("succeeded"), tr("Export succeeded"), true},
                                            {QStringLiteral("failed"), tr("Export failed"), true}}});
}

ReportManager::ReportManager(QQmlEngine* engine, devices::VnaBase* vna, QObject* parent)
    : QObject(parent), m_engine(engine), m_vna(vna)
{}

ReportManager::~ReportManager() = default;

void ReportManager::setVna(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* ReportManager::vna() const
{
    // The downcast holds because the constructor and setVna() accept only a VnaBase.
    return static_cast<devices::VnaBase*>(m_vna.data());
}

} // namespace dud::core
