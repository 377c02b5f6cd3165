/*
 * Turns the outcome signals of a CSVManager into user notifications. The constructor registers one
 * notification channel with a succeeded and a failed event, then connects a handler to each
 * signal; the handler fills a Notification and posts it to the center. The channel and event ids
 * in the posts have to match the registered ones, so change them together.
 */
#include <dud/core/files/csvexportnotifier.h>

#include <dud/core/notifications/notificationchannels.h>

namespace dud::core {

namespace {

const QString channelId = QStringLiteral("csv-export");

} // namespace

CsvExportNotifier::CsvExportNotifier(notifications::NotificationCenter* center, CSVManager* manager,
                                     QObject* parent)
    : QObject(parent), m_center(center)
{
    // The center must exist at this point; only the handlers cope with a missing one.
    m_center->channels()->registerChannel({channelId,
                                           tr("CSV export"),
                                           {{QStringLiteral("succeeded"), tr("Export succeeded"), true},
                                            {QStringLiteral("failed"), tr("Export failed"), true}}});
    // The manager signals from its save task's thread: the posts happen here, on this thread.
    connect(manager, &CSVManager::saveFailed, this, &CsvExportNotifier::sendErrorNotification);
    connect(manager, &CSVManager::saveSucceeded, this, &CsvExportNotifier::sendSucceededSaveNotification);
}

CsvExportNotifier::~CsvExportNotifier() = default;

// One counter serves all bases, so two posts never share an id: with the counter at 4, a failure
// gets the suffix -5 and the next success -6.
QString CsvExportNotifier::makeUniqueId(const QString& base)
{
    return base + QLatin1Char('-') + QString::number(++m_counter);
}

void CsvExportNotifier::sendErrorNotification(CSVManager::ExportError error, const QString& reason)
{
    QString id;
    QString message;
    switch (error) {
    case CSVManager::ExportError::AbscissaMismatch:
        id = makeUniqueId(QStringLiteral("csv-export-abscissa-mismatch"));
        message =
            tr("Traces have different X-axis abscissas and cannot be saved together. Select a single trace "
               "or align the traces.");
        break;
    case CSVManager::ExportError::WriteFailed:
        id = makeUniqueId(QStringLiteral("csv-export-write-failed"));
        // The manager's text says why the write failed; the general sentence stands in when it
        // sent none.
        message = reason.isEmpty() ? tr("The file could not be written.") : reason;
        break;
    // Nothing failed, so nothing is posted.
    case CSVManager::ExportError::None:
        return;
    }
    if (!m_center)
        return;
    notifications::Notification notification;
    notification.id = id;
    notification.channelId = channelId;
    notification.eventId = QStringLiteral("failed");
    notification.severity = notifications::Severity::Error;
    notification.title = tr("CSV export");
    notification.message = message;
    m_center->post(std::move(notification));
}

void CsvExportNotifier::sendSucceededSaveNotification(const QString& filePath)
{
    if (!m_center)
        return;
    notifications::Notification notification;
    notification.id = makeUniqueId(QStringLiteral("csv-export-succeeded"));
    notification.channelId = channelId;
    notification.eventId = QStringLiteral("succeeded");
    notification.severity = notifications::Severity::Info;
    notification.title = tr("CSV export");
    notification.message = tr("Data saved to %1").arg(filePath);
    m_center->post(std::move(notification));
}

} // namespace dud::core

#include <dud/core/files/moc_csvexportnotifier.cpp>
