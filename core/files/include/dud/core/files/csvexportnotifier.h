// Turns the results of CSV exports into notifications of the channel "csv-export".
#pragma once

#include <dud/core/files/csvmanager.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/utils/association.h>

#include <QObject>

namespace dud::core {

class CsvExportNotifier : public QObject
{
    Q_OBJECT

public:
    // Declares the channel "csv-export" in the center's registry.
    CsvExportNotifier(notifications::NotificationCenter* center, CSVManager* manager,
                      QObject* parent = nullptr);
    ~CsvExportNotifier() override;

private:
    QString makeUniqueId(const QString& base);
    void sendErrorNotification(CSVManager::ExportError error, const QString& reason);
    void sendSucceededSaveNotification(const QString& filePath);

    utils::Association<notifications::NotificationCenter> m_center;
    int m_counter = 0;
};

} // namespace dud::core
